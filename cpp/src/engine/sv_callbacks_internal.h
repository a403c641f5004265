// What the callback, task and module sources of the engine share.
#pragma once

#include <cstdint>
#include <string>

#include <pybind11/pybind11.h>

#include "tavrik_python_func_param.pb.h"

namespace sv_callbacks {

// tavrik._sv_call: makes one function callback the way the run's serving
// mode does (request_server::call_sv_function) and answers its outcome:
// (True, result) or (False, error text); the module turns the latter into
// tavrik.sv.SvError, so that no C++ exception crosses into Python code.
pybind11::tuple call_sv_function(const std::string& name, const pybind11::tuple& args);

// The default mode's callback: the call is the answer to the request that
// waits, and this thread serves the channel until the outcome comes back.
pybind11::tuple call_sv_function_through_channel(const std::string& name,
                                                 const pybind11::tuple& args);

// The FUNC_CALL_TYPE_SV_CALL message of one callback; its arguments travel
// by value, since the SV handler cannot reach into the registry.
tavrik_python_func_param_pkg::FuncCallDescriptor sv_call_message(const std::string& name,
                                                                 const pybind11::tuple& args,
                                                                 std::uint64_t call_id);

// What Python gets for FUNC_CALL_TYPE_SV_RETURN `outcome`.
pybind11::tuple outcome_of(const tavrik_python_func_param_pkg::FuncCallDescriptor& outcome);

// The refusal of a callback made outside the code that serves a request.
pybind11::tuple refused_off_request_thread(const std::string& name);

// Serves one request nested inside a callback: dispatch and answer.
void serve_nested(tavrik_python_func_param_pkg::FuncCallDescriptor& request);

// Set by the shutdown request of a run, cleared when the next run's
// interpreter comes up.
bool closing_down();
void set_closing_down(bool closing);

// The `tavrik` module of the running interpreter.
pybind11::module_ tavrik_module();

}  // namespace sv_callbacks
