// Function callbacks: Python code that a request runs calls an SV function
// and waits for its result by serving the channel itself.
#include "engine/sv_callbacks.h"

#include <string>
#include <utility>
#include <vector>

#include "codec/value_encoder.h"
#include "engine/engine_log.h"
#include "engine/py_entry.h"
#include "engine/sv_callbacks_internal.h"

namespace py = pybind11;
namespace pb = tavrik_python_func_param_pkg;

namespace {

struct pending_answer {
  std::uint64_t request_id;
  // False once the request has been answered with a callback: nobody waits
  // under it until the SV side sends the callback's outcome.
  bool awaited;
};

// One entry per dispatch in progress, innermost last. Only the request
// thread has entries: on any other thread the stack is empty, which is how
// a callback from a thread of the user's own is refused.
thread_local std::vector<pending_answer> answer_stack;
thread_local std::uint64_t last_call_id = 0;

std::uint32_t channel_id(std::uint64_t request_id) { return static_cast<std::uint32_t>(request_id); }

void post_to(pending_answer& answer, py_entry::FuncCallDescriptor response) {
  if (!answer.awaited) {
    if (py_entry::request_debug_mode) {
      TAVRIK_LOG(INFO) << "dropped the answer to request " << answer.request_id << ": nobody waits for it";
    }
    return;
  }
  answer.awaited = false;
  response.set_id(answer.request_id);
  const std::uint32_t id = channel_id(answer.request_id);
  py_entry::py_invocation_channel.submit_completion_item(id, std::move(response));
  py_entry::py_invocation_channel.acknowledge_completion(id);
}

void answer_at_once(py_entry::FuncCallDescriptor& request, const std::string& message) {
  sv_answer_scope answer(request.id());
  py_entry::FuncCallDescriptor response;
  response.mutable_status()->set_status_code(pb::STATUS_CODE_ERROR);
  response.mutable_status()->set_error_message(message);
  answer.post(std::move(response));
}

}  // namespace

// The caller named by the innermost sv_calls_refused_scope of this thread.
static thread_local const std::string* sv_calls_refused_by = nullptr;

sv_calls_refused_scope::sv_calls_refused_scope(const std::string& caller)
    : outer_(sv_calls_refused_by) {
  sv_calls_refused_by = &caller;
}

sv_calls_refused_scope::~sv_calls_refused_scope() { sv_calls_refused_by = outer_; }

sv_answer_scope::sv_answer_scope(std::uint64_t request_id) {
  answer_stack.push_back(pending_answer{request_id, true});
}

sv_answer_scope::~sv_answer_scope() { answer_stack.pop_back(); }

void sv_answer_scope::post(FuncCallDescriptor response) { post_to(answer_stack.back(), std::move(response)); }

void sv_callbacks::serve_nested(FuncCallDescriptor& request) {
  sv_answer_scope answer(request.id());
  FuncCallDescriptor response = py_entry::process_py_request(request);
  answer.post(std::move(response));
}

py::tuple sv_callbacks::call_sv_function(const std::string& name, const py::tuple& args) {
  if (sv_calls_refused_by != nullptr) {
    return py::make_tuple(false, "SystemVerilog function '" + name + "' cannot be called from " +
                                     *sv_calls_refused_by +
                                     "; call this Python function through py_value.call");
  }
  if (!py_entry::server) return refused_off_request_thread(name);
  return py_entry::server->call_sv_function(name, args);
}

py::tuple sv_callbacks::refused_off_request_thread(const std::string& name) {
  return py::make_tuple(false, "tavrik.sv.call('" + name +
                                   "') works only in code that the engine runs for a "
                                   "SystemVerilog request, on the thread that serves it");
}

py_entry::FuncCallDescriptor sv_callbacks::sv_call_message(const std::string& name,
                                                           const py::tuple& args,
                                                           std::uint64_t call_id) {
  FuncCallDescriptor call;
  call.set_access_type(pb::FUNC_CALL_TYPE_SV_CALL);
  call.set_attr_name(name);
  call.mutable_attr_path()->set_id(call_id);
  *call.mutable_args() = ValueEncoder::encode(args);
  call.mutable_status()->set_status_code(pb::STATUS_CODE_SUCCESS);
  return call;
}

py::tuple sv_callbacks::outcome_of(const FuncCallDescriptor& outcome) {
  if (outcome.has_status() && outcome.status().status_code() != pb::STATUS_CODE_SUCCESS) {
    return py::make_tuple(false, outcome.status().error_message());
  }
  if (!outcome.has_args()) return py::make_tuple(true, py::none());
  return py::make_tuple(true, py_entry::decoder.parse_param_wrapper(outcome.args()));
}

py::tuple sv_callbacks::call_sv_function_through_channel(const std::string& name,
                                                         const py::tuple& args) {
  if (answer_stack.empty()) return refused_off_request_thread(name);
  const std::size_t level = answer_stack.size() - 1;
  if (!answer_stack[level].awaited) {
    return py::make_tuple(false, "tavrik.sv.call('" + name + "'): the engine is stopping");
  }
  if (closing_down()) {
    return py::make_tuple(false, "tavrik.sv.call('" + name + "'): the engine is shutting down");
  }

  const std::uint64_t call_id = ++last_call_id;
  post_to(answer_stack[level], sv_call_message(name, args, call_id));

  for (;;) {
    FuncCallDescriptor request;
    {
      py::gil_scoped_release release;
      request = py_entry::py_invocation_channel.get_item();
    }
    if (!py_entry::is_python_interpreter_active() ||
        request.access_type() == pb::FUNC_CALL_TYPE_SHUTDOWN) {
      // The request loop ends the run: give the request back to it, and let
      // the Python code unwind with an error. The answer to the request that
      // made this call is dropped, since its SV side no longer waits.
      py_entry::py_invocation_channel.submit(std::move(request));
      return py::make_tuple(false, "the engine stopped while SystemVerilog function '" + name +
                                       "' was running");
    }
    if (request.access_type() != pb::FUNC_CALL_TYPE_SV_RETURN) {
      serve_nested(request);
      continue;
    }
    if (request.attr_path().id() != call_id) {
      // The SV side answers callbacks innermost first; anything else would
      // hand this call another call's result.
      answer_at_once(request, "SystemVerilog call " + std::to_string(request.attr_path().id()) +
                                  " is not the innermost pending call (" +
                                  std::to_string(call_id) + ", '" + name + "')");
      continue;
    }
    answer_stack[level] = pending_answer{request.id(), true};
    return outcome_of(request);
  }
}
