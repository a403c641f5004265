// Set, get, delete, length, clear, insert, append, contains and create.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "handler_session.h"

namespace handler_test {
namespace {

using tavrik_host::as_bool;
using tavrik_host::as_core;
using tavrik_host::as_uint;
using tavrik_host::core_param;
using tavrik_host::describe;
using tavrik_host::int_param;
using tavrik_host::ok;
using tavrik_host::request;
using tavrik_host::str_param;
using tavrik_host::tuple_param;

// A request that answers with the changed container refers to the same
// registry entry, not to a new one.
void expect_same_container(const pb::FuncCallDescriptor& response, std::uint64_t id) {
  // Both the core reference and the parameter's own id must name the given entry; a failing ASSERT
  // here returns only from this helper, not from the test.
  ASSERT_TRUE(ok(response)) << describe(response);
  EXPECT_EQ(as_core(response.args()).id(), id);
  EXPECT_EQ(response.args().id(), id);
}

// On [1, 2, 3], index -1 is position 2, so the set gives [1, 2, 9] and the get of -1 then answers
// 9 by value.
TEST(SetGetRequest, NegativeIndexReachesTheLastElement) {
  const std::uint64_t list = make_object("[1, 2, 3]");
  expect_same_container(call(on(pb::FUNC_CALL_TYPE_SET, list, {int_param(-1), int_param(9)})),
                        list);
  EXPECT_EQ(repr_of(list), "[1, 2, 9]");

  const auto last = call(on(pb::FUNC_CALL_TYPE_GET, list, {int_param(-1)}));
  ASSERT_TRUE(ok(last)) << describe(last);
  EXPECT_EQ(as_uint(last.args()), 9u);
}

// A key the dictionary lacks is added after the existing ones, which the insertion-ordered repr
// shows.
TEST(SetGetRequest, NewDictionaryKeyIsAdded) {
  const std::uint64_t dict = make_object("{'a': 1}");
  expect_same_container(
      call(on(pb::FUNC_CALL_TYPE_SET, dict, {str_param("b"), tavrik_host::list_param({})})), dict);
  EXPECT_EQ(repr_of(dict), "{'a': 1, 'b': []}");
}

// Each get of a container element registers a new entry, so two gets of outer[0] give two
// different ids, and neither is the outer list's.
TEST(SetGetRequest, ContainerItemComesBackUnderAFreshIdEachTime) {
  const std::uint64_t outer = make_object("[[1], 2]");
  const auto first = call(on(pb::FUNC_CALL_TYPE_GET, outer, {int_param(0)}));
  const auto second = call(on(pb::FUNC_CALL_TYPE_GET, outer, {int_param(0)}));
  ASSERT_TRUE(ok(first)) << describe(first);
  ASSERT_TRUE(ok(second)) << describe(second);
  EXPECT_EQ(as_core(first.args()).type(), pb::LIST);
  EXPECT_NE(as_core(first.args()).id(), as_core(second.args()).id());
  EXPECT_NE(as_core(first.args()).id(), outer);
}

TEST(SetGetRequest, BadKeysAndArgumentsArePythonErrors) {
  const std::uint64_t list = make_object("[1, 2, 3]");
  const std::uint64_t dict = make_object("{'a': 1}");
  // A GET with no args at all must fail as a TypeError, not as a handler error.
  auto no_args = request(pb::FUNC_CALL_TYPE_GET, list);
  const struct {
    const char* label;
    pb::FuncCallDescriptor request;
    std::string exception;
  } cases[] = {
      {"get past the end", on(pb::FUNC_CALL_TYPE_GET, list, {int_param(3)}), "IndexError"},
      {"set past the end", on(pb::FUNC_CALL_TYPE_SET, list, {int_param(5), int_param(0)}),
       "IndexError"},
      {"missing key", on(pb::FUNC_CALL_TYPE_GET, dict, {str_param("z")}), "KeyError"},
      {"unhashable key",
       on(pb::FUNC_CALL_TYPE_SET, dict, {tavrik_host::list_param({}), int_param(0)}), "TypeError"},
      {"set with one operand", on(pb::FUNC_CALL_TYPE_SET, list, {int_param(0)}), "IndexError"},
      {"get without args", no_args, "TypeError"},
  };
  // All of these come back as Python exceptions, each checked by its type name only.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    expect_exception(call(c.request), c.exception);
  }
  // None of the failed sets may have changed either container.
  EXPECT_EQ(repr_of(list), "[1, 2, 3]");
  EXPECT_EQ(repr_of(dict), "{'a': 1}");
}

// DEL removes only the registry entry: it answers no args, a second DEL of the same id is refused,
// and the object stays reachable through the module.
TEST(DelRequest, DropsTheEntryOnlyAndAnswersNoValue) {
  const std::uint64_t inner = make_object("handler_fixtures.origin");
  const auto deleted = call(request(pb::FUNC_CALL_TYPE_DEL, inner));
  ASSERT_TRUE(ok(deleted)) << describe(deleted);
  EXPECT_FALSE(deleted.has_args());

  expect_failure(call(request(pb::FUNC_CALL_TYPE_DEL, inner)), pb::STATUS_CODE_ERROR,
                 "Context with id " + std::to_string(inner) + " does not exist.");
  // The object itself lives on where the interpreter still refers to it.
  EXPECT_EQ(repr_of(make_object("handler_fixtures.origin")).rfind("<handler_fixtures.Point", 0),
            0u);
}

// Each length comes back as a plain unsigned value; the bytes object made from 'abc' has length 3.
TEST(LenRequest, AnswersTheLengthByValue) {
  const struct {
    std::string expression;
    std::uint64_t length;
  } cases[] = {{"[]", 0}, {"{'a': 1, 'b': 2}", 2}, {"'abc'.encode()", 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expression);
    const auto response = call(request(pb::FUNC_CALL_TYPE_LEN, make_object(c.expression)));
    ASSERT_TRUE(ok(response)) << describe(response);
    EXPECT_EQ(as_uint(response.args()), c.length);
  }
  // An object without a length raises TypeError rather than answering 0.
  expect_exception(call(request(pb::FUNC_CALL_TYPE_LEN, make_object("handler_fixtures.origin"))),
                   "TypeError");
}

// List, dict and set are emptied in place and answered as the same entry; a tuple is refused with
// a handler error and left unchanged.
TEST(ClearRequest, EmptiesWhatCanBeClearedAndRefusesTheRest) {
  const struct {
    std::string expression;
    std::string after;
  } clearable[] = {{"[1, 2]", "[]"}, {"{'a': 1}", "{}"}, {"{1, 2}", "set()"}};
  for (const auto& c : clearable) {
    SCOPED_TRACE(c.expression);
    const std::uint64_t id = make_object(c.expression);
    expect_same_container(call(request(pb::FUNC_CALL_TYPE_CLEAR, id)), id);
    EXPECT_EQ(repr_of(id), c.after);
  }

  const std::uint64_t tuple = make_object("(1, 2)");
  expect_failure(call(request(pb::FUNC_CALL_TYPE_CLEAR, tuple)), pb::STATUS_CODE_ERROR,
                 "Context with id " + std::to_string(tuple) + " cannot be cleared.");
  EXPECT_EQ(repr_of(tuple), "(1, 2)");
}

// A new list is made for each case so that the inserts do not add up; position 10 on a
// three-element list lands at the end, as Python's insert does.
TEST(InsertRequest, PositionCountsFromTheStartAndPastTheEndAppends) {
  const struct {
    std::int64_t position;
    std::string after;
  } cases[] = {{0, "[9, 1, 2, 3]"}, {1, "[1, 9, 2, 3]"}, {3, "[1, 2, 3, 9]"}, {10, "[1, 2, 3, 9]"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.position);
    const std::uint64_t list = make_object("[1, 2, 3]");
    expect_same_container(
        call(on(pb::FUNC_CALL_TYPE_INSERT, list, {int_param(c.position), int_param(9)})), list);
    EXPECT_EQ(repr_of(list), c.after);
  }
}

// The position must convert to an unsigned 32-bit value: -1 is below the range, 2^32 is one past
// its top, and a float does not convert at all, so all three are refused by prefix and leave the
// list as it was.
TEST(InsertRequest, PositionOutsideUnsignedThirtyTwoBitsIsACastError) {
  const std::uint64_t list = make_object("[1, 2, 3]");
  const struct {
    const char* label;
    pb::ParamWrapper position;
  } cases[] = {{"-1", int_param(-1)},
               {"2^32", tavrik_host::uint_param(4294967296ull)},
               {"a float", tavrik_host::real_param(1.0)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto response = call(on(pb::FUNC_CALL_TYPE_INSERT, list, {c.position, int_param(9)}));
    EXPECT_EQ(response.status().status_code(), pb::STATUS_CODE_ERROR) << describe(response);
    EXPECT_EQ(response.status().error_message().rfind("Unable to cast Python instance", 0), 0u)
        << describe(response);
  }
  EXPECT_EQ(repr_of(list), "[1, 2, 3]");
}

TEST(AppendRequest, AddsToTheEndOfAList) {
  const std::uint64_t list = make_object("[1]");
  // Append answers the same list entry and puts the new element after the existing ones.
  expect_same_container(call(on(pb::FUNC_CALL_TYPE_APPEND, list, {str_param("x")})), list);
  EXPECT_EQ(repr_of(list), "[1, 'x']");
}

// Insert and append on a dictionary give the same handler error text and leave the dictionary
// unchanged.
TEST(ListRequests, InsertAndAppendRefuseAContextThatIsNoList) {
  const std::uint64_t dict = make_object("{'a': 1}");
  const std::string message = "Context with id " + std::to_string(dict) + " is not a list.";
  expect_failure(call(on(pb::FUNC_CALL_TYPE_INSERT, dict, {int_param(0), int_param(1)})),
                 pb::STATUS_CODE_ERROR, message);
  expect_failure(call(on(pb::FUNC_CALL_TYPE_APPEND, dict, {int_param(1)})), pb::STATUS_CODE_ERROR,
                 message);
  EXPECT_EQ(repr_of(dict), "{'a': 1}");
}

// For a dictionary, membership tests keys only, so 'value' is not found; for a list it tests
// elements.
TEST(ContainsRequest, AsksTheContainersOwnMembershipTest) {
  const std::uint64_t dict = make_object("{'key': 'value'}");
  const std::uint64_t list = make_object("[1, 2]");
  const struct {
    const char* label;
    std::uint64_t context;
    pb::ParamWrapper item;
    bool found;
  } cases[] = {
      {"dictionary key", dict, str_param("key"), true},
      {"dictionary value", dict, str_param("value"), false},
      {"list element", list, int_param(2), true},
      {"not a list element", list, int_param(3), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto response = call(on(pb::FUNC_CALL_TYPE_CONTAINS, c.context, {c.item}));
    ASSERT_TRUE(ok(response)) << describe(response);
    EXPECT_EQ(as_bool(response.args()), c.found);
  }
  // `in` would iterate an iterator; asking for __contains__ must not.
  const std::uint64_t iterator = make_object("iter([1, 2])");
  // A list iterator has no __contains__, so asking for it raises AttributeError instead of using
  // up the iterator.
  expect_exception(call(on(pb::FUNC_CALL_TYPE_CONTAINS, iterator, {int_param(1)})),
                   "AttributeError");
}

// The kind of container comes from attr_path's type, and a dictionary can be built from a dict
// parameter or from a list of key and value pairs; sending the same request twice gives two
// different entries.
TEST(CreateRequest, MakesANewContainerOfTheRequestedKind) {
  const struct {
    pb::CoreObjectType type;
    pb::ParamWrapper args;
    std::string repr;
  } cases[] = {
      {pb::LIST, tuple_param({int_param(1), int_param(2), int_param(3)}), "[1, 2, 3]"},
      {pb::TUPLE, tuple_param({}), "()"},
      {pb::DICT, tavrik_host::dict_param({{str_param("k"), int_param(1)}}), "{'k': 1}"},
      {pb::DICT, tavrik_host::list_param({tuple_param({str_param("p"), int_param(2)})}),
       "{'p': 2}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(pb::CoreObjectType_Name(c.type) + " " + c.repr);
    auto r = request(pb::FUNC_CALL_TYPE_CREATE);
    r.mutable_attr_path()->set_type(c.type);
    *r.mutable_args() = c.args;
    const auto first = call(r);
    const auto second = call(r);
    ASSERT_TRUE(ok(first)) << describe(first);
    EXPECT_EQ(as_core(first.args()).type(), c.type);
    EXPECT_NE(as_core(first.args()).id(), ref_id(second));
    EXPECT_EQ(repr_of(as_core(first.args()).id()), c.repr);
  }
}

TEST(CreateRequest, ListHoldsRegisteredObjectsThemselves) {
  const std::uint64_t inner = make_object("[0]");
  auto r = request(pb::FUNC_CALL_TYPE_CREATE);
  r.mutable_attr_path()->set_type(pb::LIST);
  *r.mutable_args() = tuple_param({core_param(inner)});
  // The inner object is placed in the new list itself, so appending to it afterwards shows up in
  // the outer list as [[0, 1]].
  const std::uint64_t outer = ref_id(call(r));
  ASSERT_TRUE(ok(call(on(pb::FUNC_CALL_TYPE_APPEND, inner, {int_param(1)}))));
  EXPECT_EQ(repr_of(outer), "[[0, 1]]");
}

TEST(CreateRequest, OtherKindsAreRefused) {
  // Only LIST, TUPLE and DICT can be created; every other kind tried here is refused with the same
  // text.
  for (auto type : {pb::MODULE, pb::FUNC, pb::OBJ, pb::BASIC_TYPE}) {
    SCOPED_TRACE(pb::CoreObjectType_Name(type));
    auto r = request(pb::FUNC_CALL_TYPE_CREATE);
    r.mutable_attr_path()->set_type(type);
    *r.mutable_args() = tuple_param({});
    expect_failure(call(r), pb::STATUS_CODE_ERROR, "Unsupported object type for create request.");
  }
}

}  // namespace
}  // namespace handler_test
