// The payload buffer store: the byte buffers, by buffer type and id, through
// which every message crosses the DPI-C boundary, one byte or one block of
// bytes per call.
//
// Every operation takes the buffer type first; naming a type creates its
// table, and every lookup by id except has_payload_item and remove_payload
// is lookup-or-insert (a missing buffer is created empty first). Reads hand
// out copies or single bytes; no reference to stored bytes leaves the store.
//
// Thread safety: every operation may be called from any thread at any time.
// One lock guards the whole store (the tables, their counters and the
// last-touched cache below); each operation holds it for its whole body and
// releases it before returning. The thread that moves bytes (the first to
// call push_payload_data, get_payload_data or get_payload_size: in the
// library, the simulator's thread) becomes the lock's owner and takes it
// with plain loads and stores; any other thread pays a process-wide memory
// barrier, about a microsecond, per operation. Safe to destroy once no
// thread uses the store.
//
// Why this shape: push_payload_data and get_payload_data run once per byte of
// every request and response, so they are the library's hottest code. A
// reader/writer lock plus two hash lookups per byte costs ~20x a plain vector
// append, and even a spin lock (one atomic exchange) ~6x. The owner-biased
// lock and a cached pointer to the buffer touched last bring a pushed byte to
// ~3x and a read byte to ~2x the append (bench/buffer). The cache is dropped by every operation that erases buffers;
// inserting other buffers never invalidates it because unordered_map keeps
// its elements in place.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "buffer/owner_biased_lock.h"
#include "buffer/pb_payload_map.h"

class buffer_manager {
 public:
  buffer_manager() = default;
  buffer_manager(const buffer_manager&) = delete;
  buffer_manager& operator=(const buffer_manager&) = delete;

  // The next free id of the type (0, 1, 2, ...; ids still holding a buffer
  // are skipped) with an empty buffer stored under it. `hint` is not used.
  std::uint32_t allocate(int type, unsigned int hint);

  // Appends one byte; creates the buffer when missing (the counter of the
  // type does not move).
  void push_payload_data(int type, std::uint32_t id, unsigned char byte);
  // Bytes in the buffer; a missing buffer is created and reads as 0.
  std::uint32_t get_payload_size(int type, std::uint32_t id);
  // The byte at `index`, or 0 for an index at or past the end.
  unsigned char get_payload_data(int type, std::uint32_t id, std::uint32_t index);

  // Appends the `count` bytes at `bytes`; creates the buffer when missing.
  void push_payload_block(int type, std::uint32_t id, const unsigned char* bytes,
                          std::uint32_t count);
  // Copies the bytes from `index` on, at most `capacity` of them, to `out`
  // and answers how many it copied: 0 at or past the end and for a missing
  // buffer, which is not created.
  std::uint32_t get_payload_block(int type, std::uint32_t id, std::uint32_t index,
                                  unsigned char* out, std::uint32_t capacity);

  std::vector<unsigned char> get_payload(int type, std::uint32_t id);
  // The bytes as a string of the same length; any byte value, 0 included.
  std::string get_payload_str(int type, std::uint32_t id);

  // Store a copy of the bytes under `id`, replacing any buffer there.
  void add_payload(int type, std::uint32_t id, const std::vector<unsigned char>& bytes);
  void add_payload(int type, std::uint32_t id, std::string bytes);
  // Stores `bytes` under `id` only when no buffer is stored there; returns
  // whether it stored.
  bool add_payload_if_absent(int type, std::uint32_t id, std::string bytes);
  // As above without a copy; `bytes` is left untouched when nothing is stored.
  bool add_payload_if_absent(int type, std::uint32_t id, std::vector<unsigned char>&& bytes);

  // Removes the buffer and hands its bytes over, or nothing if no buffer is
  // stored under `id`.
  std::optional<std::vector<unsigned char>> take_payload(int type, std::uint32_t id);

  // Removes the buffer; a missing one is no error.
  void remove_payload(int type, std::uint32_t id);
  // Whether a buffer is stored under `id`; never creates one.
  bool has_payload_item(int type, std::uint32_t id);
  // Number of buffers of the type.
  std::uint32_t size(int type);
  // Removes every buffer of the type; its id counter keeps its value.
  void clear(int type);
  // Clears every table.
  void release_all();

 private:
  using payload = pb_payload_map::payload;

  // Callers hold store_lock.
  pb_payload_map& table(int type) { return tables[type]; }
  bool is_last_touched(int type, std::uint32_t id) const {
    return last_touched != nullptr && last_touched_type == type && last_touched_id == id;
  }
  payload& lookup_or_insert(int type, std::uint32_t id) {
    if (is_last_touched(type, id)) return *last_touched;
    return lookup_or_insert_and_remember(type, id);
  }
  payload& lookup_or_insert_and_remember(int type, std::uint32_t id);
  // The buffer, or null when none is stored; never creates one.
  const payload* find(int type, std::uint32_t id) {
    if (is_last_touched(type, id)) return last_touched;
    return table(type).has_payload_item(id) ? &lookup_or_insert_and_remember(type, id) : nullptr;
  }
  void forget_last_touched() { last_touched = nullptr; }

  owner_biased_lock store_lock;
  // Guarded by store_lock.
  std::unordered_map<int, pb_payload_map> tables;
  // The buffer last found by lookup_or_insert, guarded by store_lock; null
  // when unknown. Points into `tables`, so it is dropped whenever a buffer
  // is erased.
  payload* last_touched = nullptr;
  int last_touched_type = 0;
  std::uint32_t last_touched_id = 0;
};
