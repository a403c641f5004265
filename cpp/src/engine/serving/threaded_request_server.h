// The default serving mode: the request thread takes each request from the
// invocation channel and answers it there, while the submitter waits.
//
// A function callback (tavrik.sv.call) is the answer to the request that
// waits: the request thread posts the call, then serves the channel itself
// until the call's outcome comes back, serving the requests that the SV
// handler sends meanwhile. The simulator's thread is blocked on the latest
// request of such a chain, and an answer goes to whichever request of the
// chain waits when the Python code is done, which is why each request is
// answered through its place on the chain and not under the id it came
// with.
#pragma once

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "engine/serving/request_server.h"
#include "threadkit/qv_invocation_channel.h"

class __attribute__((visibility("hidden"))) threaded_request_server : public request_server {
 public:
  using request_server::request_server;

  serve_mode mode() const override { return serve_mode::thread; }
  void serve_run(const std::function<void()>& serving) override;
  FuncCallDescriptor submit(FuncCallDescriptor&& request) override;
  void end_run(const FuncCallDescriptor& shutdown) override;
  void release_waiters() override;
  void drop_unserved() override;
  pybind11::tuple call_sv_function(const std::string& name, const pybind11::tuple& args) override;

 private:
  // The request thread's loop.
  void serve_py_requests();
  // Serves one request nested inside a callback: dispatch and answer.
  void serve_nested(FuncCallDescriptor& request);
  // Refuses `request` at once, with STATUS_CODE_ERROR `message`.
  void answer_at_once(FuncCallDescriptor& request, const std::string& message);

  struct pending_answer {
    std::uint64_t request_id;
    // False once the request has been answered with a callback: nobody waits
    // under it until the SV side sends the callback's outcome.
    bool awaited;
  };
  class answer_scope;
  void post_to(pending_answer& answer, FuncCallDescriptor response);

  qv_invocation_channel<FuncCallDescriptor, FuncCallDescriptor> channel_;
  // One entry per request of the chain being served, innermost last. Only
  // the request thread touches it.
  std::vector<pending_answer> answer_chain_;
  // Set before the run takes requests, read by any thread after.
  std::thread::id request_thread_;
  std::uint64_t last_call_id_ = 0;  // request thread only
};
