// Coroutine tasks: SV runs an async function, and each await of an SV task
// hands the coroutine's step back to the simulator. Nothing here blocks: a
// coroutine waiting for simulation time is only an entry in the module's
// table of suspended tasks, stepped on by the next request that names it.
#include <atomic>
#include <stdexcept>
#include <string>

#include "codec/value_encoder.h"
#include "engine/engine_log.h"
#include "engine/py_entry.h"
#include "engine/sv_callbacks.h"
#include "engine/sv_callbacks_internal.h"

namespace py = pybind11;
namespace pb = tavrik_python_func_param_pkg;

namespace {

std::atomic<bool> closing{false};

// A step's outcome from the module: ("done", result) when the coroutine has
// returned, ("raised", text) when it has raised, ("await", task id, SV task
// name, arguments) when it awaits an SV task.
py_entry::FuncCallDescriptor step_response(const py::tuple& step) {
  const std::string outcome = step[0].cast<std::string>();
  if (outcome == "done") return py_entry::create_response(step[1], pb::STATUS_CODE_SUCCESS, "");
  if (outcome == "raised") {
    if (py_entry::request_debug_mode) TAVRIK_LOG(ERROR) << "EXCEPTION: " << step[1].cast<std::string>();
    return py_entry::create_response_aux(py_entry::ParamWrapper(), pb::STATUS_CODE_EXCEPTION,
                                         step[1].cast<std::string>(), false);
  }
  py_entry::FuncCallDescriptor response;
  response.set_access_type(pb::FUNC_CALL_TYPE_SV_TASK);
  response.mutable_attr_path()->set_id(step[1].cast<std::uint64_t>());
  response.set_attr_name(step[2].cast<std::string>());
  *response.mutable_args() = ValueEncoder::encode(step[3]);
  response.mutable_status()->set_status_code(pb::STATUS_CODE_SUCCESS);
  return response;
}

py_entry::FuncCallDescriptor run_task(py_entry::FuncCallDescriptor& request) {
  const unsigned long id = py_entry::existing_context_id(request);
  const py::object context = py_entry::get_context(id);
  const std::string& name = request.attr_name();
  const py::object function = name.empty() ? context : py::getattr(context, py::str(name));
  const py::object args = request.has_args() ? py::object(py_entry::decoder.decode(request))
                                             : py::object(py::tuple());
  const py::object kwargs = request.has_kwargs() ? py::object(py_entry::decoder.decode_kwargs(request))
                                                 : py::object(py::dict());
  const py::tuple step =
      sv_callbacks::tavrik_module().attr("_start_task")(function, args, kwargs, name);
  return step_response(step);
}

py_entry::FuncCallDescriptor resume_task(py_entry::FuncCallDescriptor& request) {
  const std::uint64_t task_id = request.attr_path().id();
  const py::module_ module = sv_callbacks::tavrik_module();
  if (request.has_status() && request.status().status_code() != pb::STATUS_CODE_SUCCESS) {
    return step_response(
        module.attr("_resume_task")(task_id, py::none(), request.status().error_message()));
  }
  const py::object value =
      request.has_args() ? py_entry::decoder.parse_param_wrapper(request.args()) : py::none();
  return step_response(module.attr("_resume_task")(task_id, value, py::none()));
}

}  // namespace

bool sv_callbacks::closing_down() { return closing; }
void sv_callbacks::set_closing_down(bool value) { closing = value; }

py_entry::FuncCallDescriptor sv_callbacks::dispatch(FuncCallDescriptor& request) {
  switch (request.access_type()) {
    case pb::FUNC_CALL_TYPE_RUN_TASK:
      if (closing_down()) throw std::invalid_argument("The engine is shutting down: no task starts.");
      return run_task(request);
    case pb::FUNC_CALL_TYPE_TASK_RESUME:
      return resume_task(request);
    default:
      // FUNC_CALL_TYPE_SV_RETURN reaches here only when no callback waits.
      throw std::invalid_argument("No Python code waits for the result of SystemVerilog call " +
                                  std::to_string(request.attr_path().id()) + ".");
  }
}

void sv_callbacks::close_pending_tasks() {
  set_closing_down(true);
  tavrik_module().attr("_close_all")();
}
