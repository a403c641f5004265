// A map from a 32-bit id to a value, for data that is read more than written.
//
// Thread safety: every member may be called from any thread at any time.
// Lookups share the lock, changes take it exclusively. Values go in and out
// by value; no reference to a stored value leaves the lock.
// Destruction: only when no thread is inside a member.
#pragma once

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
    return value;
  }

  // An absent id is no error.
  void remove(std::uint32_t id) {
    boost::unique_lock<boost::shared_mutex> lock(items_lock);
    items.erase(id);
  }

  std::size_t size() {
    boost::shared_lock<boost::shared_mutex> lock(items_lock);
    return items.size();
  }

 private:
  std::unordered_map<std::uint32_t, T> items;
  boost::shared_mutex items_lock;
};
