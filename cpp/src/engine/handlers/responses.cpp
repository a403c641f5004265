/*
 * Builds the response descriptors that request handlers return. An error answer carries a status,
 * its text and a request id; a success answer carries an encoded result in args. Both
 * create_response overloads end in create_response_aux: one encodes a Python object, the other
 * encodes a registered object's id. response_to_exception rethrows the exception in flight and
 * maps its type to an error answer, so it only works inside a catch block.
 */
#include "engine/handlers/responses.h"

#include <stdexcept>
#include <utility>

#include "engine/engine_log.h"

namespace py = pybind11;
namespace pb = tavrik_python_func_param_pkg;

namespace responses {

FuncCallDescriptor error_response(StatusCode code, std::string message, std::uint64_t id) {
  FuncCallDescriptor response;
  response.set_id(id);
  response.mutable_status()->set_status_code(code);
  response.mutable_status()->set_error_message(std::move(message));
  return response;
}

FuncCallDescriptor not_running_response(const FuncCallDescriptor& request) {
  return error_response(pb::STATUS_CODE_ERROR, kEngineNotRunning, request.id());
}

FuncCallDescriptor create_response(engine_context& engine, const py::object& result, StatusCode code,
                                   const std::string& message) {
  if (engine.trace.py_debug_mode) py::print(">>>>>> result obj: ", result);
  return create_response_aux(engine.encoder.encode(result), code, message, true);
}

FuncCallDescriptor create_response(engine_context& engine, unsigned long id, StatusCode code,
                                   const std::string& message, bool with_result) {
  ParamWrapper wrapper;
  if (with_result) {
    wrapper = engine.encoder.encode(id);
    // The object is looked up whenever with_result is set, although here it is only printed in
    // debug mode.
    const py::object object = engine.get_context(id);
    if (engine.trace.py_debug_mode) py::print(">>>>>> result obj: ID:", id, ", obj: ", object);
  }
  return create_response_aux(std::move(wrapper), code, message, with_result);
}

FuncCallDescriptor create_response_aux(ParamWrapper result, StatusCode code, std::string message,
                                       bool with_result) {
  FuncCallDescriptor response;
  // Swap moves the encoded result into args without copying it; with with_result false, args stays
  // unset.
  if (with_result) response.mutable_args()->Swap(&result);
  response.mutable_status()->set_status_code(code);
  // A success status never carries the message, even a non-empty one.
  if (code != pb::STATUS_CODE_SUCCESS) response.mutable_status()->set_error_message(std::move(message));
  return response;
}

FuncCallDescriptor response_to_exception(const engine_context& engine) {
  const bool traced = engine.trace.request_debug_mode;
  try {
    // The bare rethrow needs an exception in flight; with none, the program terminates.
    throw;
  } catch (py::error_already_set& e) {
    const std::string text = e.what();
    if (traced) TAVRIK_LOG(ERROR) << "EXCEPTION: " << text;
    return error_response(pb::STATUS_CODE_EXCEPTION, text);
  } catch (const std::invalid_argument& e) {
    if (traced) TAVRIK_LOG(ERROR) << "EXCEPTION : " << e.what();
    return error_response(pb::STATUS_CODE_ERROR, e.what());
  } catch (const std::runtime_error& e) {
    if (traced) TAVRIK_LOG(ERROR) << "EXCEPTION : " << e.what();
    return error_response(pb::STATUS_CODE_ERROR, e.what());
  } catch (const std::exception& e) {
    // Anything else would end the request thread and hang the simulator.
    if (traced) TAVRIK_LOG(ERROR) << "EXCEPTION : " << e.what();
    return error_response(pb::STATUS_CODE_ERROR, e.what());
  } catch (...) {
    if (traced) TAVRIK_LOG(ERROR) << "EXCEPTION : unknown exception";
    return error_response(pb::STATUS_CODE_ERROR, "Unknown exception while serving the request.");
  }
}

std::string EnumToString(int access_type) {
  // AccessType_Name is only called on a valid enumerator; any other int, a negative one for
  // instance, answers "UNKNOWN".
  if (!pb::AccessType_IsValid(access_type)) return "UNKNOWN";
  return pb::AccessType_Name(static_cast<pb::AccessType>(access_type));
}

}  // namespace responses
