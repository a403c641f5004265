// How the requests of one engine run reach the dispatcher: the seam between
// the two serving modes (serve_mode.h). The engine makes one server at each
// start and asks it, never the mode, how to hand over a request, how to end
// the run and how Python calls back into SystemVerilog.
//
// Threads: serve_run runs on the interpreter thread with the interpreter
// lock released; submit on any submitting thread; end_run and
// may_wait_for_end on the thread that stops the engine; call_sv_function on
// the thread that serves the request, holding the lock. The server lives from
// the start that made it until the next start replaces it, after the
// interpreter thread of its run has been joined.
#pragma once

#include <functional>
#include <string>

#include <pybind11/pybind11.h>

#include "tavrik_python_func_param.pb.h"

class request_server {
 public:
  using FuncCallDescriptor = tavrik_python_func_param_pkg::FuncCallDescriptor;

  virtual ~request_server() = default;

  // Serves the run until it has answered a shutdown request or the stop has
  // ended it. `serving` is called once requests can be submitted.
  virtual void serve_run(const std::function<void()>& serving) = 0;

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

  // False when the calling thread must not wait for the run's end: the run
  // cannot end while that thread is inside one of its requests.
  virtual bool may_wait_for_end() const { return true; }

  // tavrik.sv.call: runs SystemVerilog function `name` with `args` and
  // answers (True, result) or (False, error text).
  virtual pybind11::tuple call_sv_function(const std::string& name,
                                           const pybind11::tuple& args) = 0;
};
