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
