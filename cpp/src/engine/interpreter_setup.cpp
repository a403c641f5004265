#include "engine/interpreter_setup.h"

#include <dlfcn.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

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

// Packages of an activated virtualenv come first, ahead of the system's.
constexpr const char* kVirtualenvSetup = R"(
def _add_virtualenv_packages():
    import os, site, sys
    venv = os.environ.get('VIRTUAL_ENV')
    if not venv:
        return
    packages = os.path.join(venv, 'lib', 'python%d.%d' % sys.version_info[:2], 'site-packages')
    if os.path.isdir(packages):
        before = list(sys.path)
        site.addsitedir(packages)
        added = [p for p in sys.path if p not in before]
        sys.path[:] = before[:1] + added + before[1:]
_add_virtualenv_packages()
del _add_virtualenv_packages
)";

}  // namespace

embedded_interpreter::embedded_interpreter() {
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
  py::exec(kVirtualenvSetup);
}

kept_thread_state::kept_thread_state() : gil_state_(PyGILState_Ensure()), saved_(PyEval_SaveThread()) {}

kept_thread_state::~kept_thread_state() {
  PyEval_RestoreThread(saved_);
  PyGILState_Release(gil_state_);
}
