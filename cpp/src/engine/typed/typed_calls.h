// The exports' side of typed calls (docs/typed-api.md); the handler is
// typed_shapes.h. set_up(), call() and last_error() run on the thread that
// submits (the simulator's) and reach the engine only through py_entry: a
// call is served in place where the serving mode can
// (py_entry::serve_in_place, with no message built) and sent through
// py_entry::submit_py_request otherwise, so that it works in every serving
// mode.
#pragma once

#include <cstdint>
#include <string>

#include "engine/py_entry.h"

namespace typed_calls {

// Sets up the shape of calls of attribute `attr` (the object itself when
// empty) of registered object `target` with `kinds`; writes the shape's
// registry id to `*shape`. Answers the request's StatusCode.
int set_up(py_entry& engine, std::uint64_t target, const char* attr, const char* kinds, std::uint64_t* shape);

// Calls `shape` with `count` argument words under request id `request_id`;
// writes the result's word to `*result`. Answers the StatusCode.
int call(py_entry& engine, std::uint64_t request_id, std::uint64_t shape, const std::uint64_t* args,
         unsigned int count, std::uint64_t* result);

// Records `text` as this thread's last error; answers STATUS_CODE_ERROR.
// For the refusals of the exports themselves.
int refuse(std::string text);

// The error text of this thread's last failed set_up or call ("" after a
// success); valid until its next one.
const char* last_error();

}  // namespace typed_calls
