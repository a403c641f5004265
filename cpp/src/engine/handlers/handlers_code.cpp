// Import, exec, eval, eval-file and globals requests. Each builds its whole
// response, since it answers more than one value (module name and id, or a
// result together with the namespaces it ran in).
#include "engine/engine_log.h"
#include <pybind11/eval.h>

#include <stdexcept>
#include <string>

#include "engine/handlers/handlers.h"
#include "engine/handlers/responses.h"

namespace py = pybind11;
namespace pb = tavrik_python_func_param_pkg;

namespace {

// pybind11's exec and eval put a coding line in front of the text, which
// shifts every line number of a traceback by one; the testbench must see the
// line numbers of the text it sent.
py::object run_source(const std::string& text, int start, const py::dict& globals,
                      const py::dict& locals) {
  PyObject* result = PyRun_String(text.c_str(), start, globals.ptr(), locals.ptr());
  if (result == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(result);
}

// The interpreter reads code, paths and module names as C strings, which
// would end the text at the first NUL byte and run only what comes before.
void refuse_nul(const std::string& text, const char* what) {
  const std::size_t position = text.find('\0');
  if (position != std::string::npos) {
    throw std::invalid_argument(std::string(what) + " contains a NUL byte at offset " +
                                std::to_string(position) + ".");
  }
}

// A module is served from the registry only while its entry is alive: a
// delete request removes the entry but leaves the name behind.
bool is_module_registered(qv_common_elements& registry, const std::string& name) {
  return registry.is_name_registered(name) &&
         registry.is_py_object_exist(registry.get_object_id_by_name(name));
}

}  // namespace

handlers::FuncCallDescriptor handlers::qv_process_import_request(engine_context& engine, FuncCallDescriptor& request) {
  handlers::FuncCallDescriptor response;
  response.mutable_status();
  const std::string name = request.attr_path().path();

  if (engine.trace.request_debug_mode) {
    TAVRIK_LOG(INFO) << "qv_load_py_module_req: '" << name << "', id: " << std::to_string(request.id());
  }
  // Every unnamed result is registered under the empty name, so the name
  // table would hand back some unrelated object for it.
  if (name.empty()) throw std::invalid_argument("Import request names no module.");
  refuse_nul(name, "Module name");

  if (is_module_registered(*engine.common_elements_p, name)) {
    const unsigned long id = engine.common_elements_p->get_object_id_by_name(name);
    ArgumentEncoder::wrap_core_object_param(0, engine.common_elements_p->get_py_object(id),
                                            response.mutable_args(), id);
  } else {
    const py::object module = py::module_::import(name.c_str());
    engine.encoder.wrap_core_object_param(0, module, response.mutable_args(), name);
  }

  pb::AttrPath* path = response.mutable_attr_path();
  path->set_id(engine.common_elements_p->get_object_id_by_name(name));
  path->set_path(name);
  path->set_type(pb::MODULE);
  response.set_attr_name(name);
  response.mutable_status()->set_status_code(pb::STATUS_CODE_SUCCESS);
  return response;
}

std::string handlers::get_exec_type_name(const FuncCallDescriptor& request) {
  switch (request.access_type()) {
    case pb::FUNC_CALL_TYPE_EXEC:
      return "exec";
    case pb::FUNC_CALL_TYPE_EVAL:
      return "eval";
    case pb::FUNC_CALL_TYPE_EVAL_FILE:
      return "eval_file";
    default:
      throw std::invalid_argument("Unsupported access type for exec request.");
  }
}

handlers::FuncCallDescriptor handlers::qv_process_exec_request(engine_context& engine, const FuncCallDescriptor& request) {
  if (engine.trace.request_debug_mode) {
    TAVRIK_LOG(INFO) << "processing '" << get_exec_type_name(request) << "' statement:\n"
                     << request.attr_name();
  }
  refuse_nul(request.attr_name(),
             request.access_type() == pb::FUNC_CALL_TYPE_EVAL_FILE ? "File path" : "Code text");
  py::dict locals;
  handlers::FuncCallDescriptor response;
  response.mutable_status();
  py::dict globals = py::globals();

  if (request.has_locals()) locals = engine.decoder.decode_locals(request);
  if (request.has_kwargs()) globals = engine.decoder.decode_kwargs(request);
  // Inserted here rather than left to the interpreter, which would store the
  // builtins dictionary; with the module the namespace matches __main__'s.
  if (!globals.contains("__builtins__")) globals["__builtins__"] = py::module_::import("builtins");

  const py::str text(request.attr_name());
  py::object result = py::none();
  switch (request.access_type()) {
    case pb::FUNC_CALL_TYPE_EXEC:
      run_source(request.attr_name(), Py_file_input, globals, locals);
      break;
    case pb::FUNC_CALL_TYPE_EVAL:
      result = run_source(request.attr_name(), Py_eval_input, globals, locals);
      break;
    case pb::FUNC_CALL_TYPE_EVAL_FILE:
      // pybind11 opens the file ("r") itself: on failure it clears the pending
      // Python error and throws runtime_error "File \"<path>\" could not be
      // opened!"; it sets __file__ only when absent and closes the file after
      // running it. The tests pin these down in case pybind11 changes.
      result = py::eval_file<py::eval_statements>(text, globals, locals);
      break;
    default:
      throw std::invalid_argument("Unsupported access type for exec request.");
  }

  *response.mutable_args() = engine.encoder.encode(result);
  *response.mutable_kwargs() = engine.encoder.encode(globals);
  *response.mutable_locals() = engine.encoder.encode(locals);
  response.mutable_status()->set_status_code(pb::STATUS_CODE_SUCCESS);
  return response;
}

handlers::FuncCallDescriptor handlers::qv_process_get_globals_request(engine_context& engine, 
    const FuncCallDescriptor& request) {
  if (engine.trace.request_debug_mode) {
    TAVRIK_LOG(INFO) << "processing get globals statement:\n" << request.attr_name();
  }
  handlers::FuncCallDescriptor response;
  *response.mutable_args() = engine.encoder.encode(py::globals());
  response.mutable_status()->set_status_code(pb::STATUS_CODE_SUCCESS);
  return response;
}
