// How the requests of one engine run reach the dispatcher: the seam between
// the two serving modes (serve_mode.h). The engine makes one server at each
// start, in one place (make_request_server), and asks it, never the mode,
// how to hand over a request, how to end the run and how Python calls back
// into SystemVerilog. Each mode lives whole in its server: the threaded one
// owns the channel, the request loop and the road of a callback's answer;
// the caller one its entry count and its threads' Python states.
//
// Threads: serve_run runs on the interpreter thread with the interpreter
// lock released; submit on any submitting thread; end_run and
// may_wait_for_end on the thread that stops the engine; call_sv_function on
// the thread that serves the request, holding the lock. The server lives from
// the start that made it until the next start replaces it, after the
// interpreter thread of its run has been joined.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include <pybind11/pybind11.h>

#include "engine/callbacks/sv_callbacks.h"
#include "engine/engine_context.h"
#include "engine/handlers/request_dispatcher.h"
#include "engine/serving/serve_mode.h"
#include "tavrik_python_func_param.pb.h"

// What the engine hands the server of a run.
struct server_ties {
  engine_context& engine;
  request_dispatcher& dispatcher;
  // The engine's interpreter-activity flag; a stop clears it.
  const std::atomic<bool>& interpreter_active;
};

class request_server : public sv_call_road {
 public:
  using FuncCallDescriptor = tavrik_python_func_param_pkg::FuncCallDescriptor;

  explicit request_server(const server_ties& ties) : ties_(ties) {}
  ~request_server() override = default;
  request_server(const request_server&) = delete;
  request_server& operator=(const request_server&) = delete;

  virtual serve_mode mode() const = 0;

  // Serves the run until it has answered a shutdown request or the stop has
  // ended it. `serving` is called once requests can be submitted.
  virtual void serve_run(const std::function<void()>& serving) = 0;

  // True from the moment the run serves requests until it has answered a
  // shutdown request or its loop has seen the activity flag go false;
  // requests that arrive outside that window are answered at once instead
  // of blocking.
  bool takes_requests() const { return takes_requests_; }

  // Hands one request over and returns its answer. Called only while the
  // run serves requests.
  virtual FuncCallDescriptor submit(FuncCallDescriptor&& request) = 0;

  // What serve_in_place did with its work.
  enum class in_place { served, not_running, unsupported };

  // Runs `work` as one request of the run, with the interpreter lock held,
  // where submit would serve a request, and answers served; not_running
  // when the run no longer takes requests. A mode that can only serve
  // messages answers unsupported and runs nothing: the caller then sends its
  // request as a message. `work` turns its own failures into a status.
  virtual in_place serve_in_place(const std::function<void()>& work) {
    static_cast<void>(work);
    return in_place::unsupported;
  }

  // The stop's shutdown request: ends the run once the request at hand, if
  // any, has been answered. Nobody waits for its answer.
  virtual void end_run(const FuncCallDescriptor& shutdown) = 0;

  // The stop, once the activity flag is down: every submitter still waiting
  // is let go (its request answered as not running), and requests nobody
  // served are dropped.
  virtual void release_waiters() {}
  virtual void drop_unserved() {}

  // False when the calling thread must not wait for the run's end: the run
  // cannot end while that thread is inside one of its requests.
  virtual bool may_wait_for_end() const { return true; }

 protected:
  server_ties ties_;
  std::atomic<bool> takes_requests_{false};
};

// The server of `mode`: the one place where the serving mode is chosen.
std::unique_ptr<request_server> make_request_server(serve_mode mode, const server_ties& ties);
