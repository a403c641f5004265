// Python calling SystemVerilog: function callbacks made while a request is
// served, and coroutine tasks stepped by requests (docs/callbacks.md).
//
// Everything here runs on the request thread. The simulator's thread is
// blocked in py_request_dpic on the latest request of a chain; an answer goes
// to whichever request of the chain is waiting when the Python code is done,
// which is why each dispatch answers through an sv_answer_scope instead of
// under the id it started with.
#pragma once

#include <cstdint>
#include <string>

#include "tavrik_python_func_param.pb.h"

// The answer of one dispatch. Scopes nest (a callback serves the requests
// that its SV handler sends, inside the dispatch that made the callback);
// construct and destroy them on the request thread only, in LIFO order.
class sv_answer_scope {
 public:
  using FuncCallDescriptor = tavrik_python_func_param_pkg::FuncCallDescriptor;

  explicit sv_answer_scope(std::uint64_t request_id);
  ~sv_answer_scope();
  sv_answer_scope(const sv_answer_scope&) = delete;
  sv_answer_scope& operator=(const sv_answer_scope&) = delete;

  // Answers the request of the chain that waits now. Dropped when none does
  // (the engine stopped while a callback was pending: its waiter has gone).
  void post(FuncCallDescriptor response);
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

// Handler of the request types that belong to callbacks and tasks
// (FUNC_CALL_TYPE_SV_RETURN with no call waiting, FUNC_CALL_TYPE_RUN_TASK,
// FUNC_CALL_TYPE_TASK_RESUME). Holds the interpreter lock.
FuncCallDescriptor dispatch(FuncCallDescriptor& request);

// Puts the `tavrik` module (with `tavrik.sv`) into sys.modules of the
// interpreter that the calling thread has just brought up.
void install_tavrik_module();

// At a shutdown request: every suspended coroutine is closed, and callbacks
// and tasks refuse to start from then on. Holds the interpreter lock.
void close_pending_tasks();

}  // namespace sv_callbacks
