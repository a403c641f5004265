/*
 * Recycles the hash nodes of erased buffers: remove_payload and take_payload pass extracted nodes
 * to keep_node, and allocate and insert_if_absent reuse them through kept_node_for before a fresh
 * node is allocated.
 */
#include "buffer/pb_payload_map.h"

#include <utility>

std::uint32_t pb_payload_map::allocate() {
  // Terminates: the table cannot hold all 2^32 ids in memory.
  while (payloads.count(id_counter) != 0) {
    ++id_counter;
  }
  insert_empty(id_counter);
  // Returns the filled id and advances the counter, so the next search starts one past it.
  return id_counter++;
}

bool pb_payload_map::insert_if_absent(std::uint32_t id, payload&& bytes) {
  if (payloads.count(id) != 0) return false;
  if (kept_nodes.empty()) return payloads.try_emplace(id, std::move(bytes)).second;
  table_type::node_type node = kept_node_for(id);
  node.mapped() = std::move(bytes);
  payloads.insert(std::move(node));
  return true;
}

// Extracting an absent id yields an empty node, which keep_node ignores.
void pb_payload_map::remove_payload(std::uint32_t id) { keep_node(payloads.extract(id)); }

std::optional<pb_payload_map::payload> pb_payload_map::take_payload(std::uint32_t id) {
  table_type::node_type node = payloads.extract(id);
  if (node.empty()) return std::nullopt;
  std::optional<payload> bytes(std::move(node.mapped()));
  keep_node(std::move(node));
  return bytes;
}

void pb_payload_map::keep_node(table_type::node_type node) {
  if (node.empty() || kept_nodes.size() >= kKeptNodes) return;
  payload& bytes = node.mapped();
  // Storage over 4096 bytes is freed by swapping with an empty vector; smaller storage is cleared
  // but keeps its capacity for the next byte pushes.
  if (bytes.capacity() > kKeptCapacity) {
    payload().swap(bytes);
  } else {
    bytes.clear();
  }
  kept_nodes.push_back(std::move(node));
}

void pb_payload_map::insert_empty(std::uint32_t id) {
  if (kept_nodes.empty()) {
    payloads.try_emplace(id);
    return;
  }
  payloads.insert(kept_node_for(id));
}

pb_payload_map::table_type::node_type pb_payload_map::kept_node_for(std::uint32_t id) {
  table_type::node_type node = std::move(kept_nodes.back());
  kept_nodes.pop_back();
  // An extracted node's key can be rewritten, so one erased under any id serves another.
  node.key() = id;
  return node;
}
