// Carries requests from submitting threads to the one thread that serves
// them, and each response back to the thread that submitted the request.
//
// Who calls what:
//  - submitters (any number of threads): submit_and_get_completion,
//    submit_and_ack_completion, remove_completion_item, submit. Requests in
//    flight at the same time must have different ids: an id names one
//    completion slot and one completion event.
//  - the serving thread (one): get_item, then for each request
//    submit_completion_item followed by acknowledge_completion, both with the
//    request's id; the response must be stored before the id is acknowledged.
//  - shutdown: trigger_all releases every waiting submitter (with the response
//    stored for its id, or an empty one); clear unregisters every completion
//    event. Both are safe while other threads still use the channel: events
//    are shared with the threads that wait on or trigger them.
//  - before a new serving thread starts: discard_requests drops what an
//    earlier one left unserved.
//  - registered_event_count: any thread, for monitoring.
// Destruction: only when no thread is inside a member.
//
// Two ways through. The general one is a queue of requests, a map of
// responses and an event per id; it serves any number of submitters. A
// request and its response meet about ten cache lines that both threads
// write (locks, the map, the event), and on a virtual machine each costs a
// few hundred nanoseconds to move between CPUs, which made the hand-off
// slower than the Python work it carries.
//
// So submit_and_get_completion first tries the lane: room for one request and
// its response, owned in turn by the submitter and the serving thread through
// one state word (lane_state below), with nothing else shared. It is taken
// only when nothing is queued (so requests are still served in the order
// they were submitted) and nothing is registered or stored for the id (so an
// acknowledgement or a response that came before the request still counts).
// Any other submitter meanwhile takes the general way. A submitter released by
// trigger_all leaves the lane "orphaned": its request is still served, and
// whatever the serving thread then stores and acknowledges goes to the map
// and the events, exactly as on the general way.
//
// Requests and responses are moved through the channel, never copied.
#pragma once

#include <sched.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <limits>
#include <mutex>
#include <optional>
#include <utility>

#include "threadkit/park_gate.h"
#include "threadkit/pc_ts_queue.h"
#include "threadkit/qv_event_coordinator.h"
#include "threadkit/sleep_placement.h"
#include "threadkit/spin_then_block.h"

template <typename Request, typename Response>
class qv_invocation_channel {
 public:
  qv_invocation_channel() = default;
  qv_invocation_channel(const qv_invocation_channel&) = delete;
  qv_invocation_channel& operator=(const qv_invocation_channel&) = delete;

  // Submits request under id and blocks, without a time limit, until it is
  // answered (or released by trigger_all); returns the response stored for
  // id, or an empty Response if there is none.
  Response submit_and_get_completion(std::uint32_t id, Request request) {
    if (lane_open_for(id)) return exchange_through_lane(id, std::move(request));
    submit_and_ack_completion(id, std::move(request));
    Response response = completions.take(id);
    // Nobody else waits under id and its acknowledgement is already done, so
    // the event can go; a later request under id gets a fresh one. Without
    // this the registry would keep one event per id ever used.
    completion_events.remove(id);
    return response;
  }

  // Submits request under id, blocks until id is acknowledged and resets its
  // completion event. The response stays stored.
  void submit_and_ack_completion(std::uint32_t id, Request request) {
    submit(std::move(request));
    // Hold the event itself: a clear() at shutdown may unregister it while
    // this thread is still inside the wait.
    const auto completion = completion_events.get(id);
    completion->wait();
    completion->clear();
  }

  void remove_completion_item(std::uint32_t id) { completions.remove(id); }

  // Queues request without waiting for an answer.
  void submit(Request request) {
    requests.push(std::move(request));
    request_posted.wake_all();
  }

  void trigger_all() {
    release_generation.fetch_add(1, std::memory_order_seq_cst);
    lane_answered.wake_all();
    completion_events.trigger_all();
  }

  // Unregisters every completion event; queued requests and stored responses
  // stay, and so does a request in the lane.
  void clear() { completion_events.clear(); }

  // Drops every request that is not being served: the queued ones and one
  // left in the lane by a submitter that was released. Only while no thread
  // serves the channel, so that a new serving thread starts with nothing an
  // earlier run left behind (such as a shutdown request it never reached).
  void discard_requests() {
    while (requests.try_pop()) {
    }
    for (std::uint32_t orphaned : {lane_orphaned_posted, lane_orphaned_taken}) {
      lane_state.compare_exchange_strong(orphaned, lane_free, std::memory_order_acq_rel);
    }
    serving_lane = false;
    recent_quick_requests = 3;
    placement = sleep_placement{};
    last_join_at = never_joined;
  }

