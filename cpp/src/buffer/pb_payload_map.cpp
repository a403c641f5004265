#include "buffer/pb_payload_map.h"

#include <utility>

std::uint32_t pb_payload_map::allocate() {
  // Terminates: the table cannot hold all 2^32 ids in memory.
  while (!payloads.try_emplace(id_counter).second) {
    ++id_counter;
  }
  return id_counter++;
}

bool pb_payload_map::insert_if_absent(std::uint32_t id, payload&& bytes) {
  return payloads.try_emplace(id, std::move(bytes)).second;
}

std::optional<pb_payload_map::payload> pb_payload_map::take_payload(std::uint32_t id) {
  const auto found = payloads.find(id);
  if (found == payloads.end()) return std::nullopt;
  std::optional<payload> bytes(std::move(found->second));
  payloads.erase(found);
  return bytes;
}
