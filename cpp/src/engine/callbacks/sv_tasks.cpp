// The request handler of coroutine tasks and of SV answers that no callback
// waits for.
#include "engine/callbacks/sv_tasks.h"

#include <stdexcept>
#include <string>

#include "codec/value_encoder.h"
#include "engine/callbacks/tavrik_module.h"
#include "engine/engine_log.h"
#include "engine/handlers/responses.h"

namespace py = pybind11;
namespace pb = tavrik_python_func_param_pkg;

namespace {

// A step's outcome from the module: ("done", result) when the coroutine has
// returned, ("raised", text) when it has raised, ("await", task id, SV task
// name, arguments) when it awaits an SV task.
sv_tasks::FuncCallDescriptor step_response(engine_context& engine, const py::tuple& step) {
  // step[0] picks the form. Anything other than "done" or "raised" is read as an await, by
  // position, so that tuple must hold four items.
  const std::string outcome = step[0].cast<std::string>();
  if (outcome == "done") return responses::create_response(engine, step[1], pb::STATUS_CODE_SUCCESS, "");
  if (outcome == "raised") {
    // The text is logged only under request tracing, and the error response carries it either way.
    if (engine.trace.request_debug_mode) TAVRIK_LOG(ERROR) << "EXCEPTION: " << step[1].cast<std::string>();
    return responses::error_response(pb::STATUS_CODE_EXCEPTION, step[1].cast<std::string>());
  }
  // An await goes back to the simulator as an SV_TASK request. attr_path.id holds the task id that
  // the later TASK_RESUME must name, and attr_name holds the SV task to run.
  sv_tasks::FuncCallDescriptor response;
  response.set_access_type(pb::FUNC_CALL_TYPE_SV_TASK);
  response.mutable_attr_path()->set_id(step[1].cast<std::uint64_t>());
  response.set_attr_name(step[2].cast<std::string>());
  *response.mutable_args() = ValueEncoder::encode(step[3]);
  response.mutable_status()->set_status_code(pb::STATUS_CODE_SUCCESS);
  return response;
}

sv_tasks::FuncCallDescriptor run_task(engine_context& engine, sv_tasks::FuncCallDescriptor& request) {
  // This throws "Context with id N does not exist." for an unregistered id before any Python code
  // runs.
  const unsigned long id = engine.existing_context_id(request);
  const py::object context = engine.get_context(id);
  const std::string& name = request.attr_name();
  // An empty attr_name runs the registered object itself; otherwise the attribute of that name is
  // looked up on it.
  const py::object function = name.empty() ? context : py::getattr(context, py::str(name));
  // Missing args become an empty tuple and missing kwargs an empty dict, so _start_task always
  // receives both.
  const py::object args = request.has_args() ? py::object(engine.decoder.decode(request))
                                             : py::object(py::tuple());
  const py::object kwargs = request.has_kwargs() ? py::object(engine.decoder.decode_kwargs(request))
                                                 : py::object(py::dict());
  const py::tuple step =
      tavrik_module::get().attr("_start_task")(function, args, kwargs, name);
  return step_response(engine, step);
}

sv_tasks::FuncCallDescriptor resume_task(engine_context& engine, sv_tasks::FuncCallDescriptor& request) {
  const std::uint64_t task_id = request.attr_path().id();
  const py::module_ module = tavrik_module::get();
  // A failed SV task is passed on with None as the value and the error message as the third
  // argument. On success the third argument is None instead.
  if (request.has_status() && request.status().status_code() != pb::STATUS_CODE_SUCCESS) {
    return step_response(
        engine, module.attr("_resume_task")(task_id, py::none(), request.status().error_message()));
  }
  const py::object value =
      request.has_args() ? engine.decoder.parse_param_wrapper(request.args()) : py::none();
  return step_response(engine, module.attr("_resume_task")(task_id, value, py::none()));
}

}  // namespace

sv_tasks::FuncCallDescriptor sv_tasks::dispatch(engine_context& engine, FuncCallDescriptor& request) {
  switch (request.access_type()) {
    case pb::FUNC_CALL_TYPE_RUN_TASK:
      // Only new tasks are refused after close_pending_tasks; TASK_RESUME requests are still
      // dispatched.
      if (engine.closing_down) throw std::invalid_argument("The engine is shutting down: no task starts.");
      return run_task(engine, request);
    case pb::FUNC_CALL_TYPE_TASK_RESUME:
      return resume_task(engine, request);
    default:
      // FUNC_CALL_TYPE_SV_RETURN reaches here only when no callback waits.
      throw std::invalid_argument("No Python code waits for the result of SystemVerilog call " +
                                  std::to_string(request.attr_path().id()) + ".");
  }
}

void sv_tasks::close_pending_tasks(engine_context& engine) {
  // The flag is set before _close_all runs, so no RUN_TASK request handled after this point starts
  // a task. tavrik_module::install clears it for the next run.
  engine.closing_down = true;
  tavrik_module::get().attr("_close_all")();
}
