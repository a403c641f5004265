// Shared by the handler tests: one engine run per test binary (started by a
// global environment, with the fixture module's directory on sys.path) and
// short ways to make objects, send requests and read the answers.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tavrik_host.h"

namespace handler_test {

namespace pb = tavrik_python_func_param_pkg;
using tavrik_host::call;

// `request` with `args` set to a tuple parameter of `items`.
pb::FuncCallDescriptor with_args(pb::FuncCallDescriptor request,
                                 std::vector<pb::ParamWrapper> items);

// A request of `type` on the registered object `context`, with `items` as
// its positional arguments.
pb::FuncCallDescriptor on(pb::AccessType type, std::uint64_t context,
                          std::vector<pb::ParamWrapper> items);

// Registry id of the core-object reference that a successful response
// carries in `args`; throws with the response text otherwise.
std::uint64_t ref_id(const pb::FuncCallDescriptor& response);

// Evaluates `expression` in __main__ and answers the registry id of its
// value, which must be an object that travels by reference.
std::uint64_t make_object(const std::string& expression);

// Imports `module` and answers its registry id.
std::uint64_t import_module(const std::string& module);

// repr() of the object registered under `id`, taken in Python.
std::string repr_of(std::uint64_t id);

// Runs `statements` in __main__ (as module-level code).
void run_in_main(const std::string& statements);

// The expectation of an error response: code and exact message, or the
// message's beginning for Python exceptions, whose text carries a traceback.
void expect_failure(const pb::FuncCallDescriptor& response, pb::StatusCode code,
                    const std::string& message);
void expect_exception(const pb::FuncCallDescriptor& response, const std::string& type_name);

}  // namespace handler_test
