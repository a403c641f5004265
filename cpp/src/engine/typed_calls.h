// Typed calls (FUNC_CALL_TYPE_TYPED, docs/typed-api.md): the shape of a call
// (object, attribute, argument and result kinds) is set up once and kept in
// the registry; each call then carries one 64-bit word per argument and
// answers one word, with no ParamWrapper for scalars.
//
// serve() is the request handler: it runs wherever the engine serves
// requests, with the interpreter lock held. set_up(), call() and
// last_error() are the exports' side: they run on the thread that submits
// (the simulator's) and reach the engine only through py_entry: a call is
// served in place where the serving mode can (py_entry::serve_in_place,
// with no message built) and sent through py_entry::submit_py_request
// otherwise, so that it works in every serving mode.
#pragma once

#include <cstdint>
#include <string>

#include "tavrik_python_func_param.pb.h"

namespace typed_calls {

using FuncCallDescriptor = tavrik_python_func_param_pkg::FuncCallDescriptor;

// Both forms of FUNC_CALL_TYPE_TYPED. Failures are exceptions, turned into
// a status by the dispatcher.
FuncCallDescriptor serve(FuncCallDescriptor& request);

// A call of `shape` with `count` argument words, as serve() answers it
// without the message: the result's word. Interpreter lock held.
std::uint64_t serve_words(std::uint64_t shape, const std::uint64_t* args, unsigned int count);

// Sets up the shape of calls of attribute `attr` (the object itself when
// empty) of registered object `target` with `kinds`; writes the shape's
// registry id to `*shape`. Answers the request's StatusCode.
int set_up(std::uint64_t target, const char* attr, const char* kinds, std::uint64_t* shape);

// Calls `shape` with `count` argument words under request id `request_id`;
// writes the result's word to `*result`. Answers the StatusCode.
int call(std::uint64_t request_id, std::uint64_t shape, const std::uint64_t* args,
         unsigned int count, std::uint64_t* result);

// Records `text` as this thread's last error; answers STATUS_CODE_ERROR.
// For the refusals of the exports themselves.
int refuse(std::string text);

// The error text of this thread's last failed set_up or call ("" after a
// success); valid until its next one.
const char* last_error();

}  // namespace typed_calls
