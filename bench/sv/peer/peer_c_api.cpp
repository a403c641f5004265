// The limits of a Python call from SystemVerilog, for the peer benchmark:
// a bare DPI call (f computed in C), and a DPI import into a few lines of C
// that calls the same Python function through the C API on the simulator's
// thread, taking and giving back the interpreter lock at each call (with one
// thread state kept for the run, as any embedder that is called often does).
#include <Python.h>

#include <cstdio>
#include <cstdlib>

namespace {
PyObject* f = nullptr;
PyThreadState* kept = nullptr;
}  // namespace

extern "C" {

long long peer_bare_f(long long x) { return x + 1; }

void peer_c_api_start() {
  Py_InitializeEx(0);
  PyObject* sys_path = PySys_GetObject("path");
  PyObject* here = PyUnicode_FromString(".");
  PyList_Insert(sys_path, 0, here);
  Py_DECREF(here);
  PyObject* model = PyImport_ImportModule("peer_model");
  if (model == nullptr) {
    PyErr_Print();
    std::exit(1);
  }
  f = PyObject_GetAttrString(model, "f");
  Py_DECREF(model);
  kept = PyEval_SaveThread();
}

long long peer_c_api_f(long long x) {
  PyEval_RestoreThread(kept);
  PyObject* arg = PyLong_FromLongLong(x);
  PyObject* result = PyObject_CallOneArg(f, arg);
  Py_DECREF(arg);
  long long value = -1;
  if (result != nullptr) {
    value = PyLong_AsLongLong(result);
    Py_DECREF(result);
  } else {
    PyErr_Print();
  }
  kept = PyEval_SaveThread();
  return value;
}

}  // extern "C"
