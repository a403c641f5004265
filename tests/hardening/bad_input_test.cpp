// Bad input through the exports, as a faulty or hostile testbench would send
// it: every row is answered (a return code, or a response with a status)
// and the engine serves a normal request right after it.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "tavrik_host.h"

using namespace tavrik_host;

namespace {

// rc keeps -1 until the export returns. response stays empty unless rc is 0 and the returned
// buffer parses.
struct outcome {
  int rc = -1;
  std::optional<pb::FuncCallDescriptor> response;  // when the export produced one
};

// Pushes the bytes into a request buffer and calls the export. Only on rc 0 is the response buffer
// read and released, so a nonzero rc leaves nothing to parse.
outcome send_bytes(const std::string& bytes) {
  const unsigned int in = push_bytes(bytes);
  unsigned int out = 0;
  outcome result;
  result.rc = py_request_dpic(in, &out);
  if (result.rc == 0) {
    pb::FuncCallDescriptor response;
    if (response.ParseFromString(read_and_release(out))) result.response = response;
  }
  return result;
}

outcome send(const pb::FuncCallDescriptor& request) {
  return send_bytes(request.SerializeAsString());
}

// Emits base-128 groups with the continuation bit set on every group but the last. For 300 this
// gives 0xAC then 0x02. Because of the do-while, 0 still yields one byte.
std::string varint(std::size_t v) {
  std::string out;
  do {
    out.push_back(static_cast<char>((v & 0x7F) | (v > 0x7F ? 0x80 : 0)));
    v >>= 7;
  } while (v);
  return out;
}

// Serialised ParamWrapper of `depth` tuples around the integer 0, built in
// one pass (wrapping level by level would copy the inner bytes each time).
std::string nested_tuples(int depth) {
  // size[level] is the byte length of the wrapper at that level. A depth of 1 gives a tuple of 2
  // bytes and a wrapper of 6 bytes: 1 + 1 + 2 + 2.
  std::vector<std::size_t> size(depth + 1, 0);  // the innermost INT 0 has no bytes
  const auto tuple_size = [&](int level) {
    return 1 + varint(size[level - 1]).size() + size[level - 1];
  };
  for (int level = 1; level <= depth; ++level) {
    size[level] = 1 + varint(tuple_size(level)).size() + tuple_size(level) + 2;
  }
  std::string bytes;
  for (int level = depth; level >= 1; --level) {
    // Each wrapper's payload field comes before its type field. So every level's two length
    // prefixes are written first, outermost first.
    bytes += "\x12" + varint(tuple_size(level)) + "\x12" + varint(size[level - 1]);
  }
  // The two-byte type fields then close the levels from innermost to outermost. Each one ends the
  // wrapper whose content was completed just before it.
  for (int level = 1; level <= depth; ++level) bytes += "\x18\x06";  // PARAM_TYPE_TUPLE
  return bytes;
}

pb::FuncCallDescriptor print_of(const pb::ParamWrapper& args) {
  auto r = request(pb::FUNC_CALL_TYPE_PRINT);
  *r.mutable_args() = args;
  return r;
}

// Imports math and, in the child request, calls the named function with one float argument.
pb::FuncCallDescriptor math_call(const std::string& function, double argument) {
  auto r = import_request("math");
  auto* child = r.mutable_child();
  child->set_access_type(pb::FUNC_CALL_TYPE_ATTR);
  child->set_attr_name(function);
  *child->mutable_args() = tuple_param({real_param(argument)});
  return r;
}

// Setting an attribute on builtins leaves a mark that side_effect_happened() can detect after the
// request, showing whether the code ran at all.
const std::string kSideEffect = "import builtins\nbuiltins.ran_anyway = True";

bool side_effect_happened() {
  const auto r =
      call(exec_request(pb::FUNC_CALL_TYPE_EVAL, "hasattr(__import__('builtins'), 'ran_anyway')"));
  return ok(r) && as_bool(r.args());
}

struct bad_input {
  std::string name;
  std::function<outcome()> send;
  int rc;                              // what the export returns
  std::optional<pb::StatusCode> code;  // the response's status, when there is a response
  std::string message_start;           // of the status text; "" takes any
  std::function<void(const outcome&)> check = nullptr;
};

std::vector<bad_input> bad_inputs() {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // 50,000,000 characters, matching the count the row's check expects from len().
  const std::string fifty_mb(50u * 1000u * 1000u, 'a');
  return {
      {"malformed bytes", [] { return send_bytes("\xFF\xFF\xFF\xFF\xFF"); }, 1, {}, ""},
      {"truncated message",
       [] {
         const std::string whole =
             exec_request(pb::FUNC_CALL_TYPE_EVAL, "6 * 7 + 1000").SerializeAsString();
         // Dropping the last four bytes cuts the message inside a field, so parsing fails and the
         // export returns 1 with no response.
         return send_bytes(whole.substr(0, whole.size() - 4));
       },
       1,
       {},
       ""},
      {"wrong wire types (a string field as a varint, an enum as fixed32)",
       [] { return send_bytes(std::string("\xC0\x0C\x05\xF5\x0C\x05\x00\x00\x00", 9)); }, 0,
       pb::STATUS_CODE_ERROR, "'FUNC_CALL_TYPE_FUNC' unsupported."},
      {"unknown access type",
       [] {
         auto r = request(pb::FUNC_CALL_TYPE_EVAL, 0, "1");
         // 999 is not a defined access type, and the engine reports it as 'UNKNOWN'.
         r.set_access_type(static_cast<pb::AccessType>(999));
         return send(r);
       },
       0, pb::STATUS_CODE_ERROR, "'UNKNOWN' unsupported."},
      {"unknown payload type",
       [] { return send(print_of(param_builders::wrap(static_cast<pb::ParamType>(77), "x"))); }, 0,
       pb::STATUS_CODE_ERROR, ""},
      {"payload that does not parse",
       [] { return send(print_of(param_builders::wrap(pb::PARAM_TYPE_INT, "\xFF"))); }, 0,
       pb::STATUS_CODE_ERROR, ""},
      {"100,000-deep nesting",
       [] {
         pb::ParamWrapper nested;
         // The nesting is parsed on the test side into a ParamWrapper and re-serialised by send(),
         // so the engine receives all 100,000 levels.
         nested.ParseFromString(nested_tuples(100000));
         return send(print_of(nested));
       },
       0, pb::STATUS_CODE_ERROR, ""},
      {"unknown context id", [] { return send(request(pb::FUNC_CALL_TYPE_ATTR, 4242, "real")); }, 0,
       pb::STATUS_CODE_ERROR, "Context with id 4242 does not exist."},
      {"unknown object id in an argument",
       [] { return send(print_of(tuple_param({core_param(4242)}))); }, 0, pb::STATUS_CODE_ERROR,
       ""},
      {"50 MB string",
       [fifty_mb] {
         return send(exec_request(pb::FUNC_CALL_TYPE_EVAL, "len('" + fifty_mb + "')"));
       },
       0, pb::STATUS_CODE_SUCCESS, "",
       [](const outcome& o) { EXPECT_EQ(as_uint(o.response->args()), 50000000u); }},
      {"NaN argument", [nan] { return send(math_call("isnan", nan)); }, 0, pb::STATUS_CODE_SUCCESS,
       "", [](const outcome& o) { EXPECT_TRUE(as_bool(o.response->args())); }},
      {"infinite arguments", [inf] { return send(math_call("isinf", -inf)); }, 0,
       pb::STATUS_CODE_SUCCESS, "",
       [](const outcome& o) { EXPECT_TRUE(as_bool(o.response->args())); }},
      {"NaN and infinity results",
       [] { return send(exec_request(pb::FUNC_CALL_TYPE_EVAL, "(float('nan'), float('inf'))")); },
       0, pb::STATUS_CODE_SUCCESS, ""},
      {"SystemExit from user code",
       [] { return send(exec_request(pb::FUNC_CALL_TYPE_EXEC, "raise SystemExit(3)")); }, 0,
       pb::STATUS_CODE_EXCEPTION, "SystemExit: 3"},
      {"KeyboardInterrupt from user code",
       [] { return send(exec_request(pb::FUNC_CALL_TYPE_EXEC, "raise KeyboardInterrupt")); }, 0,
       pb::STATUS_CODE_EXCEPTION, "KeyboardInterrupt"},
      {"RecursionError from user code",
       [] {
         // The lambda calls itself without end, so Python raises its recursion limit error. The
         // engine must survive it and report it as an exception.
         return send(exec_request(pb::FUNC_CALL_TYPE_EVAL, "(lambda g: g(g))(lambda g: g(g))"));
       },
       0, pb::STATUS_CODE_EXCEPTION, "RecursionError: maximum recursion depth exceeded"},
      {"MemoryError from user code",
       [] { return send(exec_request(pb::FUNC_CALL_TYPE_EVAL, "[0] * 2**60")); }, 0,
       pb::STATUS_CODE_EXCEPTION, "MemoryError"},
      {"missing request buffer",
       [] {
         // No buffer is assumed to exist at this id. The output id is preset to 777, and the row
         // requires the export to leave it unchanged.
         unsigned int out = 777;
         outcome o{py_request_dpic(0x7FFFFFF0u, &out), {}};
         EXPECT_EQ(out, 777u);
         return o;
       },
       1,
       {},
       ""},
      {"no place for the response id",
       [] {
         const unsigned int in = push_message(exec_request(pb::FUNC_CALL_TYPE_EXEC, kSideEffect));
         // With a null output pointer the export returns 1. The request buffer remains and is
         // released here, and the row's check shows kSideEffect never ran.
         outcome o{py_request_dpic(in, nullptr), {}};
         EXPECT_EQ(is_buffer_exist_dpic(0, in), 1);  // kept for the testbench to release
         release_buffer_dpic(0, in);
         return o;
       },
       1,
       {},
       "",
       [](const outcome&) { EXPECT_FALSE(side_effect_happened()); }},
      {"wait for the end while the engine runs",
       [] {
         // Called while the engine runs, the row expects 0, and the follow-up request must still
         // be answered.
         return outcome{wait_for_python_simulation_termination_dpic(), {}};
       },
       0,
       {},
       ""},
      {"second start while the engine runs",
       [] {
         return outcome{start_python_simulation_dpic(), {}};
       },
       0,
       {},
       ""},
      {"an answer to a call that Python never made",
       [] {
         auto r = request(pb::FUNC_CALL_TYPE_EVAL);
         // The row expects this access type, sent unprompted, to be refused with an error status.
         r.set_access_type(static_cast<pb::AccessType>(26));
         return send(r);
       },
       0, pb::STATUS_CODE_ERROR, ""},
  };
}

}  // namespace

