// The field road's commonest request served without a message: a call on
// a registered object whose arguments are all plain scalars (INT, UINT,
// REAL, BOOL, NONE), served in place on the calling thread.
//
// What it does is what the dispatcher does for the same request as a
// FUNC_CALL_TYPE_ATTR message (the object looked up, the attribute read,
// called with the decoded tuple), and its answer reads the same: a result
// that is an exact int within 64 bits, a float, a bool, None or a str is
// kept as a plain success; any other result, and every failure, is kept
// as the response the dispatcher's own code makes of it.
//
// Only where the run's serving mode serves in place (caller mode, not
// tracing): elsewhere nothing is run, and the request goes as a message.
#pragma once

#include <cstdint>
#include <string>

#include "engine/fields/answer_fields.h"
#include "engine/py_entry.h"

namespace plain_call {

struct scalar_call {
  std::uint64_t request_id;
  int access_type;
  const char* attr_name;  // never null
  std::uint64_t target;
  unsigned int count;
  const int* kinds;
  const std::uint64_t* bits;
};

// Whether the call is one serve() takes: an attribute call whose every
// argument is a plain scalar.
bool takes(const scalar_call& call);

// Serves the call in place and keeps its answer in `answer`; false, with
// nothing run and `answer` untouched, when the serving mode serves
// messages only.
bool serve(py_entry& engine, const scalar_call& call, answer_fields& answer);

}  // namespace plain_call
