// The functions the simulator binds through DPI-C. Each one only forwards to
// the buffer store or the engine; everything that can fail lives behind them.
#include "tavrik/tavrik.h"

#include <chrono>

#include "buffer/word_block.h"
#include "codec/typed_kinds.h"
#include "engine/callbacks/sv_dispatcher.h"
#include "engine/fields/field_calls.h"
#include "engine/py_entry.h"
#include "engine/serving/serve_mode.h"
#include "engine/typed/typed_calls.h"

// Ties the C header's word count to the parser's argument limit, so the build fails if the
// simulator's argument array and the accepted number of kinds ever differ.
static_assert(TAVRIK_TYPED_WORDS == typed_kinds::kMaxArgs,
              "tavrik.h's TAVRIK_TYPED_WORDS is the typed-kinds table's MAX_ARGS");

namespace {

// The one engine of the process, made when the library is loaded. Its
// destructor ends a run still going at unload or exit, while the buffers
// and the channel it needs still exist.
py_entry the_engine;

// Every buffer export reaches the store through the single process-wide engine.
buffer_manager& buffers() { return the_engine.buffers(); }

}  // namespace

extern "C" {

unsigned int allocate_buffer_dpic(int type, unsigned int hint) {
  return buffers().allocate(type, hint);
}

// Always answers 0; whatever the store does with the byte is not reported here.
int push_buffer_data_dpic(int type, unsigned int id, unsigned char byte) {
  buffers().push_payload_data(type, id, byte);
  return 0;
}

unsigned int get_buffer_size_dpic(int type, unsigned int id) {
  return buffers().get_payload_size(type, id);
}

unsigned char get_buffer_data_dpic(int type, unsigned int id, unsigned int index) {
  return buffers().get_payload_data(type, id, index);
}

void release_buffer_dpic(int type, unsigned int id) { buffers().remove_payload(type, id); }

int is_buffer_exist_dpic(int type, unsigned int id) {
  return buffers().has_payload_item(type, id) ? 1 : 0;
}

// Null data or a count above TAVRIK_BLOCK_BYTES is refused with 1 before the store is touched; 0
// means the block was pushed.
int push_buffer_block_dpic(int type, unsigned int id, const unsigned char* data, unsigned int count) {
  if (data == nullptr || count > TAVRIK_BLOCK_BYTES) return 1;
  buffers().push_payload_block(type, id, data, count);
  return 0;
}

// A null destination answers 0, the same count an empty block gives; otherwise at most
// TAVRIK_BLOCK_BYTES bytes are copied and their count returned.
unsigned int get_buffer_block_dpic(int type, unsigned int id, unsigned int index, unsigned char* data) {
  if (data == nullptr) return 0;
  return buffers().get_payload_block(type, id, index, data, TAVRIK_BLOCK_BYTES);
}

// `count` is in bytes, not words; capping it at TAVRIK_PACKED_BYTES keeps word_block::unpack
// within the stack array before the bytes go to the store as one block.
int push_buffer_packed_dpic(int type, unsigned int id, const uint64_t* data, unsigned int count) {
  if (data == nullptr || count > TAVRIK_PACKED_BYTES) return 1;
  unsigned char bytes[TAVRIK_PACKED_BYTES];
  word_block::unpack(data, count, bytes);
  buffers().push_payload_block(type, id, bytes, count);
  return 0;
}

// The store fills the byte array up to its size, then the bytes are packed into `data`; the byte
// count is returned.
unsigned int get_buffer_packed_dpic(int type, unsigned int id, unsigned int index, uint64_t* data) {
  if (data == nullptr) return 0;
  unsigned char bytes[TAVRIK_PACKED_BYTES];
  const unsigned int count = buffers().get_payload_block(type, id, index, bytes, sizeof bytes);
  word_block::pack(bytes, count, data);
  return count;
}

// Returns its argument unchanged.
uint64_t get_hash_dpic(uint64_t value) { return value; }

// Wall-clock time from std::chrono::system_clock, so it can move backwards if the system clock is
// adjusted.
int64_t get_nanoseconds(void) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Clears bit 7 of `value`, shifts the result left by 7 times `group` modulo 64 and ORs it into
// `acc`. For value 0x85, group 2: shift 14, 0x05 << 14 = 0x14000. Group 10 gives a shift of 6.
uint64_t ysATEbXuFf8XxS9jY6ydkbppjywU46WZ(uint64_t value, unsigned char group, uint64_t acc,
                                          uint64_t /*unused*/) {
  const unsigned shift = (7u * group) % 64u;
  return acc | ((value & ~uint64_t{0x80}) << shift);
}

int bpSFjAD7A0oa568HJBVxWHW2oW8j3Aoa(unsigned char byte, unsigned char count, unsigned char limit,
                                     unsigned char flag) {
  // 1 only when bit 7 of `byte` is set, `count` is below `limit` and `flag` is non-zero.
  return ((byte & 0x80u) != 0 && count < limit && flag != 0) ? 1 : 0;
}

// 1 only for `value` above 127 with a non-zero `flag`.
int rk8mXMB6huoYEs7SpsHq2P09NcDwIIm89(uint64_t value, unsigned char flag, uint64_t /*unused*/) {
  return (value > 127u && flag != 0) ? 1 : 0;
}

// Shifts `field` left three bits and ORs in `wire_type`, working unsigned so a negative field is
// not shifted as signed: field 2, wire_type 0 gives 16.
int q4k9cdbvBlnB0(int field, int wire_type, int /*unused*/) {
  return static_cast<int>((static_cast<uint32_t>(field) << 3) | static_cast<uint32_t>(wire_type));
}

// Only records the configuration id; the run starts at start_python_simulation_dpic.
int initialize_python_env_dpic(unsigned int id, int /*unused*/) {
  return the_engine.store_configuration(id);
}

// Answers 1 when the start left an error text, which get_start_error_dpic then returns.
int start_python_simulation_dpic(void) {
  the_engine.pc_start_non_blocking_python_simulation(the_engine.configuration());
  return the_engine.start_error().empty() ? 0 : 1;
}

// A null mode is passed on as the empty string.
void set_serve_mode_dpic(const char* mode) { request_serve_mode(mode == nullptr ? "" : mode); }

const char* get_serve_mode_dpic(void) { return serve_mode_name(the_engine.running_mode()); }

// The pointer stays valid only while the engine's start-error string is unchanged.
const char* get_start_error_dpic(void) { return the_engine.start_error().c_str(); }

void bind_sv_scope_dpic(void) { bind_sv_scope(); }

// The request runs on the engine's request thread, or in caller mode on this
// one, inside this process:
// Python code that calls os._exit ends the simulator there and then, and no
// embedding can intercept that.
int py_request_dpic(unsigned int request_id, unsigned int* response_id) {
  // Both the status and `*response_id` come straight from the engine.
  return the_engine.execute_request_buffer(request_id, response_id);
}

int is_python_interpreter_running_dpic(void) {
  return the_engine.is_python_interpreter_active() ? 1 : 0;
}

int is_python_simulation_completed_dpic(void) {
  return the_engine.is_cpp_simulation_completed() ? 1 : 0;
}

// Always answers 0 once the wait returns.
int wait_for_python_simulation_termination_dpic(void) {
  the_engine.wait_for_python_simulation_termination();
  return 0;
}

void stop_python_simulation_dpic(void) { the_engine.cancel_simulation(); }

// ---- typed calls: each forwards to the engine's typed-call boundary ----
int tavrik_typed_shape_dpic(uint64_t target, const char* attr, const char* kinds, uint64_t* shape) {
  // Each null pointer is refused before any request is built; the refusal's text becomes this
  // thread's error, read through tavrik_typed_error_dpic.
  if (attr == nullptr) return typed_calls::refuse("tavrik_typed_shape_dpic: attr is NULL.");
  if (kinds == nullptr) return typed_calls::refuse("tavrik_typed_shape_dpic: kinds is NULL.");
  if (shape == nullptr) return typed_calls::refuse("tavrik_typed_shape_dpic: shape is NULL.");
  return typed_calls::set_up(the_engine, target, attr, kinds, shape);
}

int tavrik_typed_call_dpic(uint64_t request_id, uint64_t shape, const uint64_t* args, unsigned int count,
                           uint64_t* result) {
  // `count` is passed on unchecked, so `args` must hold that many words.
  if (args == nullptr) return typed_calls::refuse("tavrik_typed_call_dpic: args is NULL.");
  if (result == nullptr) return typed_calls::refuse("tavrik_typed_call_dpic: result is NULL.");
  return typed_calls::call(the_engine, request_id, shape, args, count, result);
}

// Valid only until this thread's next typed call or set-up.
const char* tavrik_typed_error_dpic(void) { return typed_calls::last_error(); }

// ---- field calls: each forwards to the engine's field-road boundary ----
int tavrik_field_begin_dpic(uint64_t request_id, int access_type, const char* attr_name) {
  return field_calls::begin(request_id, access_type, attr_name);
}

int tavrik_field_path_dpic(uint64_t id, int type, const char* path) { return field_calls::attr_path(id, type, path); }

int tavrik_field_status_dpic(int code, const char* message) { return field_calls::status(code, message); }

int tavrik_field_child_dpic(int access_type, const char* attr_name) {
  return field_calls::child(access_type, attr_name);
}

int tavrik_field_scalar_dpic(int at, int kind, uint64_t bits) { return field_calls::scalar(at, kind, bits); }

int tavrik_field_string_dpic(int at, const char* text) { return field_calls::text(at, text); }

int tavrik_field_ref_dpic(int at, uint64_t id, int core_type, const char* type_name) {
  return field_calls::reference(at, id, core_type, type_name);
}

int tavrik_field_raw_dpic(int at, int kind, unsigned int buffer) {
  return field_calls::raw(the_engine, at, kind, buffer);
}

int tavrik_field_int64s_dpic(int at, int kind, unsigned int buffer) {
  return field_calls::int64s(the_engine, at, kind, buffer);
}

int tavrik_field_open_dpic(int at, int kind) { return field_calls::open(at, kind); }

int tavrik_field_close_dpic(void) { return field_calls::close(); }

int tavrik_field_call_dpic(void) { return field_calls::call(the_engine); }

int tavrik_field_call_scalars_dpic(uint64_t request_id, int access_type, const char* attr_name, uint64_t target,
                                   unsigned int count, const int* kinds, const uint64_t* bits) {
  return field_calls::call_with_scalars(the_engine, request_id, access_type, attr_name, target, count, kinds, bits);
}

// Any null out-pointer answers -1 before anything is written.
int tavrik_field_answer_dpic(uint64_t* id, int* access_type, int* status_code, uint64_t* path_id, int* path_type) {
  if (id == nullptr || access_type == nullptr || status_code == nullptr || path_id == nullptr ||
      path_type == nullptr) {
    return -1;
  }
  return field_calls::answer(id, access_type, status_code, path_id, path_type);
}

int tavrik_field_answer_args_dpic(uint64_t* id, int* access_type, int* status_code, int* kind, uint64_t* bits,
                                  uint64_t* ref_id, int* core_type) {
  // Same guard as tavrik_field_answer_dpic, over all seven out-pointers.
  if (id == nullptr || access_type == nullptr || status_code == nullptr || kind == nullptr || bits == nullptr ||
      ref_id == nullptr || core_type == nullptr) {
    return -1;
  }
  return field_calls::answer_args(id, access_type, status_code, kind, bits, ref_id, core_type);
}

const char* tavrik_field_answer_text_dpic(int which) { return field_calls::answer_text(which); }

int tavrik_field_answer_value_dpic(int slot, uint64_t* bits, uint64_t* id, int* core_type) {
  // A null out-pointer answers -2 here, unlike the -1 of the other answer exports.
  if (bits == nullptr || id == nullptr || core_type == nullptr) return -2;
  return field_calls::answer_value(slot, bits, id, core_type);
}

int tavrik_field_answer_bytes_dpic(int slot, unsigned int* buffer) {
  // A null buffer pointer answers 1 without reading the answer.
  if (buffer == nullptr) return 1;
  return field_calls::answer_bytes(the_engine, slot, buffer);
}

// The field road's own error text, kept apart from the typed calls' text.
const char* tavrik_field_error_dpic(void) { return field_calls::error(); }

}  // extern "C"
