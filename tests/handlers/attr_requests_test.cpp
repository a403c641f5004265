// Attribute reads and calls (FUNC_CALL_TYPE_ATTR / FUNC_CALL_TYPE_REF),
// single steps and chains of child steps.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "handler_session.h"

namespace handler_test {
namespace {

using tavrik_host::as_core;
using tavrik_host::as_str;
using tavrik_host::as_uint;
using tavrik_host::describe;
using tavrik_host::int_param;
using tavrik_host::ok;
using tavrik_host::request;
using tavrik_host::str_param;

// Child steps work on the previous step's result, so their context id is left 0.
pb::FuncCallDescriptor step(pb::AccessType type, const std::string& name) {
  return request(type, 0, name);
}

TEST(AttrRequest, RefOfDataAttributeAnswersItsValueWhileAttrTriesToCallIt) {
  const std::uint64_t point = make_object("handler_fixtures.Point(3, 4)");

  const auto value = call(request(pb::FUNC_CALL_TYPE_REF, point, "x"));
  ASSERT_TRUE(ok(value)) << describe(value);
  EXPECT_EQ(as_uint(value.args()), 3u);

  // ATTR calls what it finds; the integer 3 is not callable, so Python raises TypeError.
  expect_exception(call(request(pb::FUNC_CALL_TYPE_ATTR, point, "x")), "TypeError");
}

TEST(AttrRequest, MethodIsCalledWithoutArgumentsByAttrAndWithThemByRef) {
  const std::uint64_t point = make_object("handler_fixtures.Point(3, 4)");

  // With no arguments ATTR calls total() and gets 3 + 4 = 7; REF with argument 10 gives 17.
  const auto no_args = call(request(pb::FUNC_CALL_TYPE_ATTR, point, "total"));
  ASSERT_TRUE(ok(no_args)) << describe(no_args);
  EXPECT_EQ(as_uint(no_args.args()), 7u);

  const auto ref_with_args =
      call(with_args(request(pb::FUNC_CALL_TYPE_REF, point, "total"), {int_param(10)}));
  ASSERT_TRUE(ok(ref_with_args)) << describe(ref_with_args);
  EXPECT_EQ(as_uint(ref_with_args.args()), 17u);
}

TEST(AttrRequest, ArgumentsAndKeywordsReachTheCallAsSent) {
  const std::uint64_t fixtures = import_module("handler_fixtures");
  const auto keyword = tavrik_host::dict_param({{str_param("k"), int_param(2)}});
  // Each case reshapes one ATTR request; received is describe's text of the positional tuple and
  // keyword dict it got.
  const struct {
    const char* label;
    std::function<void(pb::FuncCallDescriptor&)> shape;
    std::string received;
  } cases[] = {
      {"positional only",
       [](pb::FuncCallDescriptor& r) {
         *r.mutable_args() = tavrik_host::tuple_param({int_param(1), str_param("a")});
       },
       "(1, 'a') {}"},
      {"keywords only", [&](pb::FuncCallDescriptor& r) { *r.mutable_kwargs() = keyword; },
       "() {'k': 2}"},
      {"both",
       [&](pb::FuncCallDescriptor& r) {
         *r.mutable_args() = tavrik_host::list_param({int_param(1)});
         *r.mutable_kwargs() = keyword;
       },
       "(1,) {'k': 2}"},
      {"present but empty args still call under REF",
       [](pb::FuncCallDescriptor& r) {
         // The access type is switched to REF: an args field present, even empty, makes REF call
         // instead of reading.
         r.set_access_type(pb::FUNC_CALL_TYPE_REF);
         *r.mutable_args() = tavrik_host::tuple_param({});
       },
       "() {}"},
      {"nothing under ATTR", [](pb::FuncCallDescriptor&) {}, "() {}"},
      {"a string becomes its characters",
       [](pb::FuncCallDescriptor& r) { *r.mutable_args() = str_param("ab"); }, "('a', 'b') {}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto r = request(pb::FUNC_CALL_TYPE_ATTR, fixtures, "describe");
    c.shape(r);
    const auto response = call(r);
    ASSERT_TRUE(ok(response)) << describe(response);
    EXPECT_EQ(as_str(response.args()), c.received);
  }
}

TEST(AttrRequest, EmptyNameRefersToTheContextOrCallsIt) {
  const std::uint64_t point = make_object("handler_fixtures.Point(3, 4)");
  // REF with an empty name registers a new id for the context object itself; the IS request then
  // confirms it is the same object.
  const std::uint64_t again = ref_id(call(request(pb::FUNC_CALL_TYPE_REF, point, "")));
  EXPECT_NE(again, point);
  const auto same =
      call(with_args(request(pb::FUNC_CALL_TYPE_IS, again), {tavrik_host::core_param(point)}));
  ASSERT_TRUE(ok(same)) << describe(same);
  EXPECT_TRUE(tavrik_host::as_bool(same.args()));

  const std::uint64_t add = make_object("handler_fixtures.add");
  // ATTR with an empty name calls the context itself: add(2, 3) gives 5.
  const auto sum =
      call(with_args(request(pb::FUNC_CALL_TYPE_ATTR, add, ""), {int_param(2), int_param(3)}));
  ASSERT_TRUE(ok(sum)) << describe(sum);
  EXPECT_EQ(as_uint(sum.args()), 5u);
}

// The engine keeps the Python strings of recent attribute names: each name
// must still reach its own attribute, on whichever object, when more names
// are used than it keeps and when a name is too long to be kept.
TEST(AttrRequest, EveryNameReadsItsOwnAttributeHoweverManyNamesAreUsed) {
  // Forty short names on each object, plus three 70-character names on the first only.
  const std::string long_prefix(70, 'n');
  const std::uint64_t first = make_object(
      "__import__('types').SimpleNamespace(**{f'a{i}': i for i in range(40)}, "
      "**{'" + long_prefix + "' + str(i): 1000 + i for i in range(3)})");
  const std::uint64_t second = make_object(
      "__import__('types').SimpleNamespace(**{f'a{i}': 100 + i for i in range(40)})");
  // The second pass repeats every name after all others have been used in between.
  for (int pass = 0; pass < 2; ++pass) {
    for (int i = 0; i < 40; ++i) {
      const std::string name = "a" + std::to_string(i);
      SCOPED_TRACE(name + ", pass " + std::to_string(pass));
      const auto on_first = call(request(pb::FUNC_CALL_TYPE_REF, first, name));
      ASSERT_TRUE(ok(on_first)) << describe(on_first);
      EXPECT_EQ(as_uint(on_first.args()), static_cast<std::uint64_t>(i));
      const auto on_second = call(request(pb::FUNC_CALL_TYPE_REF, second, name));
      ASSERT_TRUE(ok(on_second)) << describe(on_second);
      EXPECT_EQ(as_uint(on_second.args()), static_cast<std::uint64_t>(100 + i));
    }
    for (int i = 0; i < 3; ++i) {
      const auto long_name = call(request(pb::FUNC_CALL_TYPE_REF, first, long_prefix + std::to_string(i)));
      ASSERT_TRUE(ok(long_name)) << describe(long_name);
      EXPECT_EQ(as_uint(long_name.args()), static_cast<std::uint64_t>(1000 + i));
    }
    // The second object has no long name, so this read must fail even right after the first
    // object's long names were read.
    expect_exception(call(request(pb::FUNC_CALL_TYPE_REF, second, long_prefix + "0")),
                     "AttributeError");
  }
}

TEST(AttrRequest, DottedNameIsOneAttributeNotAPath) {
  const std::uint64_t dotted = make_object("handler_fixtures.DottedName()");
  // "a.b" is passed to the lookup as one attribute name.
  const auto found = call(request(pb::FUNC_CALL_TYPE_REF, dotted, "a.b"));
  ASSERT_TRUE(ok(found)) << describe(found);
  EXPECT_EQ(as_uint(found.args()), 5u);

  const std::uint64_t point = make_object("handler_fixtures.Point(3, 4)");
  // No path is walked, so x.real is a missing attribute of the point.
  expect_exception(call(request(pb::FUNC_CALL_TYPE_REF, point, "x.real")), "AttributeError");
}

TEST(AttrRequest, ChainAnswersTheLastStepAndRegistersNothingOnTheWay) {
  const std::uint64_t fixtures = import_module("handler_fixtures");
  const std::uint64_t before = make_object("[]");

  auto chain = request(pb::FUNC_CALL_TYPE_REF, fixtures, "origin");
  *chain.mutable_child() = with_args(step(pb::FUNC_CALL_TYPE_ATTR, "total"), {int_param(1)});
  const auto response = call(chain);
  ASSERT_TRUE(ok(response)) << describe(response);
  EXPECT_EQ(as_uint(response.args()), 8u);

  // An eval registers exactly its result and its two namespaces; any more
  // between the two probes would be the chain's intermediate value.
  EXPECT_EQ(make_object("[]") - before, 3u);
}

TEST(AttrRequest, FailingSecondStepKeepsTheFirstStepsEffect) {
  const std::uint64_t point = make_object("handler_fixtures.Point(0, 0)");
  auto chain =
      with_args(request(pb::FUNC_CALL_TYPE_ATTR, point, "move"), {int_param(1), int_param(1)});
  *chain.mutable_child() = step(pb::FUNC_CALL_TYPE_REF, "missing");
  expect_exception(call(chain), "AttributeError");

  // x is 1 afterwards: the failure of the second step does not undo the first.
  const auto x = call(request(pb::FUNC_CALL_TYPE_REF, point, "x"));
  ASSERT_TRUE(ok(x)) << describe(x);
  EXPECT_EQ(as_uint(x.args()), 1u);
}

TEST(AttrRequest, ListResultTravelsAsAFreshListReference) {
  const std::uint64_t fixtures = import_module("handler_fixtures");
  const auto response = call(with_args(request(pb::FUNC_CALL_TYPE_ATTR, fixtures, "make_list"),
                                       {int_param(1), int_param(2)}));
  ASSERT_TRUE(ok(response)) << describe(response);
  const pb::CoreObjectParam list = as_core(response.args());
  EXPECT_EQ(list.type(), pb::LIST);
  EXPECT_EQ(list.path(), "list");
  // A newly registered result gets an id above the module's, which was registered earlier.
  EXPECT_GT(list.id(), fixtures);
  EXPECT_EQ(repr_of(list.id()), "[1, 2]");
}

TEST(AttrRequest, ChildStepOfAnotherAccessTypeWithoutArgumentsIsRefused) {
  const std::uint64_t fixtures = import_module("handler_fixtures");
  auto chain = request(pb::FUNC_CALL_TYPE_REF, fixtures, "origin");
  *chain.mutable_child() = step(pb::FUNC_CALL_TYPE_GET, "x");
  expect_failure(call(chain), pb::STATUS_CODE_ERROR,
                 "Unsupported access type 'FUNC_CALL_TYPE_GET' for an attribute step without "
                 "arguments.");
}

TEST(AttrRequest, FailuresOfTheStepBecomeErrorStatuses) {
  const std::uint64_t fixtures = import_module("handler_fixtures");
  const struct {
    const char* label;
    pb::FuncCallDescriptor request;
    pb::StatusCode code;
    std::string message;
  } cases[] = {
      {"missing attribute", request(pb::FUNC_CALL_TYPE_REF, fixtures, "no_such_name"),
       pb::STATUS_CODE_EXCEPTION, "AttributeError: "},
      {"called function raises",
       with_args(request(pb::FUNC_CALL_TYPE_ATTR, fixtures, "fail"), {str_param("boom")}),
       pb::STATUS_CODE_EXCEPTION, "ValueError: boom"},
      {"args that are no sequence",
       [&] {
         auto r = request(pb::FUNC_CALL_TYPE_ATTR, fixtures, "add");
         *r.mutable_args() = int_param(1);
         return r;
       }(),
       pb::STATUS_CODE_EXCEPTION, "TypeError: "},
      {"argument naming no registered object",
       with_args(request(pb::FUNC_CALL_TYPE_ATTR, fixtures, "add"),
                 {tavrik_host::core_param(987654)}),
       pb::STATUS_CODE_ERROR, "Python Core object with id 987654 does not exist."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    expect_failure(call(c.request), c.code, c.message);
  }
}

}  // namespace
}  // namespace handler_test
