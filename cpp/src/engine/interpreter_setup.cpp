#include "engine/interpreter_setup.h"

#include <dlfcn.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

#include "engine/sv_callbacks.h"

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

// Packages of an activated virtualenv come first, then those beside a
// pip-installed library, ahead of the system's.
constexpr const char* kVirtualenvSetup = R"(
def _add_virtualenv_packages(own_packages):
    import os, site, sys
    candidates = []
    venv = os.environ.get('VIRTUAL_ENV')
    if venv:
        candidates.append(os.path.join(venv, 'lib', 'python%d.%d' % sys.version_info[:2], 'site-packages'))
    if own_packages:
        candidates.append(os.path.normpath(own_packages))
    before = list(sys.path)
    for packages in candidates:
        if os.path.isdir(packages):
            site.addsitedir(packages)
    added = [p for p in sys.path if p not in before]
    sys.path[:] = before[:1] + added + before[1:]
_add_virtualenv_packages(own_packages)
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
  py::exec(kVirtualenvSetup, py::globals(), py::dict(py::arg("own_packages") = own_site_packages()));
  // Python code that requests run may import tavrik to call back into SV.
  sv_callbacks::install_tavrik_module();
}

kept_thread_state::kept_thread_state() : gil_state_(PyGILState_Ensure()), saved_(PyEval_SaveThread()) {}

kept_thread_state::~kept_thread_state() {
  PyEval_RestoreThread(saved_);
  PyGILState_Release(gil_state_);
}

namespace {

// Runs in a namespace of its own; `seconds` is passed in it.
constexpr const char* kEndThreads = R"(
def _end_threads(seconds):
    import sys
    threading = sys.modules.get('threading')
    if threading is None:
        return []
    import time
    deadline = time.monotonic() + seconds
    def remaining():
        return max(0.0, deadline - time.monotonic())
    # Exit callbacks join their own workers without a limit, so they run on
    # a daemon thread of their own; finalisation will not run them again.
    calls = list(reversed(threading._threading_atexits))
    del threading._threading_atexits[:]
    if calls:
        def run_calls():
            for call in calls:
                try:
                    call()
                except BaseException:
                    pass
        runner = threading.Thread(target=run_calls, name='tavrik-thread-exit-calls', daemon=True)
        runner.start()
        runner.join(remaining())
    me = threading.current_thread()
    # Python's main thread is the thread that first imported threading: the
    # one that served the first such request. In caller mode that is the
    # simulator's, which outlives the run and must not be waited for.
    main = threading.main_thread()
    def waited_for():
        return [t for t in threading.enumerate()
                if t is not me and t is not main and not t.daemon and t.is_alive()]
    for t in waited_for():
        t.join(remaining())
    left = waited_for()
    # Finalisation would wait for that main thread too, for ever.
    unwaited = left + ([main] if main is not me and main.is_alive() else [])
    if hasattr(threading, '_shutdown_locks_lock'):
        with threading._shutdown_locks_lock:
            for t in unwaited:
                threading._shutdown_locks.discard(t._tstate_lock)
    elif unwaited:
        # From 3.13 finalisation waits for every non-daemon thread in
        # _thread._shutdown(), which keeps no per-thread list to edit; the
        # threads that could end have been joined above.
        threading._thread_shutdown = lambda: None
    return [t.name for t in left]
names = _end_threads(seconds)
)";

}  // namespace

std::vector<std::string> end_python_threads(double seconds) {
  try {
    py::dict scope;
    scope["__builtins__"] = py::module_::import("builtins");
    scope["seconds"] = seconds;
    py::exec(kEndThreads, scope);
    std::vector<std::string> names;
    for (const py::handle name : py::list(scope["names"])) names.push_back(py::str(name));
    return names;
  } catch (const std::exception& e) {
    // Finalisation then waits as it always did; say why.
    return {std::string("(threads not checked: ") + e.what() + ")"};
  }
}
