/*
 * Carries out the parts of a Python-to-SystemVerilog call that both serving modes share. A
 * thread-local pointer names the caller of the innermost live sv_calls_refused_scope, and
 * call_sv_function checks it before handing the call to the run's road. The fixed refusal tuples
 * are built here. sv_call_message turns a call into a FUNC_CALL_TYPE_SV_CALL descriptor, and
 * outcome_of turns the answer back into a (success, value or text) tuple. Each scope saves the
 * pointer it replaces and puts it back when it ends, so scopes form a stack and must end in
 * reverse order on the thread that made them.
 */
#include "engine/callbacks/sv_callbacks.h"

#include <string>

#include "codec/value_encoder.h"

namespace py = pybind11;
namespace pb = tavrik_python_func_param_pkg;

namespace {
// The caller named by the innermost sv_calls_refused_scope of this thread.
thread_local const std::string* sv_calls_refused_by = nullptr;
}  // namespace

// Keeps the enclosing scope's caller, or null when there is none, so that the destructor can put
// it back once this scope ends.
sv_calls_refused_scope::sv_calls_refused_scope(const std::string& caller)
    : outer_(sv_calls_refused_by) {
  sv_calls_refused_by = &caller;
}

sv_calls_refused_scope::~sv_calls_refused_scope() { sv_calls_refused_by = outer_; }

py::tuple sv_callbacks::call_sv_function(sv_call_road& road, const std::string& name,
                                         const py::tuple& args) {
  // A non-null pointer means a scope is alive on this thread. The text names the innermost one,
  // e.g. "cannot be called from typed call 'step'", and the road is never reached.
  if (sv_calls_refused_by != nullptr) {
    return py::make_tuple(false, "SystemVerilog function '" + name + "' cannot be called from " +
                                     *sv_calls_refused_by +
                                     "; call this Python function through py_value.call");
  }
  return road.call_sv_function(name, args);
}

py::tuple sv_callbacks::refused_off_request_thread(const std::string& name) {
  return py::make_tuple(false, "tavrik.sv.call('" + name +
                                   "') works only in code that the engine runs for a "
                                   "SystemVerilog request, on the thread that serves it");
}

py::tuple sv_callbacks::refused_while_shutting_down(const std::string& name) {
  return py::make_tuple(false, "tavrik.sv.call('" + name + "'): the engine is shutting down");
}

py::tuple sv_callbacks::stopped_while_running(const std::string& name) {
  return py::make_tuple(false, "the engine stopped while SystemVerilog function '" + name +
                                   "' was running");
}

sv_callbacks::FuncCallDescriptor sv_callbacks::sv_call_message(const std::string& name,
                                                               const py::tuple& args,
                                                               std::uint64_t call_id) {
  FuncCallDescriptor call;
  call.set_access_type(pb::FUNC_CALL_TYPE_SV_CALL);
  call.set_attr_name(name);
  // attr_path.id carries the call id, which ties the SV_RETURN answer back to this call.
  call.mutable_attr_path()->set_id(call_id);
  *call.mutable_args() = ValueEncoder::encode(args);
  call.mutable_status()->set_status_code(pb::STATUS_CODE_SUCCESS);
  return call;
}

py::tuple sv_callbacks::outcome_of(engine_context& engine, const FuncCallDescriptor& outcome) {
  // A message with no status counts as success; only an explicit non-success code is turned into
  // the (False, error text) refusal form.
  if (outcome.has_status() && outcome.status().status_code() != pb::STATUS_CODE_SUCCESS) {
    return py::make_tuple(false, outcome.status().error_message());
  }
  // An answer without args, as from a function that returns nothing, becomes (True, None).
  if (!outcome.has_args()) return py::make_tuple(true, py::none());
  return py::make_tuple(true, engine.decoder.parse_param_wrapper(outcome.args()));
}
