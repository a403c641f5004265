#include "engine/serving/caller_request_server.h"

#include <atomic>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/callbacks/sv_dispatcher.h"
#include "engine/handlers/responses.h"

namespace py = pybind11;
namespace pb = tavrik_python_func_param_pkg;

namespace {

std::atomic<std::uint64_t> runs{0};

// The Python thread state of this thread for one run. Made by its first
// request (PyGILState_Ensure, whose count is never given back, so nothing
// deletes it between requests) and dropped with the interpreter at the end
// of the run, which is why it is only ever used for the run that made it.
struct kept_state {
  PyThreadState* state = nullptr;
  std::uint64_t run = 0;
};
thread_local kept_state kept;

// Requests of the current run being served on this thread, nested ones
// (sent by an SV function that Python called) included.
thread_local int serving_depth = 0;

// Holds the interpreter lock with this thread's state for one request.
class held_lock {
 public:
  explicit held_lock(std::uint64_t run) {
    if (kept.run != run || kept.state == nullptr) {
      PyGILState_Ensure();
      kept.state = PyThreadState_Get();
      kept.run = run;
      restored_ = kept.state;
      return;
    }
    // Already held by this thread: a request sent from code that runs under
    // the lock without giving it up.
    if (PyGILState_Check()) return;
    PyEval_RestoreThread(kept.state);
    restored_ = kept.state;
  }
  ~held_lock() {
    if (restored_ != nullptr) PyEval_SaveThread();
  }
  held_lock(const held_lock&) = delete;
  held_lock& operator=(const held_lock&) = delete;

 private:
  PyThreadState* restored_ = nullptr;
};

struct depth_scope {
  depth_scope() { ++serving_depth; }
  ~depth_scope() { --serving_depth; }
};

std::uint32_t put_in_buffer(engine_context& engine, const request_server::FuncCallDescriptor& message) {
  std::vector<unsigned char> bytes(message.ByteSizeLong());
  if (!bytes.empty()) message.SerializeToArray(bytes.data(), static_cast<int>(bytes.size()));
  return engine.store_in_new_buffer(std::move(bytes));
}

thread_local std::uint64_t last_call_id = 0;

}  // namespace

caller_request_server::caller_request_server(const server_ties& ties)
    : request_server(ties), run_(++runs) {}

bool caller_request_server::may_wait_for_end() const { return serving_depth == 0; }

void caller_request_server::serve_run(const std::function<void()>& serving) {
  takes_requests_ = true;
  serving();
  std::unique_lock<std::mutex> lock(mutex_);
  ended_cv_.wait(lock, [this] { return ended_; });
}

struct caller_request_server::leaving {
  caller_request_server* server;
  ~leaving() { server->leave(); }
};

request_server::FuncCallDescriptor caller_request_server::submit(FuncCallDescriptor&& request) {
  if (!enter()) return responses::not_running_response(request);
  const leaving leave_at_end{this};

  const bool shutdown = request.access_type() == pb::FUNC_CALL_TYPE_SHUTDOWN;
  FuncCallDescriptor response;
  {
    held_lock lock(run_);
    depth_scope depth;
    response = ties_.dispatcher.process_py_request(request);
  }
  if (shutdown) {
    takes_requests_ = false;
    ending_ = true;
  }
  response.set_id(request.id());
  return response;
}

request_server::in_place caller_request_server::serve_in_place(const std::function<void()>& work) {
  if (!enter()) return in_place::not_running;
  const leaving leave_at_end{this};
  held_lock lock(run_);
  depth_scope depth;
  work();
  return in_place::served;
}

// Lock-free: every request passes here twice. The count goes up before
// ending_ is read again, and ending_ is set before the shutdown's own
// request leaves, so whichever request leaves last sees both the end and a
// count of none, and a request that enters after the end is turned back.
bool caller_request_server::enter() {
  if (ending_) return false;
  ++in_flight_;
  if (ending_) {
    leave();
    return false;
  }
  return true;
}

void caller_request_server::leave() {
  if (--in_flight_ != 0 || !ending_) return;
  std::lock_guard<std::mutex> lock(mutex_);
  if (!ended_) {
    ended_ = true;
    ended_cv_.notify_all();
  }
}

void caller_request_server::end_run(const FuncCallDescriptor& shutdown) {
  if (ending_) return;
  submit(FuncCallDescriptor(shutdown));
}

py::tuple caller_request_server::call_sv_function(const std::string& name, const py::tuple& args) {
  if (serving_depth == 0) return sv_callbacks::refused_off_request_thread(name);
  if (ties_.engine.closing_down) return sv_callbacks::refused_while_shutting_down(name);
  const std::uint64_t call_id = ++last_call_id;
  const std::uint32_t call_buffer = put_in_buffer(ties_.engine, sv_callbacks::sv_call_message(name, args, call_id));
  unsigned int outcome_buffer = 0;
  int rc;
  {
    // The SV function may send requests of its own, served on this thread
    // with the same thread state; Python threads run meanwhile.
    py::gil_scoped_release release;
    rc = call_sv_dispatcher(call_buffer, &outcome_buffer);
  }
  std::optional<std::vector<unsigned char>> bytes;
  if (rc == 0) bytes = ties_.engine.buf_manager.take_payload(0, outcome_buffer);
  // Read and released by the package as a rule; its id may have been given
  // to the outcome since, which is why the outcome is taken first.
  ties_.engine.buf_manager.remove_payload(0, call_buffer);
  if (rc < 0) {
    return py::make_tuple(false, "tavrik.sv.call('" + name +
                                     "'): no SystemVerilog function dispatcher is linked into "
                                     "this process (tavrik_answer_sv_call of tavrik_pkg)");
  }
  if (ending_ || !ties_.interpreter_active) return sv_callbacks::stopped_while_running(name);
  FuncCallDescriptor outcome;
  if (!bytes || !outcome.ParseFromArray(bytes->data(), static_cast<int>(bytes->size())) ||
      outcome.access_type() != pb::FUNC_CALL_TYPE_SV_RETURN || outcome.attr_path().id() != call_id) {
    return py::make_tuple(false, "SystemVerilog function '" + name +
                                     "' gave no readable answer through tavrik_answer_sv_call");
  }
  return sv_callbacks::outcome_of(ties_.engine, outcome);
}