  // The oldest request; blocks, without a time limit, while there is none.
  //
  // How it waits adapts to how soon requests have followed the answers: it
  // polls while one of the last two came within the polling budget, and
  // otherwise goes to sleep at once, on the CPU of the submitter (see
  // sleep_placement), which then yields that CPU instead of polling from
  // another one. Polling through the gaps of a spaced-out testbench would
  // take a CPU that other simulations need, for nothing.
  Request get_item() {
    const auto wait_began = std::chrono::steady_clock::now();
    // The first poll counts from wait_began; a later one reads the clock.
    bool first_poll = true;
    for (;;) {
      if (auto request = take_lane_request()) {
        note_gap(lane_posted_at - nanoseconds_of(wait_began));
        join_submitter_cpu();
        return std::move(*request);
      }
      if (auto request = requests.try_pop()) return std::move(*request);
      const auto posted = [this] { return lane_holds_request() || !requests.looks_empty(); };
      if (recent_quick_requests != 0) {
        const auto poll_began = first_poll ? wait_began : std::chrono::steady_clock::now();
        first_poll = false;
        if (spin_until_peer_answers_from(poll_began, posted, submitter_cpu)) continue;
      }
      sleep_until_posted(posted);
    }
  }

  // Stores response under id, replacing any response stored there.
  void submit_completion_item(std::uint32_t id, Response response) {
    if (serving_lane && id == serving_lane_id) {
      std::lock_guard<std::mutex> lock(lane_answer_mutex);
      if (lane_state.load(std::memory_order_relaxed) == lane_taken) {
        lane_response = std::move(response);
        lane_response_stored = true;
        return;
      }
    }
    completions.add(id, std::move(response));
  }

  // Releases the submitter waiting under id, or lets its wait pass at once if
  // it has not begun to wait.
  void acknowledge_completion(std::uint32_t id) {
    if (serving_lane && id == serving_lane_id) {
      serving_lane = false;
      std::unique_lock<std::mutex> lock(lane_answer_mutex);
      if (lane_state.load(std::memory_order_relaxed) == lane_taken) {
        lane_state.store(lane_answered_state, std::memory_order_seq_cst);
        lock.unlock();
        lane_answered.wake_all();
        return;
      }
      // Orphaned: the submitter has gone, and the lane is free again.
      lane_state.store(lane_free, std::memory_order_release);
    }
    completion_events.trigger(id);
  }

  std::uint32_t registered_event_count() { return completion_events.size(); }

 private:
  // lane_state values. Moves: free -> filling (a submitter claims the lane)
  // -> posted -> taken (the serving thread) -> answered -> free (the
  // submitter, after moving the response out). Released by trigger_all, the
  // submitter turns posted into orphaned_posted and taken into
  // orphaned_taken; the serving thread takes an orphaned_posted request as
  // orphaned_taken and frees the lane when it acknowledges it.
  enum : std::uint32_t {
    lane_free,
    lane_filling,
    lane_posted,
    lane_taken,
    lane_answered_state,
    lane_orphaned_posted,
    lane_orphaned_taken,
  };

