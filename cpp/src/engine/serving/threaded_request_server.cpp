#include "engine/serving/threaded_request_server.h"

#include <thread>
#include <utility>

#include "engine/engine_log.h"
#include "engine/handlers/responses.h"

namespace py = pybind11;
namespace pb = tavrik_python_func_param_pkg;

namespace {

// The channel keys a pending request by the low 32 bits of its id.
std::uint32_t channel_id(std::uint64_t request_id) { return static_cast<std::uint32_t>(request_id); }

// Gives the request thread one Python thread state for its whole life and
// leaves the interpreter lock released. pybind11's gil_scoped_acquire finds
// that state and reuses it: a fresh thread state per request would cost
// microseconds (Python maps and unmaps memory for each one).
class kept_thread_state {
 public:
  kept_thread_state() : gil_state_(PyGILState_Ensure()), saved_(PyEval_SaveThread()) {}
  ~kept_thread_state() {
    PyEval_RestoreThread(saved_);
    PyGILState_Release(gil_state_);
  }
  kept_thread_state(const kept_thread_state&) = delete;
  kept_thread_state& operator=(const kept_thread_state&) = delete;

 private:
  PyGILState_STATE gil_state_;
  PyThreadState* saved_;
};

}  // namespace

// The answer of one request of the chain. Scopes nest (a callback serves the
// requests that its SV handler sends, inside the request that made the
// callback); they live on the request thread only, in LIFO order.
class threaded_request_server::answer_scope {
 public:
  answer_scope(threaded_request_server& server, std::uint64_t request_id) : server_(server) {
    server_.answer_chain_.push_back(pending_answer{request_id, true});
  }
  ~answer_scope() { server_.answer_chain_.pop_back(); }
  answer_scope(const answer_scope&) = delete;
  answer_scope& operator=(const answer_scope&) = delete;

  // Answers the request of the chain that waits now. Dropped when none does
  // (the engine stopped while a callback was pending: its waiter has gone).
  void post(FuncCallDescriptor response) { server_.post_to(server_.answer_chain_.back(), std::move(response)); }

 private:
  threaded_request_server& server_;
};

void threaded_request_server::serve_run(const std::function<void()>& serving) {
  takes_requests_ = true;
  std::thread request_thread(&threaded_request_server::serve_py_requests, this);
  request_thread_ = request_thread.get_id();
  serving();
  request_thread.join();
}

void threaded_request_server::serve_py_requests() {
  kept_thread_state thread_state;
  bool shutdown_seen = false;
  while (ties_.interpreter_active && !shutdown_seen) {
    FuncCallDescriptor request = channel_.get_item();
    if (!ties_.interpreter_active) continue;
    if (request.access_type() == pb::FUNC_CALL_TYPE_SHUTDOWN) shutdown_seen = true;
    answer_scope answer(*this, request.id());
    FuncCallDescriptor response = ties_.dispatcher.process_py_request(request);
    // Cleared before the answer is posted: once the testbench has its
    // answer to a shutdown, its next request must not wait for this loop.
    if (shutdown_seen) takes_requests_ = false;
    answer.post(std::move(response));
  }
  takes_requests_ = false;
}

request_server::FuncCallDescriptor threaded_request_server::submit(FuncCallDescriptor&& request) {
  const std::uint64_t request_id = request.id();
  FuncCallDescriptor response = channel_.submit_and_get_completion(channel_id(request_id), std::move(request));
  // A stop that gave up on this request released its submitter unanswered.
  if (!response.has_status()) {
    FuncCallDescriptor unanswered;
    unanswered.set_id(request_id);
    return responses::not_running_response(unanswered);
  }
  return response;
}

void threaded_request_server::end_run(const FuncCallDescriptor& shutdown) { channel_.submit(shutdown); }

void threaded_request_server::release_waiters() { channel_.trigger_all(); }

void threaded_request_server::drop_unserved() { channel_.clear(); }

void threaded_request_server::post_to(pending_answer& answer, FuncCallDescriptor response) {
  if (!answer.awaited) {
    if (ties_.engine.trace.request_debug_mode) {
      TAVRIK_LOG(INFO) << "dropped the answer to request " << answer.request_id << ": nobody waits for it";
    }
    return;
  }
  answer.awaited = false;
  response.set_id(answer.request_id);
  const std::uint32_t id = channel_id(answer.request_id);
  channel_.submit_completion_item(id, std::move(response));
  channel_.acknowledge_completion(id);
}

void threaded_request_server::serve_nested(FuncCallDescriptor& request) {
  answer_scope answer(*this, request.id());
  FuncCallDescriptor response = ties_.dispatcher.process_py_request(request);
  answer.post(std::move(response));
}

void threaded_request_server::answer_at_once(FuncCallDescriptor& request, const std::string& message) {
  answer_scope answer(*this, request.id());
  answer.post(responses::error_response(pb::STATUS_CODE_ERROR, message));
}

py::tuple threaded_request_server::call_sv_function(const std::string& name, const py::tuple& args) {
  // Only the request thread serves a chain: a thread of the user's own has
  // no request to answer with the call.
  if (std::this_thread::get_id() != request_thread_ || answer_chain_.empty()) {
    return sv_callbacks::refused_off_request_thread(name);
  }
  const std::size_t level = answer_chain_.size() - 1;
  if (!answer_chain_[level].awaited) {
    return py::make_tuple(false, "tavrik.sv.call('" + name + "'): the engine is stopping");
  }
  if (ties_.engine.closing_down) return sv_callbacks::refused_while_shutting_down(name);

  const std::uint64_t call_id = ++last_call_id_;
  post_to(answer_chain_[level], sv_callbacks::sv_call_message(name, args, call_id));

  for (;;) {
    FuncCallDescriptor request;
    {
      py::gil_scoped_release release;
      request = channel_.get_item();
    }
    if (!ties_.interpreter_active || request.access_type() == pb::FUNC_CALL_TYPE_SHUTDOWN) {
      // The request loop ends the run: give the request back to it, and let
      // the Python code unwind with an error. The answer to the request that
      // made this call is dropped, since its SV side no longer waits.
      channel_.submit(std::move(request));
      return sv_callbacks::stopped_while_running(name);
    }
    if (request.access_type() != pb::FUNC_CALL_TYPE_SV_RETURN) {
      serve_nested(request);
      continue;
    }
    if (request.attr_path().id() != call_id) {
      // The SV side answers callbacks innermost first; anything else would
      // hand this call another call's result.
      answer_at_once(request, "SystemVerilog call " + std::to_string(request.attr_path().id()) +
                                  " is not the innermost pending call (" + std::to_string(call_id) +
                                  ", '" + name + "')");
      continue;
    }
    answer_chain_[level] = pending_answer{request.id(), true};
    return sv_callbacks::outcome_of(ties_.engine, request);
  }
}
