// The SV side of callbacks, as the package plays it, for tests through the
// exports: answers each FUNC_CALL_TYPE_SV_CALL and FUNC_CALL_TYPE_SV_TASK
// with the outcome of a handler registered by name. In the default serving
// mode the calls come as answers to requests; in caller mode through the
// package's exported function, tavrik_answer_sv_call, which this file
// defines as the package does.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tavrik_host.h"

namespace sv_stand_in {

namespace pb = tavrik_python_func_param_pkg;
using Args = std::vector<pb::ParamWrapper>;

// A handler fills `outcome` (a FUNC_CALL_TYPE_SV_RETURN or _TASK_RESUME
// request): args for a result, or status for a failure.
using Handler = std::function<void(const Args& args, pb::FuncCallDescriptor& outcome)>;

class simulator {
 public:
  std::map<std::string, Handler> functions;

  // Sends `request` and plays every function callback that its answer asks
  // for, until an answer of another kind comes. Checks that each answer
  // carries the id of the request that is waiting for it.
  pb::FuncCallDescriptor send(const pb::FuncCallDescriptor& request);

  // Answers the SV task that `suspended` (an FUNC_CALL_TYPE_SV_TASK answer)
  // asks for with `fill`, then plays callbacks as send does.
  pb::FuncCallDescriptor resume(const pb::FuncCallDescriptor& suspended,
                                const std::function<void(pb::FuncCallDescriptor&)>& fill);

  // The outcome (FUNC_CALL_TYPE_SV_RETURN) of FUNC_CALL_TYPE_SV_CALL `call`.
  pb::FuncCallDescriptor play(const pb::FuncCallDescriptor& call);

  int callbacks_played = 0;
};

// True when the engine serves requests on the caller's thread
// (TAVRIK_SERVE=caller): function callbacks then never show as answers.
bool caller_mode();

// A started engine with the fixtures' module sv_calls imported and the SV
// function "add" registered; the engine stops after each test.
class callback_test : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override { tavrik_host::stop(); }

  simulator sv;
  std::uint64_t module_id = 0;
};

// An integer as the library sends values: INT, or UINT when not negative.
std::int64_t integer(const pb::ParamWrapper& value);

// The elements of a tuple or list value.
Args items(const pb::ParamWrapper& sequence);

void fail_with(pb::FuncCallDescriptor& outcome, const std::string& text);

// A FUNC_CALL_TYPE_RUN_TASK request for attribute `name` of object `module_id`.
pb::FuncCallDescriptor run_task_request(std::uint64_t module_id, const std::string& name,
                                        const Args& args);

}  // namespace sv_stand_in
