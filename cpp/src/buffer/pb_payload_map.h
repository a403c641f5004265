// One table of byte buffers: the buffers of a single buffer type, by id, and
// the counter from which that type's ids are handed out.
//
// Every request allocates a buffer, fills it byte by byte and has it taken
// by the engine; every response is stored and later released. The table
// keeps a few of the hash nodes that erasing frees, with the byte storage of
// released buffers still in them, and stores new buffers in those: otherwise
// each request and response would cost a node allocation and free, and each
// request a vector regrown from empty by the byte pushes (seven allocations
// for 50 bytes).
//
// Thread safety: none. buffer_manager owns every table and calls it only
// while holding its store lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

class pb_payload_map {
 public:
  using payload = std::vector<unsigned char>;

  // Hands out the next id under which no buffer is stored and stores an
  // empty buffer there. Ids run 0, 1, 2, ... and wrap at 2^32; an id still
  // holding a buffer is skipped so that no stored buffer is ever replaced.
  std::uint32_t allocate();

  // The buffer under `id`; an id with no buffer first gets an empty one.
  // The reference stays valid until that buffer is erased: inserting other
  // buffers never moves it (unordered_map keeps its elements in place).
  payload& lookup_or_insert(std::uint32_t id) { return payloads[id]; }

  bool has_payload_item(std::uint32_t id) const { return payloads.count(id) != 0; }

  // Stores `bytes` under `id`, replacing any buffer there. The node of an
  // existing buffer is reused, so references to it stay valid.
  void store(std::uint32_t id, payload&& bytes) { payloads[id] = std::move(bytes); }

  // Stores `bytes` under `id` only when no buffer is there.
  bool insert_if_absent(std::uint32_t id, payload&& bytes);

  void remove_payload(std::uint32_t id);
  // Erases the buffer and hands its bytes over; nothing if there is none.
  std::optional<payload> take_payload(std::uint32_t id);
  std::uint32_t size() const { return static_cast<std::uint32_t>(payloads.size()); }
  // Erases every buffer; id_counter keeps its value.
  void clear() { payloads.clear(); }

 private:
  using table_type = std::unordered_map<std::uint32_t, payload>;
  // A released buffer's storage is kept up to this size.
  static constexpr std::size_t kKeptCapacity = 4096;
  static constexpr std::size_t kKeptNodes = 4;

  // Keeps an erased node, emptied, for a later buffer, when there is room.
  void keep_node(table_type::node_type node);
  // Stores an empty buffer under `id`, which holds none, in a kept node
  // when there is one.
  void insert_empty(std::uint32_t id);
  // The last kept node, taken out and keyed `id`; only while one is kept.
  table_type::node_type kept_node_for(std::uint32_t id);

  std::uint32_t id_counter = 0;
  table_type payloads;
  std::vector<table_type::node_type> kept_nodes;
};
