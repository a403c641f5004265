// The builders of response descriptors. Every error answer of the engine,
// whoever refuses the request, is made by error_response, so that they all
// read alike: the status and its text, and the id of the request answered.
#pragma once

#include <cstdint>
#include <string>

#include <pybind11/pybind11.h>

#include "engine/engine_context.h"
#include "tavrik_python_func_param.pb.h"

namespace responses {

using FuncCallDescriptor = tavrik_python_func_param_pkg::FuncCallDescriptor;
using ParamWrapper = tavrik_python_func_param_pkg::ParamWrapper;
using StatusCode = tavrik_python_func_param_pkg::StatusCode;

// The answer to a request that no request loop will serve.
constexpr const char* kEngineNotRunning = "The Python engine is not running.";

// Status `code` with `message`, under request id `id`.
FuncCallDescriptor error_response(StatusCode code, std::string message, std::uint64_t id = 0);

// STATUS_CODE_ERROR "The Python engine is not running." for `request`.
FuncCallDescriptor not_running_response(const FuncCallDescriptor& request);

// `result` encoded into args (registered when it is no basic value).
FuncCallDescriptor create_response(engine_context& engine, const pybind11::object& result,
                                   StatusCode code, const std::string& message);
// The registered object `id` as the result, when `with_result`.
FuncCallDescriptor create_response(engine_context& engine, unsigned long id, StatusCode code,
                                   const std::string& message, bool with_result);
// `result` is taken over, not copied.
FuncCallDescriptor create_response_aux(ParamWrapper result, StatusCode code, std::string message,
                                       bool with_result);

// The error response to the exception being handled; called only from a
// catch block, with the interpreter lock held.
FuncCallDescriptor response_to_exception(const engine_context& engine);

// The AccessType enumerator's name, or "UNKNOWN" for a number it lacks.
std::string EnumToString(int access_type);

}  // namespace responses
