// The submitting side of typed calls: serves a call in place, or builds the
// request and sends it through the engine's one request entry, and hands
// back the status, the word and the failure's text.
#include <exception>
#include <stdexcept>
#include <string>
#include <utility>

#include "codec/typed_kinds.h"
#include "engine/handlers/responses.h"
#include "engine/typed/typed_calls.h"
#include "engine/typed/typed_shapes.h"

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

// The call served in place: the same answer as the message's, the word
// straight from the handler and a failure's status and text from the same
// conversion of its exception. False when the serving mode cannot serve it
// so; `*status` then is not set.
bool served_in_place(py_entry& engine, std::uint64_t shape, const std::uint64_t* args, unsigned int count,
                     std::uint64_t* result, int* status) {
  // The work captures one reference, so that std::function keeps it in
  // place instead of allocating for it at every call.
  struct call_at_hand {
    py_entry& engine;
    std::uint64_t shape;
    const std::uint64_t* args;
    unsigned int count;
    std::uint64_t* result;
    int* status;
  } const call{engine, shape, args, count, result, status};
  const auto served = engine.serve_in_place([&call] {
    try {
      *call.result = typed_shapes::serve_words(call.engine.context(), call.shape, call.args, call.count);
      *call.status = pb::STATUS_CODE_SUCCESS;
      last_error_text.clear();
    } catch (...) {
      const py_entry::FuncCallDescriptor failure = responses::response_to_exception(call.engine.context());
      *call.status = failure.status().status_code();
      last_error_text = failure.status().error_message();
    }
  });
  if (served == request_server::in_place::not_running) {
    *status = pb::STATUS_CODE_ERROR;
    last_error_text = responses::kEngineNotRunning;
  }
  return served != request_server::in_place::unsupported;
}

}  // namespace

int typed_calls::refuse(std::string text) {
  last_error_text = std::move(text);
  return pb::STATUS_CODE_ERROR;
}

int typed_calls::set_up(py_entry& engine, std::uint64_t target, const char* attr, const char* kinds, std::uint64_t* shape) {
  // Read here as well as by the handler: a request with no kinds would be
  // served as a call.
  try {
    typed_kinds::parse(kinds);
  } catch (const std::invalid_argument& e) {
    return refuse(e.what());
  }
  py_entry::FuncCallDescriptor request;
  request.set_access_type(pb::FUNC_CALL_TYPE_TYPED);
  request.mutable_attr_path()->set_id(target);
  request.set_attr_name(attr);
  request.set_typed_kinds(kinds);
  return outcome(engine.submit_py_request(std::move(request)), shape);
}

int typed_calls::call(py_entry& engine, std::uint64_t request_id, std::uint64_t shape, const std::uint64_t* args,
                      unsigned int count, std::uint64_t* result) {
  if (count > typed_kinds::kMaxArgs) {
    return refuse("tavrik_typed_call_dpic: " + std::to_string(count) + " argument words, more than the " +
                  std::to_string(typed_kinds::kMaxArgs) + " a typed call takes.");
  }
  int status = pb::STATUS_CODE_ERROR;
  try {
    if (served_in_place(engine, shape, args, count, result, &status)) return status;
  } catch (const std::exception& e) {
    last_error_text = e.what();
    return pb::STATUS_CODE_ERROR;
  }
  py_entry::FuncCallDescriptor request;
  request.set_id(request_id);
  request.set_access_type(pb::FUNC_CALL_TYPE_TYPED);
  request.mutable_attr_path()->set_id(shape);
  request.mutable_typed_words()->Add(args, args + count);
  return outcome(engine.submit_py_request(std::move(request)), result);
}

const char* typed_calls::last_error() { return last_error_text.c_str(); }
