// The functions the simulator binds through DPI-C. Each one only forwards to
// the buffer store or the engine; everything that can fail lives behind them.
#include "tavrik/tavrik.h"

#include <chrono>

#include "buffer/word_block.h"
#include "codec/typed_kinds.h"
#include "engine/callbacks/sv_dispatcher.h"
#include "engine/py_entry.h"
#include "engine/serving/serve_mode.h"
#include "engine/typed/typed_calls.h"

static_assert(TAVRIK_TYPED_WORDS == typed_kinds::kMaxArgs,
              "tavrik.h's TAVRIK_TYPED_WORDS is the typed-kinds table's MAX_ARGS");

namespace {

// The one engine of the process, made when the library is loaded. Its
// destructor ends a run still going at unload or exit, while the buffers
// and the channel it needs still exist.
py_entry the_engine;

buffer_manager& buffers() { return the_engine.buffers(); }

}  // namespace

extern "C" {

unsigned int allocate_buffer_dpic(int type, unsigned int hint) {
  return buffers().allocate(type, hint);
}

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

int push_buffer_block_dpic(int type, unsigned int id, const unsigned char* data, unsigned int count) {
  if (data == nullptr || count > TAVRIK_BLOCK_BYTES) return 1;
  buffers().push_payload_block(type, id, data, count);
  return 0;
}

unsigned int get_buffer_block_dpic(int type, unsigned int id, unsigned int index, unsigned char* data) {
  if (data == nullptr) return 0;
  return buffers().get_payload_block(type, id, index, data, TAVRIK_BLOCK_BYTES);
}

int push_buffer_packed_dpic(int type, unsigned int id, const uint64_t* data, unsigned int count) {
  if (data == nullptr || count > TAVRIK_PACKED_BYTES) return 1;
  unsigned char bytes[TAVRIK_PACKED_BYTES];
  word_block::unpack(data, count, bytes);
  buffers().push_payload_block(type, id, bytes, count);
  return 0;
}

unsigned int get_buffer_packed_dpic(int type, unsigned int id, unsigned int index, uint64_t* data) {
  if (data == nullptr) return 0;
  unsigned char bytes[TAVRIK_PACKED_BYTES];
  const unsigned int count = buffers().get_payload_block(type, id, index, bytes, sizeof bytes);
  word_block::pack(bytes, count, data);
  return count;
}

uint64_t get_hash_dpic(uint64_t value) { return value; }

int64_t get_nanoseconds(void) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

uint64_t ysATEbXuFf8XxS9jY6ydkbppjywU46WZ(uint64_t value, unsigned char group, uint64_t acc,
                                          uint64_t /*unused*/) {
  const unsigned shift = (7u * group) % 64u;
  return acc | ((value & ~uint64_t{0x80}) << shift);
}

int bpSFjAD7A0oa568HJBVxWHW2oW8j3Aoa(unsigned char byte, unsigned char count, unsigned char limit,
                                     unsigned char flag) {
  return ((byte & 0x80u) != 0 && count < limit && flag != 0) ? 1 : 0;
}

int rk8mXMB6huoYEs7SpsHq2P09NcDwIIm89(uint64_t value, unsigned char flag, uint64_t /*unused*/) {
  return (value > 127u && flag != 0) ? 1 : 0;
}

int q4k9cdbvBlnB0(int field, int wire_type, int /*unused*/) {
  return static_cast<int>((static_cast<uint32_t>(field) << 3) | static_cast<uint32_t>(wire_type));
}

int initialize_python_env_dpic(unsigned int id, int /*unused*/) {
  return the_engine.store_configuration(id);
}

int start_python_simulation_dpic(void) {
  the_engine.pc_start_non_blocking_python_simulation(the_engine.configuration());
  return the_engine.start_error().empty() ? 0 : 1;
}

void set_serve_mode_dpic(const char* mode) { request_serve_mode(mode == nullptr ? "" : mode); }

const char* get_serve_mode_dpic(void) { return serve_mode_name(the_engine.running_mode()); }

const char* get_start_error_dpic(void) { return the_engine.start_error().c_str(); }

void bind_sv_scope_dpic(void) { bind_sv_scope(); }

// The request runs on the engine's request thread, or in caller mode on this
// one, inside this process:
// Python code that calls os._exit ends the simulator there and then, and no
// embedding can intercept that.
int py_request_dpic(unsigned int request_id, unsigned int* response_id) {
  return the_engine.execute_request_buffer(request_id, response_id);
}

int is_python_interpreter_running_dpic(void) {
  return the_engine.is_python_interpreter_active() ? 1 : 0;
}

int is_python_simulation_completed_dpic(void) {
  return the_engine.is_cpp_simulation_completed() ? 1 : 0;
}

int wait_for_python_simulation_termination_dpic(void) {
  the_engine.wait_for_python_simulation_termination();
  return 0;
}

void stop_python_simulation_dpic(void) { the_engine.cancel_simulation(); }

// ---- typed calls: each forwards to the engine's typed-call boundary ----
int tavrik_typed_shape_dpic(uint64_t target, const char* attr, const char* kinds, uint64_t* shape) {
  if (attr == nullptr) return typed_calls::refuse("tavrik_typed_shape_dpic: attr is NULL.");
  if (kinds == nullptr) return typed_calls::refuse("tavrik_typed_shape_dpic: kinds is NULL.");
  if (shape == nullptr) return typed_calls::refuse("tavrik_typed_shape_dpic: shape is NULL.");
  return typed_calls::set_up(the_engine, target, attr, kinds, shape);
}

int tavrik_typed_call_dpic(uint64_t request_id, uint64_t shape, const uint64_t* args, unsigned int count,
                           uint64_t* result) {
  if (args == nullptr) return typed_calls::refuse("tavrik_typed_call_dpic: args is NULL.");
  if (result == nullptr) return typed_calls::refuse("tavrik_typed_call_dpic: result is NULL.");
  return typed_calls::call(the_engine, request_id, shape, args, count, result);
}

const char* tavrik_typed_error_dpic(void) { return typed_calls::last_error(); }

}  // extern "C"
