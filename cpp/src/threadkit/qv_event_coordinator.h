// A registry of events by 32-bit id that creates the event of an id on first
// use, so that whichever of a waiter and a trigger comes first, both meet at
// the same event.
//
// Thread safety: every member may be called from any thread at any time,
// except has_item_no_lock, which needs the caller to hold events_lock (only
// members of this class can). Lookups share events_lock, registering and
// unregistering take it exclusively; no wait happens while it is held.
// Lock order: events_lock, then an event's own mutex, never the reverse.
// Events are owned jointly by the registry and whoever got them from get:
// remove and clear() only unregister, and an event lives on until the last
// thread waiting on or triggering it lets go. A later use of the id then
// creates a fresh event.
// Destruction: only when no thread is inside a member; events still held
// elsewhere outlive the coordinator.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>

#include <boost/thread/locks.hpp>
#include <boost/thread/shared_mutex.hpp>

#include "threadkit/qv_event.h"

class qv_event_coordinator {
 public:
  qv_event_coordinator() = default;
  qv_event_coordinator(const qv_event_coordinator&) = delete;
  qv_event_coordinator& operator=(const qv_event_coordinator&) = delete;

  // The event registered under id, registering a new untriggered one if there
  // is none.
  std::shared_ptr<qv_event> add(std::uint32_t id) {
    boost::unique_lock<boost::shared_mutex> lock(events_lock);
    auto& slot = events[id];
    if (!slot) slot = std::make_shared<qv_event>();
    registered.store(events.size(), std::memory_order_release);
    return slot;
  }

  // As add, but only takes the exclusive lock when it has to register. Two
  // threads asking for the same new id get the same event: add re-checks
  // under the exclusive lock.
  std::shared_ptr<qv_event> get(std::uint32_t id) {
    {
      boost::shared_lock<boost::shared_mutex> lock(events_lock);
      const auto found = events.find(id);
      if (found != events.end()) return found->second;
    }
    return add(id);
  }

  // Unregisters id, if registered.
  void remove(std::uint32_t id) {
    boost::unique_lock<boost::shared_mutex> lock(events_lock);
    events.erase(id);
    registered.store(events.size(), std::memory_order_release);
  }

  // Blocks until the event of id is set, registering it if needed. The
  // registry lock is released before the wait.
  void wait(std::uint32_t id) { get(id)->wait(); }

  // Sets the event of id, registering it (already set) if nobody waits yet.
  void trigger(std::uint32_t id) { get(id)->trigger(); }

  // Resets the event of id; never registers one.
  void clear(std::uint32_t id) {
    std::shared_ptr<qv_event> event;
    {
      boost::shared_lock<boost::shared_mutex> lock(events_lock);
      const auto found = events.find(id);
      if (found == events.end()) return;
      event = found->second;
    }
    event->clear();
  }

  bool has_item(std::uint32_t id) {
    boost::shared_lock<boost::shared_mutex> lock(events_lock);
    return has_item_no_lock(id);
  }

  bool has_item_no_lock(std::uint32_t id) const { return events.count(id) != 0; }

  // A lock-free snapshot, for callers that only need the lock when some
  // event is registered.
  bool looks_empty() const { return registered.load(std::memory_order_acquire) == 0; }

  std::uint32_t size() {
    boost::shared_lock<boost::shared_mutex> lock(events_lock);
    return static_cast<std::uint32_t>(events.size());
  }

  // Unregisters every event.
  void clear() {
    boost::unique_lock<boost::shared_mutex> lock(events_lock);
    events.clear();
    registered.store(0, std::memory_order_release);
  }

  // Sets every registered event. The shared lock is taken once for the whole
  // walk: taking it again per event could deadlock behind a queued writer.
  void trigger_all() {
    boost::shared_lock<boost::shared_mutex> lock(events_lock);
    for (const auto& entry : events) entry.second->trigger();
  }

 private:
  std::unordered_map<std::uint32_t, std::shared_ptr<qv_event>> events;
  boost::shared_mutex events_lock;
  // Mirror of events.size(), written under the exclusive lock.
  std::atomic<std::size_t> registered{0};
};