// The engine is started once for all rows. After each row an EVAL of 6 * 7 must return 42, proving
// the bad input did not stop the engine from serving.
TEST(BadInput, EveryRowIsAnsweredAndTheEngineKeepsServing) {
  start();
  for (const bad_input& row : bad_inputs()) {
    SCOPED_TRACE(row.name);
    const outcome o = row.send();
    EXPECT_EQ(o.rc, row.rc);
    if (row.code) {
      ASSERT_TRUE(o.response.has_value());
      ASSERT_TRUE(o.response->has_status()) << "answered without a status";
      EXPECT_EQ(o.response->status().status_code(), *row.code) << describe(*o.response);
      // rfind(prefix, 0) == 0 is a starts-with test, so an empty message_start accepts any text.
      EXPECT_EQ(o.response->status().error_message().rfind(row.message_start, 0), 0u)
          << o.response->status().error_message().substr(0, 300);
      // Any non-success status must carry some explanation.
      if (*row.code != pb::STATUS_CODE_SUCCESS)
        EXPECT_FALSE(o.response->status().error_message().empty());
    } else {
      // Rows with no status code, whose export returned 1, must not have produced a parsed
      // response.
      EXPECT_FALSE(o.response.has_value());
    }
    if (row.check) row.check(o);

    const auto after = call(exec_request(pb::FUNC_CALL_TYPE_EVAL, "6 * 7"));
    ASSERT_TRUE(ok(after)) << describe(after);
    EXPECT_EQ(as_uint(after.args()), 42u);
  }
  stop();
}

