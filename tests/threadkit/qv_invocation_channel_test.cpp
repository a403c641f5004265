#include "threadkit/qv_invocation_channel.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <sched.h>

#include <gtest/gtest.h>

#include "blocking_probe.h"
#include "thread_cpus.h"

namespace {

// The engine's requests carry their own id; so do these.
struct tagged_request {
  std::uint32_t id = 0;
  std::string text;
};
using test_channel = qv_invocation_channel<tagged_request, std::string>;

// What the request thread does for one request, with "!" as the work.
void answer(test_channel& channel, const tagged_request& request) {
  channel.submit_completion_item(request.id, request.text + "!");
  channel.acknowledge_completion(request.id);
}

// A request thread that answers everything until it pops a request with id 0,
// the way a shutdown request ends the engine's loop.
class echo_server {
 public:
  explicit echo_server(test_channel& channel)
      : channel(channel), thread([this] {
          for (auto request = this->channel.get_item(); request.id != 0;
               request = this->channel.get_item()) {
            answer(this->channel, request);
          }
        }) {}
  ~echo_server() {
    channel.submit({0, "stop"});
    thread.join();
  }

 private:
  test_channel& channel;
  std::thread thread;
};

// Runs `submitters` threads that each send `per_submitter` requests, under
// ids no other thread uses, and waits for them; every answer goes to
// on_answer(submitter, request text, answer) on the submitting thread.
template <typename OnAnswer>
void submit_from_threads(test_channel& channel, std::uint32_t submitters,
                         std::uint32_t per_submitter, const OnAnswer& on_answer) {
  std::vector<std::thread> threads;
  for (std::uint32_t s = 0; s < submitters; ++s) {
    threads.emplace_back([&, s] {
      for (std::uint32_t i = 0; i < per_submitter; ++i) {
        const std::uint32_t id = 1 + i * submitters + s;
        const std::string text = std::to_string(id);
        on_answer(s, text, channel.submit_and_get_completion(id, {id, text}));
      }
    });
  }
  for (auto& thread : threads) thread.join();
}

TEST(QvInvocationChannel, ResponseStoredBeforeTheWaitIsReturnedAtOnce) {
  test_channel channel;
  channel.submit_completion_item(4, "early");
  channel.acknowledge_completion(4);

  auto response = run_in_background([&] { return channel.submit_and_get_completion(4, {4, "q"}); });
  ASSERT_TRUE(returns_soon(response));
  EXPECT_EQ(response.get(), "early");
  EXPECT_EQ(channel.get_item().text, "q") << "the request is queued all the same";
  EXPECT_EQ(channel.registered_event_count(), 0u);
}

// Stored without an acknowledgement, the response waits for one, and is what
// the submitter then gets.
TEST(QvInvocationChannel, ResponseStoredBeforeTheRequestIsReturnedOnAcknowledgement) {
  test_channel channel;
  channel.submit_completion_item(4, "early");
  auto response = run_in_background([&] { return channel.submit_and_get_completion(4, {4, "q"}); });
  EXPECT_EQ(channel.get_item().text, "q");
  EXPECT_TRUE(still_blocked(response));
  channel.acknowledge_completion(4);
  ASSERT_TRUE(returns_soon(response));
  EXPECT_EQ(response.get(), "early");
}

// The second request under an id waits for its own answer, not the first's.
TEST(QvInvocationChannel, SameIdTwiceWaitsForEachAnswer) {
  test_channel channel;
  for (const char* text : {"a", "b"}) {
    SCOPED_TRACE(text);
    auto response = run_in_background([&] { return channel.submit_and_get_completion(9, {9, text}); });
    const auto request = channel.get_item();
    EXPECT_TRUE(still_blocked(response));
    answer(channel, request);
    ASSERT_TRUE(returns_soon(response));
    EXPECT_EQ(response.get(), std::string(text) + "!");
  }
}

TEST(QvInvocationChannel, EachSubmitterIsWokenByItsOwnAcknowledgement) {
  const std::vector<std::vector<std::uint32_t>> answer_orders = {{1, 2}, {2, 1}};
  for (const auto& order : answer_orders) {
    SCOPED_TRACE(testing::Message() << "answering " << order[0] << " first");
    test_channel channel;
    auto by_id = [&](std::uint32_t id) {
      return run_in_background(
          [&channel, id] { return channel.submit_and_get_completion(id, {id, std::to_string(id)}); });
    };
    std::future<std::string> submitters[] = {by_id(1), by_id(2)};
    auto first_popped = channel.get_item();
    auto second_popped = channel.get_item();
    const tagged_request popped[] = {first_popped, second_popped};
    auto request_of = [&](std::uint32_t id) { return popped[0].id == id ? popped[0] : popped[1]; };

    answer(channel, request_of(order[0]));
    auto& answered = submitters[order[0] - 1];
    auto& waiting = submitters[order[1] - 1];
    ASSERT_TRUE(returns_soon(answered));
    EXPECT_EQ(answered.get(), std::to_string(order[0]) + "!");
    EXPECT_TRUE(still_blocked(waiting));

    answer(channel, request_of(order[1]));
    ASSERT_TRUE(returns_soon(waiting));
    EXPECT_EQ(waiting.get(), std::to_string(order[1]) + "!");
  }
}

// trigger_all releases a submitter whose request is still being served. It
// returns whatever is stored for its id by then, and takes it: a later round
// under the same id that is acknowledged without a response finds nothing.
TEST(QvInvocationChannel, TriggerAllReleasesAWaiterAndLeavesNothingUnderItsId) {
  struct release_case {
    const char* stored;  // response stored before the release, or null
    const char* returned;
  };
  const release_case cases[] = {{nullptr, ""}, {"late", "late"}};
  for (const auto& each : cases) {
    SCOPED_TRACE(each.returned);
    test_channel channel;
    auto released = run_in_background([&] { return channel.submit_and_get_completion(5, {5, "q"}); });
    channel.get_item();
    if (each.stored != nullptr) channel.submit_completion_item(5, each.stored);
    EXPECT_TRUE(still_blocked(released));

    channel.trigger_all();
    ASSERT_TRUE(returns_soon(released));
    EXPECT_EQ(released.get(), each.returned);
    EXPECT_EQ(channel.registered_event_count(), 0u);

    auto later = run_in_background([&] { return channel.submit_and_get_completion(5, {5, "again"}); });
    channel.get_item();
    channel.acknowledge_completion(5);
    ASSERT_TRUE(returns_soon(later));
    EXPECT_EQ(later.get(), "");
  }
}

// clear() drops the event of an id even if it is set, so a new wait under the
// id does not pass on an acknowledgement meant for someone else.
TEST(QvInvocationChannel, AfterClearANewWaitBlocksUntilAcknowledged) {
  test_channel channel;
  channel.acknowledge_completion(3);
  ASSERT_EQ(channel.registered_event_count(), 1u);
  channel.clear();
  EXPECT_EQ(channel.registered_event_count(), 0u);

  auto response = run_in_background([&] { return channel.submit_and_get_completion(3, {3, "q"}); });
  const auto request = channel.get_item();
  EXPECT_TRUE(still_blocked(response));
  answer(channel, request);
  ASSERT_TRUE(returns_soon(response));
  EXPECT_EQ(response.get(), "q!");
}

// Tens of thousands of requests, each under an id of its own, from two
// submitters at once: every submitter gets its own answer, and the events do
// not pile up (each id's event goes once its response is taken).
TEST(QvInvocationChannel, EventCountStaysBoundedOverManyDistinctIds) {
  constexpr std::uint32_t submitters = 2;
  constexpr std::uint32_t requests_per_submitter = 15000;
  test_channel channel;
  std::vector<std::uint32_t> wrong_answers(submitters, 0);
  std::vector<std::uint32_t> most_events_seen(submitters, 0);
  {
    echo_server server(channel);
    submit_from_threads(channel, submitters, requests_per_submitter,
                        [&](std::uint32_t s, const std::string& text, const std::string& got) {
                          if (got != text + "!") ++wrong_answers[s];
                          most_events_seen[s] =
                              std::max(most_events_seen[s], channel.registered_event_count());
                        });
  }
  for (std::uint32_t s = 0; s < submitters; ++s) {
    SCOPED_TRACE(testing::Message() << "submitter " << s);
    EXPECT_EQ(wrong_answers[s], 0u);
    // At most the other submitter's request is in flight.
    EXPECT_LE(most_events_seen[s], submitters - 1);
  }
  EXPECT_EQ(channel.registered_event_count(), 0u);
}

// A request that waits for its answer never overtakes one queued before it
// without waiting, whichever way through the channel each takes.
TEST(QvInvocationChannel, ServesRequestsInTheOrderSubmitted) {
  test_channel channel;
  channel.submit({1, "queued first"});
  auto response = run_in_background([&] { return channel.submit_and_get_completion(2, {2, "then this"}); });
  ASSERT_TRUE(still_blocked(response));
  EXPECT_EQ(channel.get_item().text, "queued first");
  const auto second = channel.get_item();
  EXPECT_EQ(second.text, "then this");
  answer(channel, second);
  ASSERT_TRUE(returns_soon(response));
  EXPECT_EQ(response.get(), "then this!");
}

// A submitter released before its request was taken leaves the request to
// be served all the same; its late answer goes where answers nobody collects
// go, and the next submitter gets its own answer, not that one.
TEST(QvInvocationChannel, RequestOfAReleasedSubmitterIsStillServed) {
  test_channel channel;
  auto released = run_in_background([&] { return channel.submit_and_get_completion(6, {6, "first"}); });
  ASSERT_TRUE(still_blocked(released));
  channel.trigger_all();
  ASSERT_TRUE(returns_soon(released));
  EXPECT_EQ(released.get(), "");

  const auto late = channel.get_item();
  EXPECT_EQ(late.text, "first");
  auto next = run_in_background([&] { return channel.submit_and_get_completion(7, {7, "second"}); });
  answer(channel, late);
  const auto request = channel.get_item();
  EXPECT_EQ(request.text, "second");
  answer(channel, request);
  ASSERT_TRUE(returns_soon(next));
  EXPECT_EQ(next.get(), "second!");
  channel.clear();
  auto again = run_in_background([&] { return channel.submit_and_get_completion(8, {8, "third"}); });
  answer(channel, channel.get_item());
  ASSERT_TRUE(returns_soon(again));
  EXPECT_EQ(again.get(), "third!");
}

// What a run leaves unserved (a released submitter's request in the lane, a
// queued request) is gone after discard_requests: the next server sees only
// what comes after.
TEST(QvInvocationChannel, DiscardedRequestsNeverReachTheNextServer) {
  test_channel channel;
  auto released = run_in_background([&] { return channel.submit_and_get_completion(2, {2, "orphan"}); });
  ASSERT_TRUE(still_blocked(released));
  channel.trigger_all();
  ASSERT_TRUE(returns_soon(released));
  channel.submit({1, "stale"});

  channel.discard_requests();
  auto fresh = run_in_background([&] { return channel.submit_and_get_completion(3, {3, "fresh"}); });
  const auto request = channel.get_item();
  EXPECT_EQ(request.text, "fresh");
  answer(channel, request);
  ASSERT_TRUE(returns_soon(fresh));
  EXPECT_EQ(fresh.get(), "fresh!");
}

// Releases at arbitrary moments while two submitters keep a server busy:
// every submitter gets its own answer or, when released first, an empty one
// (never another request's), and once the releases stop everything is
// answered again. Meant for the thread sanitizer as much as for the asserts.
TEST(QvInvocationChannel, ReleasesAtAnyMomentNeverMixUpAnswers) {
  constexpr std::uint32_t submitters = 2;
  constexpr std::uint32_t requests_per_submitter = 4000;
  test_channel channel;
  std::vector<std::uint32_t> wrong_answers(submitters, 0);
  std::vector<std::uint32_t> empty_answers(submitters, 0);
  std::atomic<bool> releasing{true};
  {
    echo_server server(channel);
    std::thread releaser([&] {
      while (releasing.load()) {
        channel.trigger_all();
        std::this_thread::sleep_for(std::chrono::microseconds(50));
      }
    });
    submit_from_threads(channel, submitters, requests_per_submitter,
                        [&](std::uint32_t s, const std::string& text, const std::string& got) {
                          if (got.empty()) {
                            ++empty_answers[s];
                          } else if (got != text + "!") {
                            ++wrong_answers[s];
                          }
                        });
    releasing = false;
    releaser.join();

    channel.clear();
    for (std::uint32_t id : {1000001u, 1000002u}) {
      const std::string text = std::to_string(id);
      auto response = run_in_background([&] { return channel.submit_and_get_completion(id, {id, text}); });
      ASSERT_TRUE(returns_soon(response));
      EXPECT_EQ(response.get(), text + "!");
    }
  }
  for (std::uint32_t s = 0; s < submitters; ++s) {
    SCOPED_TRACE(testing::Message() << "submitter " << s);
    EXPECT_EQ(wrong_answers[s], 0u);
    EXPECT_LT(empty_answers[s], requests_per_submitter) << "the releases left no request answered";
  }
}

// Requests and responses are moved along, never copied: a move-only type
// makes any copy a compile error.
TEST(QvInvocationChannel, CarriesMoveOnlyRequestsAndResponses) {
  qv_invocation_channel<std::unique_ptr<int>, std::unique_ptr<int>> channel;
  std::thread server([&] {
    auto request = channel.get_item();
    channel.submit_completion_item(1, std::make_unique<int>(*request + 1));
    channel.acknowledge_completion(1);
  });
  auto response = channel.submit_and_get_completion(1, std::make_unique<int>(41));
  server.join();
  ASSERT_NE(response, nullptr);
  EXPECT_EQ(*response, 42);
}

// Apart, both threads of a busy exchange poll, each on its own CPU. The
// serving thread, moved away from the submitter while requests keep coming
// back to back, is back on the submitter's CPU within a few requests, and
// may still use every CPU it could before. (Left alone it stays away until
// it happens to sleep, thousands of requests later.)
TEST(QvInvocationChannel, ServingThreadRejoinsTheCpuOfABusySubmitter) {
  const std::vector<int> all = cpus_of_this_thread();
  if (all.size() < 2) GTEST_SKIP() << "needs two CPUs";
  using clock = std::chrono::steady_clock;
  test_channel channel;
  // The server's own: the request it moved away at and when, and the first
  // request it took a millisecond after that (moves are at most once a
  // millisecond, and one may have come just before).
  std::uint32_t moved_away_at = 0;
  clock::time_point moved_away_when;
  std::uint32_t first_after_a_millisecond = 0;
  std::atomic<std::uint32_t> rejoined_at{0};
  std::vector<int> mask_when_rejoined;
  std::thread server([&] {
    const auto move_away_after = clock::now() + std::chrono::milliseconds(3);
    for (auto request = channel.get_item(); request.id != 0; request = channel.get_item()) {
      const auto now = clock::now();
      if (moved_away_at == 0) {
        // As the scheduler may do: onto the other CPU, free to go anywhere.
        if (now > move_away_after && restrict_this_thread({all[1]}) && restrict_this_thread(all)) {
          moved_away_at = request.id;
          moved_away_when = now;
        }
      } else if (rejoined_at == 0) {
        if (first_after_a_millisecond == 0 && now > moved_away_when + std::chrono::milliseconds(1)) {
          first_after_a_millisecond = request.id;
        }
        if (sched_getcpu() == all[0]) {
          mask_when_rejoined = cpus_of_this_thread();
          rejoined_at = request.id;
        }
      }
      answer(channel, request);
    }
  });
  std::thread([&] {
    ASSERT_TRUE(restrict_this_thread({all[0]}));
    const auto give_up_at = clock::now() + std::chrono::seconds(5);
    for (std::uint32_t id = 1; rejoined_at == 0 && clock::now() < give_up_at; ++id) {
      ASSERT_EQ(channel.submit_and_get_completion(id, {id, "x"}), "x!");
    }
    channel.submit({0, "stop"});
  }).join();
  server.join();
  ASSERT_NE(moved_away_at, 0u) << "the server could not be moved";
  ASSERT_NE(rejoined_at.load(), 0u) << "the serving thread stayed on CPU " << all[1];
  if (first_after_a_millisecond != 0) {
    EXPECT_LE(rejoined_at, first_after_a_millisecond + 2)
        << "moved away at request " << moved_away_at << ", still away at request "
        << first_after_a_millisecond << ", a millisecond later; back at " << rejoined_at;
  }
  EXPECT_EQ(mask_when_rejoined, all);
}

}  // namespace
