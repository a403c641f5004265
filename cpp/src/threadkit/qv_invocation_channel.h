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
//  - registered_event_count: any thread, for monitoring.
// Destruction: only when no thread is inside a member.
//
// Requests and responses are moved through the channel, never copied.
#pragma once

#include <cstdint>
#include <utility>

#include "threadkit/pc_ts_queue.h"
#include "threadkit/qv_event_coordinator.h"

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
    requests.push(std::move(request));
    // Hold the event itself: a clear() at shutdown may unregister it while
    // this thread is still inside the wait.
    const auto completion = completion_events.get(id);
    completion->wait();
    completion->clear();
  }

  void remove_completion_item(std::uint32_t id) { completions.remove(id); }

  // Queues request without waiting for an answer.
  void submit(Request request) { requests.push(std::move(request)); }

  void trigger_all() { completion_events.trigger_all(); }

  // Unregisters every completion event; queued requests and stored responses
  // stay.
  void clear() { completion_events.clear(); }

  // The oldest queued request; blocks, without a time limit, while there is
  // none.
  Request get_item() { return requests.pop(); }

  // Stores response under id, replacing any response stored there.
  void submit_completion_item(std::uint32_t id, Response response) {
    completions.add(id, std::move(response));
  }

  // Releases the submitter waiting under id, or lets its wait pass at once if
  // it has not begun to wait.
  void acknowledge_completion(std::uint32_t id) { completion_events.trigger(id); }

  std::uint32_t registered_event_count() { return completion_events.size(); }

 private:
  qv_event_coordinator completion_events;
  qv_ts_queue<Request> requests;
  qv_ts_map<Response> completions;
};
