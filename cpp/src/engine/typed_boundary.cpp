// The submitting side of typed calls: serves a call in place, or builds the
// request and sends it through the engine's one request entry, and hands
// back the status, the word and the failure's text.
#include <exception>
#include <string>
#include <utility>

#include "engine/py_entry.h"
#include "engine/typed_calls.h"

namespace pb = tavrik_python_func_param_pkg;

namespace {

// Per thread: several simulator threads may call at once.
thread_local std::string last_error_text;

int outcome(const py_entry::FuncCallDescriptor& response, std::uint64_t* word) {
  const int status = response.status().status_code();
  if (status != pb::STATUS_CODE_SUCCESS) {
    last_error_text = response.status().error_message();
    return status;
  }
  if (response.typed_words_size() != 1) {
    last_error_text = "The typed call was answered without its result.";
    return pb::STATUS_CODE_ERROR;
  }
  last_error_text.clear();
  *word = response.typed_words(0);
  return status;
}

// A typed call has no way to run an SV function while it waits for its
// word: a callback that its Python code makes (tavrik.sv.call) is answered
// at once with a failure, which Python sees as tavrik.sv.SvError, and the
// call goes on to its own answer.
py_entry::FuncCallDescriptor refuse_callbacks(py_entry::FuncCallDescriptor response,
                                              std::uint64_t request_id) {
  while (response.access_type() == pb::FUNC_CALL_TYPE_SV_CALL) {
    py_entry::FuncCallDescriptor refusal;
    refusal.set_id(request_id);
    refusal.set_access_type(pb::FUNC_CALL_TYPE_SV_RETURN);
    refusal.mutable_attr_path()->set_id(response.attr_path().id());
    refusal.mutable_status()->set_status_code(pb::STATUS_CODE_ERROR);
    refusal.mutable_status()->set_error_message(
        "SystemVerilog function '" + response.attr_name() +
        "' cannot be called from a typed call; call this Python function through py_value.call");
    response = py_entry::submit_py_request(std::move(refusal));
  }
  return response;
}

// The call served in place: the same answer as the message's, the word
// straight from the handler and a failure's status and text from the same
// conversion of its exception. False when the serving mode cannot serve it
// so; `*status` then is not set.
bool served_in_place(std::uint64_t shape, const std::uint64_t* args, unsigned int count,
                     std::uint64_t* result, int* status) {
  const auto served = py_entry::serve_in_place([&] {
    try {
      *result = typed_calls::serve_words(shape, args, count);
      *status = pb::STATUS_CODE_SUCCESS;
      last_error_text.clear();
    } catch (...) {
      const py_entry::FuncCallDescriptor failure = py_entry::response_to_exception();
      *status = failure.status().status_code();
      last_error_text = failure.status().error_message();
    }
  });
  if (served == request_server::in_place::not_running) {
    const py_entry::FuncCallDescriptor refusal = py_entry::not_running_response(py_entry::FuncCallDescriptor());
    *status = refusal.status().status_code();
    last_error_text = refusal.status().error_message();
  }
  return served != request_server::in_place::unsupported;
}

}  // namespace

int typed_calls::set_up(std::uint64_t target, const char* attr, const char* kinds, std::uint64_t* shape) {
  FuncCallDescriptor request;
  request.set_access_type(pb::FUNC_CALL_TYPE_TYPED);
  request.mutable_attr_path()->set_id(target);
  request.set_attr_name(attr);
  request.set_typed_kinds(kinds);
  return outcome(py_entry::submit_py_request(std::move(request)), shape);
}

int typed_calls::call(std::uint64_t request_id, std::uint64_t shape, const std::uint64_t* args,
                      unsigned int count, std::uint64_t* result) {
  int status = pb::STATUS_CODE_ERROR;
  try {
    if (served_in_place(shape, args, count, result, &status)) return status;
  } catch (const std::exception& e) {
    last_error_text = e.what();
    return pb::STATUS_CODE_ERROR;
  }
  FuncCallDescriptor request;
  request.set_id(request_id);
  request.set_access_type(pb::FUNC_CALL_TYPE_TYPED);
  request.mutable_attr_path()->set_id(shape);
  request.mutable_typed_words()->Add(args, args + count);
  return outcome(refuse_callbacks(py_entry::submit_py_request(std::move(request)), request_id), result);
}

const char* typed_calls::last_error() { return last_error_text.c_str(); }
