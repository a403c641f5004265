// Misuses of the field exports: each is refused with its own text, drops
// the request being built so that its call is refused too, and leaves the
// road ready for the next well-formed request.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "handler_session.h"
#include "tavrik/tavrik.h"

namespace handler_test {
namespace {

using tavrik_host::describe;
using tavrik_host::exec_request;
using tavrik_host::ok;

constexpr int kInt = pb::PARAM_TYPE_INT;

// A step before the misuse, which the export must take.
void accepted(int rc) { EXPECT_EQ(rc, 0) << tavrik_field_error_dpic(); }

void begin_eval() { accepted(tavrik_field_begin_dpic(9, pb::FUNC_CALL_TYPE_EVAL, "6 * 7")); }

// Far beyond the ids the buffer store hands out in a run.
constexpr unsigned int kNoSuchBuffer = 4000000000u;

// The next well-formed request on this thread is served.
void expect_road_serves() {
  const auto answer = tavrik_host::call_by_fields(exec_request(pb::FUNC_CALL_TYPE_EVAL, "6 * 7"));
  ASSERT_TRUE(ok(answer)) << describe(answer);
  EXPECT_EQ(tavrik_host::as_uint(answer.args()), 42u);
}

TEST(FieldMisuse, IsRefusedWithItsTextAndDropsTheRequest) {
  const struct {
    const char* label;
    std::function<int()> misuse;  // the export calls up to the refused one, whose answer it gives
    std::string text;
  } cases[] = {
      {"a close with nothing open",
       [] {
         begin_eval();
         return tavrik_field_close_dpic();
       },
       "tavrik_field_close_dpic: a close with no container open."},
      {"a value at ELEMENT with no container",
       [] {
         begin_eval();
         return tavrik_field_scalar_dpic(TAVRIK_FIELD_ELEMENT, kInt, 1);
       },
       "tavrik_field_scalar_dpic: an element with no container open."},
      {"a call with no begin", [] { return tavrik_field_call_dpic(); },
       "tavrik_field_call_dpic: no request has been begun."},
      {"a value with no begin", [] { return tavrik_field_string_dpic(TAVRIK_FIELD_ARGS, "x"); },
       "tavrik_field_string_dpic: no request has been begun."},
      {"an unknown raw buffer",
       [] {
         begin_eval();
         return tavrik_field_raw_dpic(TAVRIK_FIELD_ARGS, pb::PARAM_TYPE_OBJECT, kNoSuchBuffer);
       },
       "tavrik_field_raw_dpic: no buffer 4000000000."},
      {"an unknown at",
       [] {
         begin_eval();
         return tavrik_field_scalar_dpic(7, kInt, 1);
       },
       "tavrik_field_scalar_dpic: no field 7."},
      {"a container opened at an unknown at",
       [] {
         begin_eval();
         return tavrik_field_open_dpic(-1, pb::PARAM_TYPE_LIST);
       },
       "tavrik_field_open_dpic: no field -1."},
      {"a kind that is no container opened",
       [] {
         begin_eval();
         return tavrik_field_open_dpic(TAVRIK_FIELD_ARGS, kInt);
       },
       "tavrik_field_open_dpic: kind 0 is not a container."},
      {"a dict closed after a key with no value",
       [] {
         begin_eval();
         accepted(tavrik_field_open_dpic(TAVRIK_FIELD_KWARGS, pb::PARAM_TYPE_DICT));
         accepted(tavrik_field_string_dpic(TAVRIK_FIELD_ELEMENT, "key"));
         return tavrik_field_close_dpic();
       },
       "tavrik_field_close_dpic: a dict closed with a key and no value."},
      {"a child inside an open container",
       [] {
         begin_eval();
         accepted(tavrik_field_open_dpic(TAVRIK_FIELD_ARGS, pb::PARAM_TYPE_TUPLE));
         return tavrik_field_child_dpic(pb::FUNC_CALL_TYPE_ATTR, "x");
       },
       "tavrik_field_child_dpic: a child begun inside an open container."},
      {"a field value inside an open container",
       [] {
         begin_eval();
         accepted(tavrik_field_open_dpic(TAVRIK_FIELD_ARGS, pb::PARAM_TYPE_TUPLE));
         return tavrik_field_scalar_dpic(TAVRIK_FIELD_KWARGS, kInt, 1);
       },
       "tavrik_field_scalar_dpic: a field value while a container is open."},
      {"a call with a container still open",
       [] {
         begin_eval();
         accepted(tavrik_field_open_dpic(TAVRIK_FIELD_ARGS, pb::PARAM_TYPE_TUPLE));
         return tavrik_field_call_dpic();
       },
       "tavrik_field_call_dpic: 1 container(s) still open."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(c.misuse(), 1);
    EXPECT_EQ(tavrik_field_error_dpic(), c.text);
    EXPECT_EQ(tavrik_field_call_dpic(), 1) << "the request after the misuse is dropped";
    EXPECT_STREQ(tavrik_field_error_dpic(), "tavrik_field_call_dpic: no request has been begun.");
    expect_road_serves();
    EXPECT_STREQ(tavrik_field_error_dpic(), "") << "a success clears the text";
  }
}

// Every reader finds no answer: the mask is -1 with its text, no value,
// no text, no bytes of a value or of the whole answer.
void expect_no_answer() {
  std::uint64_t id = 0;
  std::uint64_t path_id = 0;
  int access_type = 0;
  int status_code = 0;
  int path_type = 0;
  EXPECT_EQ(tavrik_field_answer_dpic(&id, &access_type, &status_code, &path_id, &path_type), -1);
  EXPECT_STREQ(tavrik_field_error_dpic(),
               "tavrik_field_answer_dpic: no answer: no request has been served on this level.");
  std::uint64_t bits = 0;
  int core_type = 0;
  EXPECT_EQ(tavrik_field_answer_value_dpic(TAVRIK_FIELD_ARGS, &bits, &id, &core_type), -2);
  EXPECT_STREQ(tavrik_field_answer_text_dpic(3 + TAVRIK_FIELD_ARGS), "");
  for (const int slot : {TAVRIK_FIELD_ARGS, 3}) {
    SCOPED_TRACE("bytes of slot " + std::to_string(slot));
    unsigned int buffer = 0;
    const int refused = tavrik_field_answer_bytes_dpic(slot, &buffer);
    EXPECT_EQ(refused, 1);
    if (refused == 0) release_buffer_dpic(0, buffer);
  }
}

// Each thread has its own levels: a thread that has called nothing has no
// answer to read.
TEST(FieldMisuse, AnswerReadersBeforeAnyCallFindNoAnswer) {
  std::thread fresh([] {
    expect_no_answer();
    expect_road_serves();
  });
  fresh.join();
}

// A begin forgets the answer before it: readers do not give the previous
// request's answer as if it were the new one's.
TEST(FieldMisuse, AnswerReadersAfterABeginFindNoAnswer) {
  expect_road_serves();
  begin_eval();
  expect_no_answer();
  accepted(tavrik_field_call_dpic());
  std::uint64_t bits = 0;
  std::uint64_t id = 0;
  int core_type = 0;
  EXPECT_EQ(tavrik_field_answer_value_dpic(TAVRIK_FIELD_ARGS, &bits, &id, &core_type), pb::PARAM_TYPE_UINT);
  EXPECT_EQ(bits, 42u);
}

}  // namespace
}  // namespace handler_test
