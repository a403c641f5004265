#include "engine/interpreter_setup.h"

#include <dlfcn.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

#include "codec/container_snapshot.h"
#include "engine/callbacks/tavrik_module.h"

namespace py = pybind11;

namespace {

// Simulators load us with dlopen(RTLD_LOCAL), which keeps libpython's
// symbols out of the global scope; C extension modules (_ctypes, _decimal,
// numpy) are not linked against libpython and then fail to load with
// undefined Py* symbols. Reopening libpython with RTLD_GLOBAL fixes that.
void make_libpython_symbols_global() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&Py_InitializeFromConfig), &info) == 0 ||
      info.dli_fname == nullptr) {
    return;
  }
  // The handle is kept for the life of the process on purpose.
  dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_GLOBAL);
}

void set_config_string(PyConfig& config, wchar_t** field, const std::string& value) {
  const PyStatus status = PyConfig_SetBytesString(&config, field, value.c_str());
  if (PyStatus_Exception(status)) {
    PyConfig_Clear(&config);
    throw std::runtime_error("Cannot configure the Python interpreter.");
  }
}

// A pip-installed library lies in the site-packages of the virtualenv it was
// installed into (TAVRIK_SITE_PACKAGES_FROM_LIBDIR is the way up from its own
// directory): those packages are seen even when that virtualenv is not
// activated in the simulator's shell. Empty for any other build.
std::string own_site_packages() {
#ifdef TAVRIK_SITE_PACKAGES_FROM_LIBDIR
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&own_site_packages), &info) == 0 ||
      info.dli_fname == nullptr) {
    return "";
  }
  const std::string library = info.dli_fname;
  const auto slash = library.rfind('/');
  if (slash == std::string::npos) {
    return "";
  }
  return library.substr(0, slash + 1) + TAVRIK_SITE_PACKAGES_FROM_LIBDIR;
#else
  return "";
#endif
}

// Files of python/tavrik/ compiled in by the build. Each runs in a namespace
// of its own, out of user code's sight, under its own name in tracebacks;
// then its one function is called.
constexpr const char* kVirtualenvPackagesSource =
#include "tavrik_py/_virtualenv_packages.inc"
    ;
constexpr const char* kEndThreadsSource =
#include "tavrik_py/_end_threads.inc"
    ;

py::dict run_source(const char* source, const char* filename) {
  const py::module_ builtins = py::module_::import("builtins");
  py::dict scope;
  scope["__builtins__"] = builtins;
  const py::object code = builtins.attr("compile")(source, filename, "exec");
  builtins.attr("exec")(code, scope);
  return scope;
}

}  // namespace

embedded_interpreter::embedded_interpreter(engine_context& engine, sv_call_road& road) {
  make_libpython_symbols_global();

  PyConfig config;
  PyConfig_InitPythonConfig(&config);
  // The simulator owns the process's signals: with Python's handlers
  // installed, Ctrl-C is swallowed for good (the interpreter's main thread
  // never runs Python code) and SIGPIPE is ignored process-wide.
  config.install_signal_handlers = 0;
  // What Python prints must show up at once, in order with the simulator's
  // own output, not in a lump at exit.
  config.buffered_stdio = 0;
  // The standard library is the one of the libpython we link against, not
  // that of whatever python3 comes first on PATH.
  if (std::getenv("PYTHONHOME") == nullptr) {
    set_config_string(config, &config.home, TAVRIK_PYTHON_HOME);
  }
  set_config_string(config, &config.program_name,
                    std::string(TAVRIK_PYTHON_HOME) + "/bin/" + TAVRIK_PYTHON_NAME);

  // argc 0 and the program-directory flag put "" (the working directory) at
  // the head of sys.path, so a model next to the testbench imports.
  interpreter_ = std::make_unique<py::scoped_interpreter>(&config, 0, nullptr, true);
  // Packages of an activated virtualenv come first, then those beside a
  // pip-installed library, ahead of the system's.
  const py::dict virtualenv_packages =
      run_source(kVirtualenvPackagesSource, "<tavrik._virtualenv_packages>");
  virtualenv_packages["add_virtualenv_packages"](own_site_packages());
  // Python code that requests run may import tavrik to call back into SV.
  tavrik_module::install(engine, road);
}

std::vector<std::string> end_python_threads(double seconds) {
  try {
    const py::dict end_threads = run_source(kEndThreadsSource, "<tavrik._end_threads>");
    // str() of a name may run Python code: the names are read from a copy
    // the engine owns.
    const py::tuple left = container_snapshot::items(end_threads["end_threads"](seconds));
    std::vector<std::string> names;
    for (const py::handle name : left) names.push_back(py::str(name));
    return names;
  } catch (const std::exception& e) {
    // Finalisation then waits as it always did; say why.
    return {std::string("(threads not checked: ") + e.what() + ")"};
  }
}