// A request while no request loop runs is refused with a status, not run,
// and not waited for: before the start, after a shutdown request, after a
// stop.
TEST(BadInput, RequestsOutsideARunAreRefusedWithAStatus) {
  const auto expect_refused = [](const char* when) {
    SCOPED_TRACE(when);
    auto r = exec_request(pb::FUNC_CALL_TYPE_EXEC, kSideEffect);
    // A nonzero id with high bits set checks that the refusal echoes the request's id rather than
    // a default.
    r.set_id(0xFEEDull << 32 | 5);
    const auto response = call(r);
    EXPECT_EQ(response.status().status_code(), pb::STATUS_CODE_ERROR);
    EXPECT_EQ(response.status().error_message(), "The Python engine is not running.");
    EXPECT_EQ(response.id(), r.id());
  };
  expect_refused("before the first start");
  start();
  // A SHUTDOWN request ends the loop. The refusal that follows is checked before waiting for
  // termination, while the run is ending.
  ASSERT_TRUE(ok(call(request(pb::FUNC_CALL_TYPE_SHUTDOWN))));
  expect_refused("after a shutdown request");
  wait_for_python_simulation_termination_dpic();
  // A fresh start followed by stop gives the third state: after a stop.
  start();
  stop();
  expect_refused("after a stop");
}
