// Routes a request to its handler under the interpreter lock and turns every
// failure into an error status: a request never goes unanswered.
#include "engine/engine_log.h"

#include <stdexcept>
#include <string>
#include <utility>

#include "engine/py_entry.h"
#include "engine/sv_callbacks.h"
#include "engine/typed_calls.h"

namespace py = pybind11;
namespace pb = tavrik_python_func_param_pkg;

namespace {

// Builds a reply that carries only a status and its message, with no args; used where a request
// never reaches a handler.
py_entry::FuncCallDescriptor error_response(pb::StatusCode code, const std::string& message) {
  py_entry::FuncCallDescriptor response;
  response.mutable_status()->set_status_code(code);
  response.mutable_status()->set_error_message(message);
  return response;
}

}  // namespace

// Takes the interpreter lock before the try, so every handler, and the exception conversion that
// reads a Python error's text, runs with it held; the lock is released only after the reply is
// built.
py_entry::FuncCallDescriptor py_entry::process_py_request(FuncCallDescriptor& request) {
  py::gil_scoped_acquire gil;
  try {
    // Whatever escapes a handler is turned into an error reply here, so this method never throws
    // to its caller.
    return process_py_request_aux(request);
  } catch (...) {
    return response_to_exception();
  }
}

// Maps the exception currently being handled to a status reply by rethrowing it; it must only be
// called from inside a catch block.
py_entry::FuncCallDescriptor py_entry::response_to_exception() {
  try {
    // Rethrows the active exception so that the handlers below can sort it by type.
    throw;
  } catch (py::error_already_set& e) {
    const std::string text = e.what();
    if (request_debug_mode) TAVRIK_LOG(ERROR) << "EXCEPTION: " << text;
    return error_response(pb::STATUS_CODE_EXCEPTION, text);
  } catch (const std::invalid_argument& e) {
    if (request_debug_mode) TAVRIK_LOG(ERROR) << "EXCEPTION : " << e.what();
    return error_response(pb::STATUS_CODE_ERROR, e.what());
  } catch (const std::runtime_error& e) {
    if (request_debug_mode) TAVRIK_LOG(ERROR) << "EXCEPTION : " << e.what();
    return error_response(pb::STATUS_CODE_ERROR, e.what());
  } catch (const std::exception& e) {
    // Anything else would end the request thread and hang the simulator.
    if (request_debug_mode) TAVRIK_LOG(ERROR) << "EXCEPTION : " << e.what();
    return error_response(pb::STATUS_CODE_ERROR, e.what());
  } catch (...) {
    // A thrown non-exception value has no text, so a fixed message is sent instead.
    if (request_debug_mode) TAVRIK_LOG(ERROR) << "EXCEPTION : unknown exception";
    return error_response(pb::STATUS_CODE_ERROR, "Unknown exception while serving the request.");
  }
}

// Picks the handler by the request's access type; every branch returns a complete reply, and
// unknown types fall through to the error reply.
py_entry::FuncCallDescriptor py_entry::process_py_request_aux(FuncCallDescriptor& request) {
  const int access_type = request.access_type();
  if (py_debug_mode) {
    py::print(">> CMD call:", EnumToString(access_type),
              ", method name: '", request.attr_name(), "', ID:", request.attr_path().id());
  }
  const pb::StatusCode ok = pb::STATUS_CODE_SUCCESS;
  switch (access_type) {
    case pb::FUNC_CALL_TYPE_ATTR:
    case pb::FUNC_CALL_TYPE_REF: {
      // Throws std::invalid_argument when the id names no stored object, which process_py_request
      // turns into an error reply.
      const unsigned long id = existing_context_id(request);
      const py::object context = get_context(id);
      if (py_debug_mode) {
        py::print(">> attr call, method name: '", request.attr_name(), "', ID:", id, ", ctx: ",
                  context);
      }
      const py::object result = qv_process_attr_request_aux(request, context);
      if (py_debug_mode) {
        py::print(">>>> rsp attr call,method name: '", request.attr_name(), "', ID: ", id,
                  ", rsp: ", result, ", ctx: ", context);
      }
      return create_response(result, ok, "");
    }
    case pb::FUNC_CALL_TYPE_PRINT:
      return qv_process_print_request(request);
    case pb::FUNC_CALL_TYPE_IMPORT: {
      // An import may carry a child request that acts on the imported module: the child gets the
      // new object's id and is served by recursion, so a chain of imports nests to any depth.
      FuncCallDescriptor response = qv_process_import_request(request);
      // A failed import returns its own reply, and the child is never run.
      if (response.status().status_code() == ok && request.has_child()) {
        FuncCallDescriptor* child = request.mutable_child();
        child->mutable_attr_path()->set_id(response.attr_path().id());
        return process_py_request_aux(*child);
      }
      return response;
    }
    case pb::FUNC_CALL_TYPE_SHUTDOWN:
      return qv_process_shutdown_request(request);
    case pb::FUNC_CALL_TYPE_EXEC:
    case pb::FUNC_CALL_TYPE_EVAL:
    case pb::FUNC_CALL_TYPE_EVAL_FILE:
      return qv_process_exec_request(request);
    case pb::FUNC_CALL_TYPE_DEL:
      // With four arguments only the id overload matches; with_result false leaves args unset, so
      // a delete reply carries just the status.
      return create_response(qv_process_del_request(request), ok, "", false);
    case pb::FUNC_CALL_TYPE_SET:
      return create_response(qv_process_set_request(request), ok, "", true);
    case pb::FUNC_CALL_TYPE_GET:
      return create_response(qv_process_get_request(request), ok, "");
    case pb::FUNC_CALL_TYPE_LEN:
      return create_response(qv_process_len_request(request), ok, "");
    case pb::FUNC_CALL_TYPE_CLEAR:
      return create_response(qv_process_clear_request(request), ok, "", true);
    case pb::FUNC_CALL_TYPE_INSERT:
      return create_response(qv_process_insert_request(request), ok, "", true);
    case pb::FUNC_CALL_TYPE_APPEND:
      return create_response(qv_process_append_request(request), ok, "", true);
    case pb::FUNC_CALL_TYPE_CONTAINS:
      return create_response(qv_process_contains_request(request), ok, "");
    case pb::FUNC_CALL_TYPE_CREATE:
      return create_response(qv_process_create_request(request), ok, "");
    case pb::FUNC_CALL_TYPE_GLOBALS:
      return qv_process_get_globals_request(request);
    case pb::FUNC_CALL_TYPE_IS:
      return create_response(qv_process_is_request(request), ok, "");
    case pb::FUNC_CALL_TYPE_IS_NONE:
      return create_response(qv_process_is_none_request(request), ok, "");
    case pb::FUNC_CALL_TYPE_EQUAL:
      return create_response(qv_process_equal_request(request), ok, "");
    case pb::FUNC_CALL_TYPE_DOC:
      return create_response(qv_process_doc_request(request), ok, "");
    case pb::FUNC_CALL_TYPE_REF_COUNT:
      return create_response(qv_process_ref_count_request(request), ok, "");
    case pb::FUNC_CALL_TYPE_SV_RETURN:
    case pb::FUNC_CALL_TYPE_RUN_TASK:
    case pb::FUNC_CALL_TYPE_TASK_RESUME:
      // These three types are handed over whole to the SystemVerilog callback code, which builds
      // its own reply.
      return sv_callbacks::dispatch(request);
    case pb::FUNC_CALL_TYPE_VALUE:
    case pb::FUNC_CALL_TYPE_VALUE_INT64S:
      return qv_process_value_request(request);
    case pb::FUNC_CALL_TYPE_TYPED:
      return typed_calls::serve(request);
    default:
      // EnumToString gives "UNKNOWN" for a value outside the enum, so a request of type 999 gets
      // "'UNKNOWN' unsupported.".
      return error_response(
          pb::STATUS_CODE_ERROR,
          "'" + EnumToString(access_type) + "' unsupported.");
  }
}

