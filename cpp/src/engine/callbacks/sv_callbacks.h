// Python calling SystemVerilog functions (tavrik.sv.call, docs/callbacks.md):
// what both serving modes share. How a call reaches the SV side is the
// serving mode's own (its server is the sv_call_road of the run); the
// message of a call, the reading of its outcome and the refusals are here.
#pragma once

#include <cstdint>
#include <string>

#include <pybind11/pybind11.h>

#include "engine/engine_context.h"
#include "tavrik_python_func_param.pb.h"

// The road a function callback of one run travels: implemented by each
// serving mode's server. Called with the interpreter lock held, on the
// thread of the Python code that calls; answers (True, result) or (False,
// error text), never throws into Python code.
class sv_call_road {
 public:
  virtual ~sv_call_road() = default;
  virtual pybind11::tuple call_sv_function(const std::string& name, const pybind11::tuple& args) = 0;
};

// While one lives on a thread, Python code that this thread runs cannot call
// SystemVerilog: tavrik.sv.call raises SvError naming `caller`, whatever the
// serving mode. For code run by a DPI import that is not `context` (a typed
// call), from which the SystemVerilog standard allows no export to be
// called. Scopes nest; construct and destroy them on one thread.
class sv_calls_refused_scope {
 public:
  // `caller` ("typed call 'step'") must outlive the scope.
  explicit sv_calls_refused_scope(const std::string& caller);
  ~sv_calls_refused_scope();
  sv_calls_refused_scope(const sv_calls_refused_scope&) = delete;
  sv_calls_refused_scope& operator=(const sv_calls_refused_scope&) = delete;

 private:
  const std::string* outer_;
};

namespace sv_callbacks {

using FuncCallDescriptor = tavrik_python_func_param_pkg::FuncCallDescriptor;

// tavrik._sv_call: refused under an sv_calls_refused_scope, otherwise made
// the way the run's serving mode makes it (`road`). The module turns a
// (False, text) answer into tavrik.sv.SvError, so that no C++ exception
// crosses into Python code.
pybind11::tuple call_sv_function(sv_call_road& road, const std::string& name,
                                 const pybind11::tuple& args);

// The FUNC_CALL_TYPE_SV_CALL message of one callback; its arguments travel
// by value, since the SV handler cannot reach into the registry.
FuncCallDescriptor sv_call_message(const std::string& name, const pybind11::tuple& args,
                                   std::uint64_t call_id);

// What Python gets for FUNC_CALL_TYPE_SV_RETURN `outcome`.
pybind11::tuple outcome_of(engine_context& engine, const FuncCallDescriptor& outcome);

// The refusal of a callback made outside the code that serves a request.
pybind11::tuple refused_off_request_thread(const std::string& name);

// The refusals of a callback made while the engine stops.
pybind11::tuple refused_while_shutting_down(const std::string& name);
pybind11::tuple stopped_while_running(const std::string& name);

}  // namespace sv_callbacks
