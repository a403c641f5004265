// What the callback, task and module sources of the engine share.
#pragma once

#include <string>

#include <pybind11/pybind11.h>

#include "tavrik_python_func_param.pb.h"

namespace sv_callbacks {

// tavrik._sv_call: makes one function callback and waits for its outcome.
// Answers (True, result) or (False, error text); the module turns the latter
// into tavrik.sv.SvError, so that no C++ exception crosses into Python code.
pybind11::tuple call_sv_function(const std::string& name, const pybind11::tuple& args);

// Serves one request nested inside a callback: dispatch and answer.
void serve_nested(tavrik_python_func_param_pkg::FuncCallDescriptor& request);

// Set by the shutdown request of a run, cleared when the next run's
// interpreter comes up.
bool closing_down();
void set_closing_down(bool closing);

// The `tavrik` module of the running interpreter.
pybind11::module_ tavrik_module();

}  // namespace sv_callbacks