py_entry::FuncCallDescriptor py_entry::create_response(const py::object& result, StatusCode code,
                                                       const std::string& message) {
  if (py_debug_mode) py::print(">>>>>> result obj: ", result);
  // Encodes the Python object into the reply's args; with_result is always true on this path.
  return create_response_aux(encoder.encode(result), code, message, true);
}

py_entry::FuncCallDescriptor py_entry::create_response(unsigned long id, StatusCode code,
                                                       const std::string& message,
                                                       bool with_result) {
  // Stays empty when with_result is false, so nothing is encoded and no object is looked up.
  ParamWrapper wrapper;
  if (with_result) {
    wrapper = encoder.encode(id);
    // Looked up only for the debug print below.
    const py::object object = get_context(id);
    if (py_debug_mode) py::print(">>>>>> result obj: ID:", id, ", obj: ", object);
  }
  return create_response_aux(std::move(wrapper), code, message, with_result);
}

py_entry::FuncCallDescriptor py_entry::create_response_aux(ParamWrapper result,
                                                           StatusCode code, std::string message,
                                                           bool with_result) {
  FuncCallDescriptor response;
  // Swap moves the encoded args into the reply without a copy, leaving the local wrapper empty.
  if (with_result) response.mutable_args()->Swap(&result);
  response.mutable_status()->set_status_code(code);
  // The message is stored only for a failure, so a success reply never carries an error_message,
  // even when one is passed.
  if (code != pb::STATUS_CODE_SUCCESS) response.mutable_status()->set_error_message(std::move(message));
  return response;
}

std::string py_entry::EnumToString(int access_type) {
  // Checked first because AccessType_Name is only looked up for values the enum defines.
  if (!pb::AccessType_IsValid(access_type)) return "UNKNOWN";
  return pb::AccessType_Name(static_cast<pb::AccessType>(access_type));
}

py::object py_entry::get_context(unsigned long id) { return common_elements_p->get_py_object(id); }

bool py_entry::is_context_exist(unsigned long id) { return common_elements_p->is_py_object_exist(id); }

void py_entry::delete_context(unsigned long id) { common_elements_p->remove_py_object(id); }

unsigned long py_entry::existing_context_id(const FuncCallDescriptor& request) {
  return existing_context_id(request.attr_path().id());
}

// Returns the id unchanged, so a caller can check it and use it in one expression.
unsigned long py_entry::existing_context_id(unsigned long id) {
  if (!is_context_exist(id)) {
    throw std::invalid_argument("Context with id " + std::to_string(id) + " does not exist.");
  }
  return id;
}

// Drops every stored Python object and closes the pending SystemVerilog tasks; the reply is a bare
// success status.
py_entry::FuncCallDescriptor py_entry::qv_process_shutdown_request(FuncCallDescriptor& /*request*/) {
  common_elements_p->clear();
  sv_callbacks::close_pending_tasks();
  FuncCallDescriptor response;
  response.mutable_status()->set_status_code(pb::STATUS_CODE_SUCCESS);
  return response;
}
