#include "engine/threaded_request_server.h"

#include <cstdint>
#include <thread>
#include <utility>

#include "engine/py_entry.h"
#include "engine/sv_callbacks_internal.h"

namespace {
// The channel keys a pending request by the low 32 bits of its id.
std::uint32_t channel_id(std::uint64_t request_id) { return static_cast<std::uint32_t>(request_id); }
}  // namespace

void threaded_request_server::serve_run(const std::function<void()>& serving) {
  std::thread request_thread(&py_entry::serve_py_requests);
  serving();
  request_thread.join();
}

request_server::FuncCallDescriptor threaded_request_server::submit(FuncCallDescriptor&& request) {
  const std::uint64_t request_id = request.id();
  FuncCallDescriptor response = py_entry::py_invocation_channel.submit_and_get_completion(
      channel_id(request_id), std::move(request));
  // A stop that gave up on this request released its submitter unanswered.
  if (!response.has_status()) {
    FuncCallDescriptor unanswered;
    unanswered.set_id(request_id);
    return py_entry::not_running_response(unanswered);
  }
  return response;
}

void threaded_request_server::end_run(const FuncCallDescriptor& shutdown) {
  py_entry::py_invocation_channel.submit(shutdown);
}

pybind11::tuple threaded_request_server::call_sv_function(const std::string& name,
                                                          const pybind11::tuple& args) {
  return sv_callbacks::call_sv_function_through_channel(name, args);
}
