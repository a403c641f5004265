// Objects whose conversions run Python code that fights back (empties or
// grows its own list, raises, answers the wrong type, recurses), taken by
// value, as a block of 64-bit integers and as a call's arguments. Every row
// is answered with a value or a clear error, never a read of freed memory
// (the suite runs under AddressSanitizer and UBSan); a list is converted as
// it was handed over, whatever its elements do to it meanwhile.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "tavrik_host.h"

using namespace tavrik_host;

namespace {

// What a request answers: the repr() of its value (taken in Python after
// the value travelled back) and whether it came as an "int64_list" block,
// or the start of its error text with the status.
struct expected {
  pb::StatusCode code;
  std::string text;
  bool block = false;
};

expected value(const std::string& repr) { return {pb::STATUS_CODE_SUCCESS, repr}; }
expected block(const std::string& repr) { return {pb::STATUS_CODE_SUCCESS, repr, true}; }
expected raises(const std::string& type_name) {
  return {pb::STATUS_CODE_EXCEPTION, type_name + ": "};
}
expected refused(const std::string& message) { return {pb::STATUS_CODE_ERROR, message}; }

// "[1, 1, 1]"
std::string repeated(const std::string& element, int count) {
  std::string list = "[";
  for (int i = 0; i < count; ++i) list += (i == 0 ? "" : ", ") + element;
  return list + "]";
}

bool is_int64_block(const pb::ParamWrapper& p) {
  pb::ObjectParam object;
  return p.parameter_type() == pb::PARAM_TYPE_OBJECT && object.ParseFromString(p.payload()) &&
         object.type_name() == "int64_list";
}

class hostile_session {
 public:
  hostile_session() {
    start();
    const auto globals = call(request(pb::FUNC_CALL_TYPE_GLOBALS));
    EXPECT_TRUE(ok(globals)) << describe(globals);
    main_dict_ = as_core(globals.args()).id();
    in_main(pb::FUNC_CALL_TYPE_EVAL_FILE, TAVRIK_HOSTILE_OBJECTS);
    main_ = imported("__main__");
    builtins_ = imported("builtins");
  }
  ~hostile_session() { stop(); }

  std::uint64_t main_id() const { return main_; }

  // Runs code (or a file) as module-level code of __main__: its names are
  // __main__'s.
  void in_main(pb::AccessType type, const std::string& text) {
    auto r = exec_request(type, text);
    *r.mutable_kwargs() = core_param(main_dict_);
    *r.mutable_locals() = core_param(main_dict_);
    const auto response = call(r);
    EXPECT_TRUE(ok(response)) << describe(response);
  }

  // Binds `subject` in __main__ to the expression's value; answers its id.
  std::uint64_t bind_subject(const std::string& expression) {
    in_main(pb::FUNC_CALL_TYPE_EXEC, "subject = " + expression);
    const auto reference = call(request(pb::FUNC_CALL_TYPE_REF, main_, "subject"));
    EXPECT_TRUE(ok(reference)) << describe(reference);
    return as_core(reference.args()).id();
  }

  void check(const pb::FuncCallDescriptor& response, const expected& e) {
    ASSERT_TRUE(response.has_status());
    ASSERT_EQ(response.status().status_code(), e.code) << describe(response);
    if (e.code != pb::STATUS_CODE_SUCCESS) {
      EXPECT_EQ(response.status().error_message().rfind(e.text, 0), 0u)
          << response.status().error_message().substr(0, 300);
      return;
    }
    EXPECT_EQ(is_int64_block(response.args()), e.block);
    auto repr = request(pb::FUNC_CALL_TYPE_ATTR, builtins_, "repr");
    *repr.mutable_args() = tuple_param({response.args()});
    const auto text = call(repr);
    ASSERT_TRUE(ok(text)) << describe(text);
    EXPECT_EQ(as_str(text.args()), e.text);
  }

 private:
  static std::uint64_t imported(const std::string& module) {
    const auto response = call(import_request(module));
    EXPECT_TRUE(ok(response)) << describe(response);
    return response.attr_path().id();
  }

