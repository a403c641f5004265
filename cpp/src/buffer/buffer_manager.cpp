/*
 * Implements each store operation by taking store_lock for the whole body, picking the type's
 * table (created on first use) and acting on it. The per-byte and block paths take the lock with
 * claim_ownership and go through the cached last-touched pointer. The whole-buffer operations lock
 * plainly. Every operation that erases buffers drops the cache before erasing, since the cache
 * points into the tables.
 */
#include "buffer/buffer_manager.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

// Copies every byte, NULs included, so the vector has the string's length.
std::vector<unsigned char> to_bytes(const std::string& text) {
  return std::vector<unsigned char>(text.begin(), text.end());
}

}  // namespace

// Both hash lookups are paid here once; later calls for the same type and id return the cached
// reference directly.
buffer_manager::payload& buffer_manager::lookup_or_insert_and_remember(int type,
                                                                       std::uint32_t id) {
  payload& found = table(type).lookup_or_insert(id);
  last_touched = &found;
  last_touched_type = type;
  last_touched_id = id;
  return found;
}

// Does not touch the cache, so the new buffer is cached only once a byte operation reaches it.
std::uint32_t buffer_manager::allocate(int type, unsigned int /*hint*/) {
  owner_biased_lock::guard hold(store_lock);
  return table(type).allocate();
}

void buffer_manager::push_payload_data(int type, std::uint32_t id, unsigned char byte) {
  owner_biased_lock::guard hold(store_lock, owner_biased_lock::claim_ownership);
  lookup_or_insert(type, id).push_back(byte);
}

std::uint32_t buffer_manager::get_payload_size(int type, std::uint32_t id) {
  owner_biased_lock::guard hold(store_lock, owner_biased_lock::claim_ownership);
  return static_cast<std::uint32_t>(lookup_or_insert(type, id).size());
}

unsigned char buffer_manager::get_payload_data(int type, std::uint32_t id, std::uint32_t index) {
  owner_biased_lock::guard hold(store_lock, owner_biased_lock::claim_ownership);
  const payload& bytes = lookup_or_insert(type, id);
  // An index past the end and a stored zero byte both read as 0; only the size tells them apart.
  return index < bytes.size() ? bytes[index] : 0;
}

void buffer_manager::push_payload_block(int type, std::uint32_t id, const unsigned char* bytes,
                                        std::uint32_t count) {
  owner_biased_lock::guard hold(store_lock, owner_biased_lock::claim_ownership);
  // A count of 0 appends nothing but still leaves an empty buffer behind when none existed.
  payload& stored = lookup_or_insert(type, id);
  stored.insert(stored.end(), bytes, bytes + count);
}

std::uint32_t buffer_manager::get_payload_block(int type, std::uint32_t id, std::uint32_t index,
                                                unsigned char* out, std::uint32_t capacity) {
  owner_biased_lock::guard hold(store_lock, owner_biased_lock::claim_ownership);
  // Uses find, not lookup_or_insert, so reading a missing buffer creates nothing. Example: with 10
  // bytes stored, index 8 and capacity 4096, 2 bytes are copied.
  const payload* bytes = find(type, id);
  // Checking index >= size first also keeps the subtraction below from wrapping.
  if (bytes == nullptr || index >= bytes->size()) return 0;
  const std::uint32_t count =
      static_cast<std::uint32_t>(std::min<std::size_t>(capacity, bytes->size() - index));
  std::memcpy(out, bytes->data() + index, count);
  return count;
}

std::vector<unsigned char> buffer_manager::get_payload(int type, std::uint32_t id) {
  owner_biased_lock::guard hold(store_lock);
  // Returns a copy and, like the byte reads, creates a missing buffer empty.
  return lookup_or_insert(type, id);
}

std::string buffer_manager::get_payload_str(int type, std::uint32_t id) {
  owner_biased_lock::guard hold(store_lock);
  const payload& bytes = lookup_or_insert(type, id);
  return std::string(bytes.begin(), bytes.end());
}

void buffer_manager::add_payload(int type, std::uint32_t id,
                                 const std::vector<unsigned char>& bytes) {
  // The copy is built before the lock is taken, so the allocation is never done under the lock.
  payload copy(bytes);
  owner_biased_lock::guard hold(store_lock);
  table(type).store(id, std::move(copy));
}

void buffer_manager::add_payload(int type, std::uint32_t id, std::string bytes) {
  // Copied before locking, so the locked section is only the move.
  payload copy = to_bytes(bytes);
  owner_biased_lock::guard hold(store_lock);
  table(type).store(id, std::move(copy));
}

bool buffer_manager::add_payload_if_absent(int type, std::uint32_t id, std::string bytes) {
  // Converts to a vector first; when a buffer is already stored, that copy is dropped unused.
  return add_payload_if_absent(type, id, to_bytes(bytes));
}

bool buffer_manager::add_payload_if_absent(int type, std::uint32_t id,
                                           std::vector<unsigned char>&& bytes) {
  owner_biased_lock::guard hold(store_lock);
  return table(type).insert_if_absent(id, std::move(bytes));
}

std::optional<std::vector<unsigned char>> buffer_manager::take_payload(int type, std::uint32_t id) {
  owner_biased_lock::guard hold(store_lock);
  // Drops the cache first, because it may point at the buffer about to be erased.
  forget_last_touched();
  return table(type).take_payload(id);
}

void buffer_manager::remove_payload(int type, std::uint32_t id) {
  owner_biased_lock::guard hold(store_lock);
  forget_last_touched();
  table(type).remove_payload(id);
}

bool buffer_manager::has_payload_item(int type, std::uint32_t id) {
  owner_biased_lock::guard hold(store_lock);
  return table(type).has_payload_item(id);
}

std::uint32_t buffer_manager::size(int type) {
  owner_biased_lock::guard hold(store_lock);
  return table(type).size();
}

void buffer_manager::clear(int type) {
  owner_biased_lock::guard hold(store_lock);
  forget_last_touched();
  table(type).clear();
}

void buffer_manager::release_all() {
  owner_biased_lock::guard hold(store_lock);
  forget_last_touched();
  // Tables stay in the map and are only emptied, so a later table(type) finds the same, now empty,
  // table.
  for (auto& entry : tables) {
    entry.second.clear();
  }
}