  static std::int64_t nanoseconds_of(std::chrono::steady_clock::time_point when) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch()).count();
  }

  // The serving thread: records whether a request came within the polling
  // budget of the start of the wait for it.
  void note_gap(std::int64_t gap_ns) {
    const bool quick = gap_ns < std::chrono::nanoseconds(spin_budget).count();
    recent_quick_requests = ((recent_quick_requests << 1) | (quick ? 1u : 0u)) & 3u;
  }

  // The serving thread: sleeps near the submitter until `posted` holds.
  // server_cpu tells the submitter where the request will be served, so
  // that it yields its CPU rather than polls.
  template <typename Posted>
  void sleep_until_posted(const Posted& posted) {
    const int near = submitter_cpu.load(std::memory_order_relaxed);
    if (placement.move_near(near)) server_cpu.store(near, std::memory_order_relaxed);
    request_posted.park_until(posted);
    placement.release();
  }

  // The serving thread, with a lane request taken: moves to the submitter's
  // CPU when the two run apart. Apart, each polls on its own CPU while the
  // other works, so a busy exchange keeps two CPUs busy for the work of one;
  // on one CPU each yields it to the other, and on the VMs measured the
  // hand-off is quicker that way too (a context switch costs less than the
  // cache lines of a request and its response moving between CPUs). The
  // scheduler may later part them again; they meet again at the next
  // request after join_interval, no sooner, since a move is two system
  // calls and a migration.
  void join_submitter_cpu() {
    const int near = submitter_cpu.load(std::memory_order_relaxed);
    if (near < 0 || near == server_cpu.load(std::memory_order_relaxed)) return;
    if (lane_posted_at - last_join_at < std::chrono::nanoseconds(join_interval).count()) return;
    last_join_at = lane_posted_at;
    if (placement.move_near(near)) server_cpu.store(near, std::memory_order_relaxed);
    placement.release();
  }

  bool lane_open_for(std::uint32_t id) {
    if (!requests.looks_empty()) return false;
    if (!completion_events.looks_empty() && completion_events.has_item(id)) return false;
    if (!completions.looks_empty() && completions.contains(id)) return false;
    std::uint32_t expected = lane_free;
    return lane_state.compare_exchange_strong(expected, lane_filling, std::memory_order_acquire);
  }

  bool lane_holds_request() const {
    const std::uint32_t state = lane_state.load(std::memory_order_seq_cst);
    return state == lane_posted || state == lane_orphaned_posted;
  }

  Response exchange_through_lane(std::uint32_t id, Request request) {
    lane_request = std::move(request);
    lane_id = id;
    const auto posted_at = std::chrono::steady_clock::now();
    lane_posted_at = nanoseconds_of(posted_at);
    submitter_cpu.store(sched_getcpu(), std::memory_order_relaxed);
    const std::uint64_t generation = release_generation.load(std::memory_order_seq_cst);
    lane_state.store(lane_posted, std::memory_order_seq_cst);
    request_posted.wake_all();

    const auto answered_or_released = [this, generation] {
      return lane_state.load(std::memory_order_seq_cst) == lane_answered_state ||
             release_generation.load(std::memory_order_seq_cst) != generation;
    };
    if (!spin_until_peer_answers_from(posted_at, answered_or_released, server_cpu)) {
      lane_answered.park_until(answered_or_released);
    }
    if (lane_state.load(std::memory_order_acquire) == lane_answered_state) return take_lane_answer();
    return leave_lane_released(id);
  }

  // The submitter, once the lane is answered: nobody else touches the lane
  // until it is free again.
  Response take_lane_answer() {
    Response answer = take_lane_response();
    lane_state.store(lane_free, std::memory_order_release);
    return answer;
  }

  // The submitter, released by trigger_all before its answer came.
  Response leave_lane_released(std::uint32_t id) {
    std::lock_guard<std::mutex> lock(lane_answer_mutex);
    for (;;) {
      std::uint32_t state = lane_state.load(std::memory_order_acquire);
      if (state == lane_answered_state) return take_lane_answer();
      if (state == lane_posted) {
        // The serving thread may take the request meanwhile; then look again.
        if (lane_state.compare_exchange_strong(state, lane_orphaned_posted, std::memory_order_acq_rel)) {
          return completions.take(id);
        }
        continue;
      }
      // Taken: the serving thread changes the state from here only under
      // lane_answer_mutex.
      lane_state.store(lane_orphaned_taken, std::memory_order_release);
      if (!lane_response_stored) return completions.take(id);
      return take_lane_response();
    }
  }

  // Leaves the lane's response slot empty. A swap rather than a move and a
  // reset: for message types that is one exchange of fields instead of two.
  Response take_lane_response() {
    Response taken{};
    using std::swap;
    swap(taken, lane_response);
    lane_response_stored = false;
    return taken;
  }

  // The serving thread: the lane's request, if one is posted there.
  std::optional<Request> take_lane_request() {
    std::uint32_t state = lane_state.load(std::memory_order_acquire);
    while (state == lane_posted || state == lane_orphaned_posted) {
      const std::uint32_t taken = state == lane_posted ? lane_taken : lane_orphaned_taken;
      if (lane_state.compare_exchange_weak(state, taken, std::memory_order_acq_rel)) {
        server_cpu.store(sched_getcpu(), std::memory_order_relaxed);
        serving_lane = true;
        serving_lane_id = lane_id;
        return std::optional<Request>(std::move(lane_request));
      }
    }
    return std::nullopt;
  }

  qv_event_coordinator completion_events;
  qv_ts_queue<Request> requests;
  qv_ts_map<Response> completions;
  park_gate request_posted;
  park_gate lane_answered;

  // Written by both sides once per request: kept on one cache line.
  alignas(64) std::atomic<std::uint32_t> lane_state{lane_free};
  std::uint32_t lane_id = 0;          // written while filling, read once taken
  std::int64_t lane_posted_at = 0;    // the same; steady clock, nanoseconds
  // Where each side last ran (-1: unknown), so that the other side knows
  // whether spinning can pay.
  std::atomic<int> submitter_cpu{-1};
  std::atomic<int> server_cpu{-1};

  alignas(64) std::atomic<std::uint64_t> release_generation{0};

  // The serving thread's own record of the lane request it is serving.
  alignas(64) bool serving_lane = false;
  std::uint32_t serving_lane_id = 0;
  // Whether each of the last two lane requests came within the polling
  // budget (bit 0: the last one). Polls before the first request.
  std::uint32_t recent_quick_requests = 3;
  sleep_placement placement;
  // When join_submitter_cpu last tried (steady clock, nanoseconds); so long
  // ago at first that the first try is never held back.
  static constexpr std::int64_t never_joined = std::numeric_limits<std::int64_t>::min() / 2;
  std::int64_t last_join_at = never_joined;
  static constexpr std::chrono::milliseconds join_interval{1};
  // Orders the serving thread's answer against a submitter leaving the lane
  // released; the submitter takes it only then, so on the usual path it
  // stays in the serving thread's cache.
  std::mutex lane_answer_mutex;

  alignas(64) Request lane_request{};
  alignas(64) Response lane_response{};
  bool lane_response_stored = false;  // guarded by lane_answer_mutex until answered
};
