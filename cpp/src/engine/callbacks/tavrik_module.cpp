// The `tavrik` module that Python code run by the engine imports: function
// callbacks (tavrik.sv.call) and SV tasks awaited by coroutines
// (tavrik.sv.task). Its code and its submodules tavrik.types and
// tavrik._export (tavrik.sv_export) are the pip package's own files,
// compiled in by the build (generated/tavrik_py/), so that the module is part
// of the library and needs no installed file, and a model imports the same
// code in plain Python and in the simulation.
#include <pybind11/pybind11.h>

#include <stdexcept>
#include <string>

#include "engine/callbacks/tavrik_module.h"

namespace py = pybind11;

namespace {

struct shared_module {
  const char* name;
  const char* source;
};

constexpr shared_module kSharedModules[] = {
#include "tavrik_shared_py.inc"
};

// The module's own code: python/tavrik/_engine_module.py. Its frames are
// left out of a task's traceback by this name.
constexpr const char* kModuleFile = "<tavrik>";
constexpr const char* kModuleSource =
#include "tavrik_py/_engine_module.inc"
    ;

// Where the engine keeps the module it installed: the interpreter's own
// dictionary, which user code cannot reach and which ends with the
// interpreter. sys.modules is user code's to change (sys.modules['tavrik'] =
// None halts every later import), and the engine must still reach its
// suspended tasks, at a shutdown above all.
constexpr const char* kKeptModuleKey = "tavrik.engine_module";

PyObject* interpreter_dict() {
  PyObject* dict = PyInterpreterState_GetDict(PyInterpreterState_Get());
  if (dict == nullptr) throw std::runtime_error("The interpreter keeps no dictionary of its own.");
  return dict;
}

void run_source(const char* source, const std::string& filename, const py::object& module) {
  const py::module_ builtins = py::module_::import("builtins");
  const py::object code = builtins.attr("compile")(source, filename, "exec");
  builtins.attr("exec")(code, module.attr("__dict__"));
}

}  // namespace

void tavrik_module::install(engine_context& engine, sv_call_road& road) {
  engine.closing_down = false;
  const py::object module = py::module_::import("types").attr("ModuleType")("tavrik");
  if (PyDict_SetItemString(interpreter_dict(), kKeptModuleKey, module.ptr()) != 0) {
    throw py::error_already_set();
  }
  const py::object modules = py::module_::import("sys").attr("modules");
  modules["tavrik"] = module;
  module.attr("__file__") = kModuleFile;
  run_source(kModuleSource, kModuleFile, module);
  // After the code has run: it defines a stand-in of its own for plain Python.
  module.attr("_sv_call") = py::cpp_function([on = &road](const std::string& name, const py::tuple& args) {
    return sv_callbacks::call_sv_function(*on, name, args);
  });
  modules["tavrik.sv"] = module.attr("sv");
  for (const shared_module& shared : kSharedModules) {
    const std::string name = std::string("tavrik.") + shared.name;
    const py::object submodule = py::module_::import("types").attr("ModuleType")(name);
    submodule.attr("__file__") = "<" + name + ">";
    modules[py::str(name)] = submodule;
    module.attr(shared.name) = submodule;
    run_source(shared.source, "<" + name + ">", submodule);
  }
  module.attr("sv_export") = module.attr("_export").attr("sv_export");
  module.attr("is_sv_export") = module.attr("_export").attr("is_sv_export");
}

py::module_ tavrik_module::get() {
  PyObject* module = PyDict_GetItemString(interpreter_dict(), kKeptModuleKey);
  if (module == nullptr) throw std::runtime_error("The tavrik module was never installed.");
  return py::reinterpret_borrow<py::module_>(module);
}