  std::uint64_t main_dict_ = 0;
  std::uint64_t main_ = 0;
  std::uint64_t builtins_ = 0;
};

struct hostile_row {
  const char* name;
  const char* expression;  // in __main__, after hostile_objects.py ran there
  expected by_value;
  expected int64s;
  // The object as the whole `args` of a call to count_args (Python's
  // tuple() runs its iteration); not sent when absent.
  std::optional<expected> as_args = std::nullopt;
};

TEST(HostileObjects, EveryConversionIsAnsweredSoundly) {
  const std::string too_deep = " to a value (nested too deeply).";
  const std::vector<hostile_row> rows = {
      {"elements whose __index__ empty the list", "boxed(Clearer, 2000)", value(repeated("1", 2000)),
       block(repeated("1", 2000)), value("2000")},
      {"elements whose __index__ grow the list", "boxed(Grower, 2)", value("[0, 0]"),
       block("[0, 0]"), value("2")},
      {"an element whose __index__ raises", "[1, Raiser()]", raises("ValueError"),
       raises("ValueError")},
      {"an element whose __index__ answers a str", "[WrongIndex()]", raises("TypeError"),
       raises("TypeError")},
      {"an element whose __index__ recurses", "(Recurser(),)", raises("RecursionError"),
       raises("RecursionError")},
      {"a uint64 array-like whose tolist() answers a dict", "FakeU64({1: 2})", value("{1: 2}"),
       value("{1: 2}"), raises("TypeError")},
      {"... a str", "FakeU64('ab')", value("'ab'"), value("'ab'")},
      {"... an int", "FakeU64(7)", value("7"), value("7")},
      {"... a generator", "FakeU64(lambda: (i for i in [1]))",
       refused("Cannot convert object of type 'generator' to a value."),
       refused("Cannot convert object of type 'generator' to a value.")},
      {"... a list whose elements empty it", "FakeU64(lambda: boxed(Clearer, 500))",
       value(repeated("1", 500)), block(repeated("1", 500))},
      {"... a tuple of ints", "FakeU64((4, -4))", value("(4, -4)"), block("[4, -4]")},
      {"an int64 array-like whose tobytes() is not whole words", "FakeI64()", value("[5]"),
       value("[5]")},
      {"tolist() answering the object itself", "SelfListing()",
       refused("Cannot convert object of type 'SelfListing'" + too_deep),
       refused("Cannot convert object of type 'SelfListing'" + too_deep)},
      {"an iterable that empties itself as it is iterated", "ClearingIterable()",
       refused("Cannot convert object of type 'ClearingIterable' to a value."),
       refused("Cannot convert object of type 'ClearingIterable' to a value."), value("4")},
  };
  hostile_session session;
  // Each column takes a fresh object: the conversions change what they
  // convert.
  for (const hostile_row& row : rows) {
    SCOPED_TRACE(row.name);
    {
      SCOPED_TRACE("VALUE");
      session.bind_subject(row.expression);
      session.check(call(request(pb::FUNC_CALL_TYPE_VALUE, session.main_id(), "subject")),
                    row.by_value);
    }
    {
      SCOPED_TRACE("VALUE_INT64S");
      session.bind_subject(row.expression);
      session.check(call(request(pb::FUNC_CALL_TYPE_VALUE_INT64S, session.main_id(), "subject")),
                    row.int64s);
    }
    if (row.as_args) {
      SCOPED_TRACE("as the arguments of a call");
      auto counted = request(pb::FUNC_CALL_TYPE_ATTR, session.main_id(), "count_args");
      *counted.mutable_args() = core_param(session.bind_subject(row.expression));
      session.check(call(counted), *row.as_args);
    }
  }
}

// Argument decoding runs the hash of a referenced key and the mapping
// protocol of referenced keyword arguments.
TEST(HostileObjects, ArgumentsThatRaiseWhileTheyAreDecodedAreExceptions) {
  hostile_session session;
  const std::uint64_t bad_hash = session.bind_subject("BadHash()");
  auto keyed = request(pb::FUNC_CALL_TYPE_ATTR, session.main_id(), "count_args");
  *keyed.mutable_args() = tuple_param({dict_param({{core_param(bad_hash), int_param(1)}})});
  session.check(call(keyed), raises("TypeError"));

  const std::uint64_t bad_mapping = session.bind_subject("BadMapping()");
  auto keywords = request(pb::FUNC_CALL_TYPE_ATTR, session.main_id(), "count_args");
  *keywords.mutable_args() = tuple_param({int_param(1)});
  *keywords.mutable_kwargs() = core_param(bad_mapping);
  session.check(call(keywords), raises("KeyError"));
}

// User code may hide the tavrik module (sys.modules['tavrik'] = None halts
// every later import of it); the engine still reaches the module it
// installed, so a shutdown succeeds and closes the suspended coroutines.
TEST(HostileObjects, ShutdownClosesSuspendedTasksWhenUserCodeHidTheModule) {
  char pattern[] = "/tmp/tavrik_hostile_XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string marker = std::string(pattern) + "/closed";
  {
    hostile_session session;
    auto task = request(pb::FUNC_CALL_TYPE_RUN_TASK, session.main_id(),
                        "awaits_sv_then_notes_its_close");
    *task.mutable_args() = tuple_param({str_param(marker)});
    const auto suspended = call(task);
    ASSERT_TRUE(ok(suspended)) << describe(suspended);
    ASSERT_EQ(suspended.access_type(), pb::FUNC_CALL_TYPE_SV_TASK);

    session.in_main(pb::FUNC_CALL_TYPE_EXEC, "import sys\nsys.modules['tavrik'] = None");
    const auto shutdown = call(request(pb::FUNC_CALL_TYPE_SHUTDOWN));
    EXPECT_TRUE(ok(shutdown)) << describe(shutdown);
    wait_for_python_simulation_termination_dpic();
  }
  std::ifstream noted(marker);
  std::string text;
  std::getline(noted, text);
  EXPECT_EQ(text, "closed");
  std::remove(marker.c_str());
  rmdir(pattern);
}

}  // namespace
