// The exports' side of the field road (tavrik_field_*_dpic, docs/wire-format.md):
// the package hands a request over field by field, the library builds the
// FuncCallDescriptor itself (request_builder) and serves it through the
// engine's one request entry, py_entry::submit_py_request, as a message
// that is never serialised: served on the calling thread in caller mode,
// moved through the channel in thread mode. The answer is read back field
// by field; a value that is not a scalar, a string or a reference comes as
// the bytes of its ParamWrapper.
//
// Each thread builds and reads one request at a time per nesting level: a
// request served by call() may lead the same thread into SystemVerilog
// (Python's tavrik.sv.call in caller mode), whose own requests are built,
// served and read inside it on the next level, leaving this level's
// request and answer untouched.
//
// While the engine traces requests (verbosity above none) a request goes
// the byte road inside the library, serialised into a buffer and served as
// py_request_dpic serves it, so that the log shows the same lines.
//
// Every function answers 0, or 1 after a misuse, whose text error() then
// holds; a misuse drops the request being built, so that the call that
// follows is refused too and nothing half-built is served.
#pragma once

#include <cstdint>

#include "engine/py_entry.h"

namespace field_calls {

int begin(std::uint64_t request_id, int access_type, const char* attr_name);
int attr_path(std::uint64_t id, int type, const char* path);
int status(int code, const char* message);
int child(int access_type, const char* attr_name);

int scalar(int at, int kind, std::uint64_t bits);
int text(int at, const char* value);
int reference(int at, std::uint64_t id, int core_type, const char* type_name);
// The bytes in type-0 buffer `buffer` (consumed): a value's payload as it
// is, or, for int64s, its 8-byte words.
int raw(py_entry& engine, int at, int kind, unsigned int buffer);
int int64s(py_entry& engine, int at, int kind, unsigned int buffer);
int open(int at, int kind);
int close();

// Serves the request built on this level and keeps its answer there.
int call(py_entry& engine);

// The common call in one: begin, attr_path `target`, args a tuple of the
// `count` scalars in `kinds` and `bits`, and call.
int call_with_scalars(py_entry& engine, std::uint64_t request_id, int access_type, const char* attr_name,
                      std::uint64_t target, unsigned int count, const int* kinds, const std::uint64_t* bits);

// The answer kept on this level (see tavrik.h for the mask and the slots).
int answer(std::uint64_t* id, int* access_type, int* status_code, std::uint64_t* path_id, int* path_type);
int answer_args(std::uint64_t* id, int* access_type, int* status_code, int* kind, std::uint64_t* bits,
                std::uint64_t* ref_id, int* core_type);
const char* answer_text(int which);
int answer_value(int slot, std::uint64_t* bits, std::uint64_t* id, int* core_type);
int answer_bytes(py_entry& engine, int slot, unsigned int* buffer);

// The text of this thread's last misuse; "" after a success.
const char* error();

}  // namespace field_calls
