// Caller serving mode: each request is served on the thread that submits it
// (normally the simulator's own), under the interpreter lock, by the same
// dispatcher as in the default mode; nothing is handed to another thread and
// nothing has to be woken. The interpreter thread only waits for the run to
// end, then tears the interpreter down as in the default mode.
//
// Several threads may submit at once: the interpreter lock serialises them.
// Each submitting thread keeps one Python thread state for the run, so that
// thread-local Python state (threading.local, an asyncio loop) lasts from
// one request to the next. Between requests the lock is free, and Python
// threads that user code started run.
//
// The run ends once a shutdown request has been answered and no request is
// in flight on any thread; a stop made from inside a request (an SV function
// that Python called) ends it when that request returns.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "engine/serving/request_server.h"

class __attribute__((visibility("hidden"))) caller_request_server : public request_server {
 public:
  explicit caller_request_server(const server_ties& ties);

  serve_mode mode() const override { return serve_mode::caller; }
  void serve_run(const std::function<void()>& serving) override;
  FuncCallDescriptor submit(FuncCallDescriptor&& request) override;
  in_place serve_in_place(const std::function<void()>& work) override;
  void end_run(const FuncCallDescriptor& shutdown) override;
  pybind11::tuple call_sv_function(const std::string& name, const pybind11::tuple& args) override;
  // False while the calling thread is inside a request of this run (a stop
  // sent by an SV function that Python called).
  bool may_wait_for_end() const override;

 private:
  struct leaving;  // leaves at the end of its scope

  // Enters a request; false, entering nothing, once the run is ending.
  bool enter();
  // Leaves a request; ends the run when it was the last one after a
  // shutdown.
  void leave();

  // Tells Python thread states of earlier runs from this run's.
  const std::uint64_t run_;

  std::atomic<int> in_flight_{0};
  std::atomic<bool> ending_{false};  // a shutdown has been answered
  std::mutex mutex_;
  std::condition_variable ended_cv_;
  bool ended_ = false;  // guarded by mutex_; set once ending_ and none in flight
};
