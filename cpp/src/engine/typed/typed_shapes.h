// The request handler of typed calls (FUNC_CALL_TYPE_TYPED, docs/typed-api.md):
// the shape of a call (object, attribute, argument and result kinds) is set
// up once and kept in the registry; each call then carries one 64-bit word
// per argument and answers one word. Runs wherever the engine serves
// requests, with the interpreter lock held.
#pragma once

#include <cstdint>

#include "engine/engine_context.h"
#include "tavrik_python_func_param.pb.h"

namespace typed_shapes {

using FuncCallDescriptor = tavrik_python_func_param_pkg::FuncCallDescriptor;

// Both forms of FUNC_CALL_TYPE_TYPED. Failures are exceptions, turned into
// a status by the dispatcher.
FuncCallDescriptor serve(engine_context& engine, FuncCallDescriptor& request);

// A call of `shape` with `count` argument words, as serve() answers it
// without the message: the result's word.
std::uint64_t serve_words(engine_context& engine, std::uint64_t shape, const std::uint64_t* args,
                          unsigned int count);

}  // namespace typed_shapes
