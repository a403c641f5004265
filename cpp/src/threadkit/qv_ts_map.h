// A map from a 32-bit id to a value, for data that is read more than written.
//
// Thread safety: every member may be called from any thread at any time.
// Lookups share the lock, changes take it exclusively. Values go in and out
// by value; no reference to a stored value leaves the lock.
// Destruction: only when no thread is inside a member.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <utility>

#include <boost/thread/locks.hpp>
#include <boost/thread/shared_mutex.hpp>

template <typename T>
class qv_ts_map {
 public:
  qv_ts_map() = default;
  qv_ts_map(const qv_ts_map&) = delete;
  qv_ts_map& operator=(const qv_ts_map&) = delete;

  // Replaces any value stored under id.
  void add(std::uint32_t id, T value) {
    boost::unique_lock<boost::shared_mutex> lock(items_lock);
    items.insert_or_assign(id, std::move(value));
    stored.store(items.size(), std::memory_order_release);
  }

  // A copy of the value under id; a default-constructed T (and no change to
  // the map) if there is none.
  T get(std::uint32_t id) {
    boost::shared_lock<boost::shared_mutex> lock(items_lock);
    const auto found = items.find(id);
    return found == items.end() ? T{} : found->second;
  }

  // get followed by remove as one step, moving the value out instead of
  // copying it.
  T take(std::uint32_t id) {
    boost::unique_lock<boost::shared_mutex> lock(items_lock);
    const auto found = items.find(id);
    if (found == items.end()) return T{};
    T value = std::move(found->second);
    items.erase(found);
    stored.store(items.size(), std::memory_order_release);
    return value;
  }

  // An absent id is no error.
  void remove(std::uint32_t id) {
    boost::unique_lock<boost::shared_mutex> lock(items_lock);
    items.erase(id);
    stored.store(items.size(), std::memory_order_release);
  }

  bool contains(std::uint32_t id) {
    boost::shared_lock<boost::shared_mutex> lock(items_lock);
    return items.count(id) != 0;
  }

  // A lock-free snapshot, for callers that only need the lock when something
  // is stored.
  bool looks_empty() const { return stored.load(std::memory_order_acquire) == 0; }

  std::size_t size() {
    boost::shared_lock<boost::shared_mutex> lock(items_lock);
    return items.size();
  }

 private:
  std::unordered_map<std::uint32_t, T> items;
  boost::shared_mutex items_lock;
  // Mirror of items.size(), written under the exclusive lock.
  std::atomic<std::size_t> stored{0};
};
