// Both roads side by side: each request the engine serves goes once as
// serialised bytes (py_request_dpic) and once field by field
// (tavrik_field_*_dpic), and the two answers must be the same message.
// No answer here carries a NUL byte in a text: the field road's text
// readers drop them, as SystemVerilog strings hold none.
#include <gtest/gtest.h>

#include <google/protobuf/util/message_differencer.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "handler_session.h"
#include "tavrik/tavrik.h"

namespace handler_test {
namespace {

using tavrik_host::bool_param;
using tavrik_host::core_param;
using tavrik_host::dict_param;
using tavrik_host::exec_request;
using tavrik_host::import_request;
using tavrik_host::int_param;
using tavrik_host::list_param;
using tavrik_host::none_param;
using tavrik_host::real_param;
using tavrik_host::request;
using tavrik_host::str_param;
using tavrik_host::tuple_param;
using tavrik_host::uint_param;

// The largest uint64 value, used as an id that nothing registers: masked leaves it unchanged
// because it is never below the probe taken after the answer, so both roads must report it
// identically.
constexpr std::uint64_t kNoSuchId = 18446744073709551615ull;

// ---- ids the engine registers while a case runs ----
//
// A case changes what it acts on (SET, APPEND, DEL, ...), so each road gets
// objects of its own, made by the case's set-up just before the request.
// Their ids, and those of whatever the request registers, differ between
// the roads and nothing else may. Registry ids only grow, one at a time: a
// probe registered before the set-up and one after the answer bound the
// ids the case registered, and each becomes its distance from the first
// probe, in a range no real id reaches. Ids outside that span (objects made
// before, unknown ids in requests) stay as they are and must match as
// they are. The spans' lengths must match too: the same requests register
// as many objects on either road.
struct fresh_span {
  std::uint64_t after;   // the probe before the set-up
  std::uint64_t before;  // the probe after the answer
};

// Two to the 62nd; an id 3 past the first probe becomes kFreshIds + 3 on both roads.
constexpr std::uint64_t kFreshIds = std::uint64_t{1} << 62;

// GLOBALS registers __main__'s dict and answers its id, which serves as a marker in the growing id
// sequence.
std::uint64_t probe() { return ref_id(call(request(pb::FUNC_CALL_TYPE_GLOBALS))); }

// Only ids strictly between the probes are masked; the probes themselves keep their values. With
// after 100 and before 105, id 102 becomes kFreshIds + 2, while 100, 105 and 7 stay as they are.
std::uint64_t masked(std::uint64_t id, const fresh_span& span) {
  return id > span.after && id < span.before ? kFreshIds + (id - span.after) : id;
}

template <class Payload, class Edit>
void edit_payload(pb::ParamWrapper& value, Edit edit) {
  // Payloads are nested messages stored as bytes, so an id inside one can only be masked by
  // parsing, editing and serialising it again.
  Payload payload;
  if (!payload.ParseFromString(value.payload())) return;  // then compared as it is
  edit(payload);
  value.set_payload(payload.SerializeAsString());
}

void mask_ids(pb::ParamWrapper& value, const fresh_span& span) {
  // The wrapper's own id is masked first, then the payload according to its kind.
  value.set_id(masked(value.id(), span));
  switch (value.parameter_type()) {
    case pb::PARAM_TYPE_CORE_OBJECT:
      edit_payload<pb::CoreObjectParam>(value, [&](pb::CoreObjectParam& r) { r.set_id(masked(r.id(), span)); });
      break;
    // Tuples, lists and aux tuples share the TupleParam layout; each element is masked
    // recursively, so references nested at any depth are reached.
    case pb::PARAM_TYPE_TUPLE:
    case pb::PARAM_TYPE_LIST:
    case pb::PARAM_TYPE_TUPLE_AUX:
      edit_payload<pb::TupleParam>(value, [&](pb::TupleParam& t) {
        for (pb::ParamWrapper& element : *t.mutable_param_value()) mask_ids(element, span);
      });
      break;
    case pb::PARAM_TYPE_DICT:
      // Keys and values are masked separately, and only when present, since a pair may lack
      // either.
      edit_payload<pb::DictParam>(value, [&](pb::DictParam& d) {
        for (pb::PairParam& pair : *d.mutable_param_value()) {
          if (pair.has_key()) mask_ids(*pair.mutable_key(), span);
          if (pair.has_val()) mask_ids(*pair.mutable_val(), span);
        }
      });
      break;
    // Other kinds, such as scalars, strings and raw object payloads, keep their payload and are
    // compared byte for byte.
    default:
      break;
  }
}

void mask_ids(pb::FuncCallDescriptor& answer, const fresh_span& span) {
  // An answer may carry ids in attr_path (an import answer puts the module's id there) and in each
  // parameter field; the child step has the same shape and is masked recursively.
  if (answer.has_attr_path()) answer.mutable_attr_path()->set_id(masked(answer.attr_path().id(), span));
  if (answer.has_args()) mask_ids(*answer.mutable_args(), span);
  if (answer.has_kwargs()) mask_ids(*answer.mutable_kwargs(), span);
  if (answer.has_locals()) mask_ids(*answer.mutable_locals(), span);
  if (answer.has_child()) mask_ids(*answer.mutable_child(), span);
}

// ---- the cases ----

struct parity_case {
  const char* label;
  // Sets up fresh objects and answers the request on them; runs once per
  // road.
  std::function<pb::FuncCallDescriptor()> request;
};

using road = pb::FuncCallDescriptor (*)(const pb::FuncCallDescriptor&);

struct road_answer {
  pb::FuncCallDescriptor answer;
  // before minus after: every id the set-up and request registered, plus the closing probe.
  std::uint64_t registered;
  // The field road's answer as its bytes give it whole.
  pb::FuncCallDescriptor whole;
};

// The set-up runs inside c.request(), after the first probe, so the objects it makes fall in the
// masked span.
road_answer on_road(const parity_case& c, road send) {
  const std::uint64_t after = probe();
  pb::FuncCallDescriptor r = c.request();
  // Both roads get the same request id, which the answer must echo.
  r.set_id(4242);
  road_answer out{send(r), 0, {}};
  // The field road also keeps the answer as its whole bytes give it; on the byte road whole stays
  // empty and masking it changes nothing.
  if (send == tavrik_host::call_by_fields) out.whole = tavrik_host::whole_field_answer();
  const std::uint64_t before = probe();
  mask_ids(out.answer, {after, before});
  mask_ids(out.whole, {after, before});
  // Example: first probe 100, a set-up object 101, an answer object 102 and a second probe 103
  // give 3; the other road must also register 3.
  out.registered = before - after;
  return out;
}

void expect_same(const pb::FuncCallDescriptor& bytes, const pb::FuncCallDescriptor& fields, const char* read) {
  // MessageDifferencer compares field by field and writes each difference into the string, which
  // is shown with both messages when they differ.
  google::protobuf::util::MessageDifferencer differ;
  std::string differences;
  differ.ReportDifferencesToString(&differences);
  EXPECT_TRUE(differ.Compare(bytes, fields))
      << read << ": " << differences << "bytes:\n" << bytes.DebugString() << "fields:\n" << fields.DebugString();
}

void expect_same_answer(const parity_case& c) {
  SCOPED_TRACE(c.label);
  // The byte road runs first and the field road second; each builds its own fresh objects through
  // the case's set-up.
  const road_answer bytes = on_road(c, tavrik_host::call_by_bytes);
  const road_answer fields = on_road(c, tavrik_host::call_by_fields);
  // Only the byte road's id is checked here; the comparisons below extend it to the field road.
  EXPECT_EQ(bytes.answer.id(), 4242u);
  EXPECT_EQ(fields.registered, bytes.registered) << "objects registered on each road";
  expect_same(bytes.answer, fields.answer, "read field by field");
  // The field road's answer is compared twice: as read field by field and as its serialised bytes
  // give it.
  expect_same(bytes.answer, fields.whole, "read whole");
}

// Every kind of argument, nested: what call_by_fields hands over through
// each export (scalars, strings, references, open/close, raw payloads).
pb::ParamWrapper every_kind_of_argument(std::uint64_t list) {
  // Covers scalars at their edges (the largest uint64, negative zero), nested tuples, lists and
  // dicts including empty ones, an aux tuple, raw object payloads that hold NUL bytes, and a
  // reference to list.
  return tuple_param({
      int_param(-5),
      uint_param(~std::uint64_t{0}),
      real_param(-0.0),
      bool_param(true),
      none_param(),
      str_param("t\xc3\xa9xt"),
      list_param({tuple_param({int_param(1), str_param("a")}),
                  dict_param({{str_param("k"), list_param({})},
                              {int_param(2), tuple_param({})},
                              {tuple_param({bool_param(false), none_param()}), dict_param({})}})}),
      param_builders::sequence_param(pb::PARAM_TYPE_TUPLE_AUX, {real_param(2.5)}),
      param_builders::object_param("int", std::string("\x00\x00\x00\x00\x00\x00\x00\x00\x80", 9)),  // -2**71
      param_builders::object_param("bytes", std::string("a\0b", 3)),
      param_builders::object_param("int64_list", std::string("\x01\0\0\0\0\0\0\0\xfe\xff\xff\xff\xff\xff\xff\xff", 16)),
      core_param(list),
  });
}

// Makes the callable, asks the typed interface for a shape over it from kinds, and answers the
// shape's id; a non-zero status throws with the interface's error text.
std::uint64_t shape_of(const std::string& callable, const char* kinds) {
  std::uint64_t shape = 0;
  if (tavrik_typed_shape_dpic(make_object(callable), "", kinds, &shape) != 0) {
    throw std::runtime_error(tavrik_typed_error_dpic());
  }
  return shape;
}

// Deeper than any container the field road has opened before, and larger
// than the first block of its builder's arena.
pb::ParamWrapper deep_and_large_argument() {
  // Forty list levels wrap a 20000-character string, each level pairing its depth with the level
  // inside it.
  pb::ParamWrapper nested = str_param(std::string(20000, 'x'));
  for (int depth = 0; depth < 40; ++depth) nested = list_param({int_param(depth), nested});
  std::vector<pb::ParamWrapper> many;
  // 2000 unsigned values, each i shifted left by 40: i = 3 gives 3298534883328.
  for (int i = 0; i < 2000; ++i) many.push_back(uint_param(static_cast<std::uint64_t>(i) << 40));
  return tuple_param({nested, tuple_param(many)});
}

// Replaces the request's kwargs whole; for EVAL and EXEC the cases below use them as globals.
pb::FuncCallDescriptor with_kwargs(pb::FuncCallDescriptor r, pb::ParamWrapper kwargs) {
  *r.mutable_kwargs() = std::move(kwargs);
  return r;
}

std::string file_with(const std::string& text) {
  // mkstemp replaces the six Xs with a unique suffix and creates the file; the descriptor is
  // closed and the file reopened by name for writing.
  char path[] = "/tmp/road_parity_XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) throw std::runtime_error("mkstemp failed");
  close(fd);
  std::ofstream(path) << text;
  return path;
}

// `script` is a file that EVAL_FILE runs.
std::vector<parity_case> every_access_type(const std::string& script) {
  // Registered once here, so that the set-ups below find them registered
  // on both roads alike.
  const std::uint64_t fixtures = import_module("handler_fixtures");
  // Kept for RUN_TASK, whose request names parity_task on __main__.
  const std::uint64_t main_module = import_module("__main__");
  // Registered once ahead of the IMPORT case, which looks the module up and deletes its entry
  // before importing it again.
  import_module("colorsys");
  // A coroutine function defined in __main__ for the RUN_TASK case; it returns at once.
  run_in_main("async def parity_task(x):\n    return x * 2\n");
  // The captures use [=], so fixtures, main_module and script are copied into lambdas that run
  // after this function returns; each lambda's make_object calls run once per road.
  return {
      {"FUNC is not served", [] { return on(pb::FUNC_CALL_TYPE_FUNC, 0, {int_param(1)}); }},
      {"ATTR calls with every kind of argument, nested",
       [=] {
         // The empty args that with_args sets are replaced at once by the full argument tuple, and
         // kwargs hold a dict nested in a dict.
         auto r = with_args(request(pb::FUNC_CALL_TYPE_ATTR, fixtures, "describe"), {});
         *r.mutable_args() = every_kind_of_argument(make_object("[1, 2]"));
         return with_kwargs(r, dict_param({{str_param("key"), dict_param({{str_param("inner"), bool_param(false)}})}}));
       }},
      {"ATTR with a deep and large argument",
       [] {
         // The callable answers the last 200 characters of the nested value's repr and the sum of
         // many, so the answer stays short while the argument is large.
         auto r = request(pb::FUNC_CALL_TYPE_ATTR,
                          make_object("lambda nested, many: repr(nested)[-200:] + str(sum(many))"));
         *r.mutable_args() = deep_and_large_argument();
         return r;
       }},
      {"ATTR with a payload not of its kind",
       [] {
         // An INT-kind wrapper carrying a string's payload, so the payload does not parse as its
         // kind.
         return on(pb::FUNC_CALL_TYPE_ATTR, make_object("lambda x: x"),
                   {param_builders::wrap(pb::PARAM_TYPE_INT, str_param("abc").payload())});
       }},
      {"ATTR with a string holding a NUL byte",
       [] { return on(pb::FUNC_CALL_TYPE_ATTR, make_object("len"), {str_param(std::string("a\0b", 3))}); }},
      {"ATTR with an argument of an unsupported kind",
       [] {
         return on(pb::FUNC_CALL_TYPE_ATTR, make_object("repr"), {param_builders::wrap(pb::PARAM_TYPE_ENUM, "")});
       }},
      {"ATTR with an argument of an unknown kind number",
       [] {
         // 99 lies outside the declared ParamType values; the cast lets the wrapper carry it as a
         // raw number.
         return on(pb::FUNC_CALL_TYPE_ATTR, make_object("repr"),
                   {param_builders::wrap(static_cast<pb::ParamType>(99), "")});
       }},
      {"ATTR with a reference to an unknown id",
       [] { return on(pb::FUNC_CALL_TYPE_ATTR, make_object("repr"), {core_param(kNoSuchId)}); }},
      {"ATTR on an unknown id", [] { return request(pb::FUNC_CALL_TYPE_ATTR, kNoSuchId, "x"); }},
      // Calls whose arguments are all scalars, which go in one import and,
      // in caller mode, are served without a message; then every kind of
      // result they answer.
      {"ATTR of scalars calling a method",
       [=] { return with_args(request(pb::FUNC_CALL_TYPE_ATTR, fixtures, "add"), {int_param(-5), uint_param(7)}); }},
      {"ATTR of every scalar kind",
       [] {
         // Five scalar kinds at once; the callee answers their tuple's repr as a string.
         return on(pb::FUNC_CALL_TYPE_ATTR, make_object("lambda *a: repr(a)"),
                   {int_param(-1), uint_param(~std::uint64_t{0}), real_param(-0.0), bool_param(true), none_param()});
       }},
      {"ATTR of no arguments", [] { return on(pb::FUNC_CALL_TYPE_ATTR, make_object("lambda: None"), {}); }},
      {"ATTR of scalars answering a negative int",
       [] { return on(pb::FUNC_CALL_TYPE_ATTR, make_object("lambda x: -x"), {int_param(9)}); }},
      {"ATTR of scalars answering a uint beyond int64",
       [] { return on(pb::FUNC_CALL_TYPE_ATTR, make_object("lambda x: x * 2"), {uint_param(std::uint64_t{1} << 63)}); }},
      {"ATTR of scalars answering a big int",
       [] { return on(pb::FUNC_CALL_TYPE_ATTR, make_object("lambda x: -2**x"), {int_param(100)}); }},
      {"ATTR of scalars answering a negative zero",
       [] { return on(pb::FUNC_CALL_TYPE_ATTR, make_object("lambda x: -x"), {real_param(0.0)}); }},
      {"ATTR of scalars answering a bool",
       [] { return on(pb::FUNC_CALL_TYPE_ATTR, make_object("lambda x: not x"), {bool_param(false)}); }},
      {"ATTR of scalars answering a string",
       [] { return on(pb::FUNC_CALL_TYPE_ATTR, make_object("lambda n: 't\u00e9' * n"), {int_param(2)}); }},
      {"ATTR of scalars answering a string that is not UTF-8",
       [] { return on(pb::FUNC_CALL_TYPE_ATTR, make_object("lambda n: '\\udc80' * n"), {int_param(1)}); }},
      {"ATTR of scalars answering a subclass of int",
       [] {
         // IntEnum('E', 'A B') numbers its members from 1, so 2 selects B, an int subclass.
         return on(pb::FUNC_CALL_TYPE_ATTR, make_object("lambda n: __import__('enum').IntEnum('E', 'A B')(n)"),
                   {int_param(2)});
       }},
      {"ATTR of scalars answering a subclass of str",
       [] { return on(pb::FUNC_CALL_TYPE_ATTR, make_object("lambda n: type('S', (str,), {})('s' * n)"), {int_param(2)}); }},
      {"ATTR of scalars answering an object",
       [] { return on(pb::FUNC_CALL_TYPE_ATTR, make_object("lambda n: [None] * n"), {int_param(3)}); }},
      {"ATTR of scalars raising", [] { return on(pb::FUNC_CALL_TYPE_ATTR, make_object("lambda x: 1 / x"), {int_param(0)}); }},
      {"ATTR of scalars with no such attribute",
       [=] { return with_args(request(pb::FUNC_CALL_TYPE_ATTR, fixtures, "no_such_name"), {int_param(1)}); }},
      {"ATTR of scalars on an unknown id",
       [] { return with_args(request(pb::FUNC_CALL_TYPE_ATTR, kNoSuchId, "x"), {int_param(1)}); }},
      {"ATTR raising in Python",
       [=] { return with_args(request(pb::FUNC_CALL_TYPE_ATTR, fixtures, "fail"), {str_param("boom")}); }},
      {"PRINT", [] { return on(pb::FUNC_CALL_TYPE_PRINT, 0, {str_param("road parity"), int_param(7)}); }},
      {"IMPORT registering the module afresh",
       [] {
         // Its entry deleted, the module is registered again by the request.
         call(request(pb::FUNC_CALL_TYPE_DEL, import_module("colorsys")));
         return import_request("colorsys");
       }},
      {"IMPORT with a child step that has its own",
       [] {
         // Each child step acts on its parent's result: REF reads origin from the module, then
         // ATTR calls total on that value with 10.
         auto r = import_request("handler_fixtures");
         *r.mutable_child() = request(pb::FUNC_CALL_TYPE_REF, 0, "origin");
         *r.mutable_child()->mutable_child() = with_args(request(pb::FUNC_CALL_TYPE_ATTR, 0, "total"), {int_param(10)});
         return r;
       }},
      {"IMPORT of no module", [] { return import_request("no_module_of_road_parity"); }},
      {"EXEC in given globals and locals",
       [] {
         // kwargs give __main__'s dict as globals and locals give an inline dict with q = 5, so r
         // = q + 1 binds 6 in those locals.
         auto r = exec_request(pb::FUNC_CALL_TYPE_EXEC, "r = q + 1");
         *r.mutable_kwargs() = core_param(ref_id(call(request(pb::FUNC_CALL_TYPE_GLOBALS))));
         *r.mutable_locals() = dict_param({{str_param("q"), int_param(5)}});
         return r;
       }},
      {"EXEC raising", [] { return exec_request(pb::FUNC_CALL_TYPE_EXEC, "raise KeyError('k')"); }},
      {"EVAL of an int", [] { return exec_request(pb::FUNC_CALL_TYPE_EVAL, "-3"); }},
      {"EVAL of a uint", [] { return exec_request(pb::FUNC_CALL_TYPE_EVAL, "2**64 - 1"); }},
      {"EVAL of a big int", [] { return exec_request(pb::FUNC_CALL_TYPE_EVAL, "-2**100"); }},
      {"EVAL of a negative zero", [] { return exec_request(pb::FUNC_CALL_TYPE_EVAL, "-0.0"); }},
      {"EVAL of a bool", [] { return exec_request(pb::FUNC_CALL_TYPE_EVAL, "1 < 2"); }},
      {"EVAL of None", [] { return exec_request(pb::FUNC_CALL_TYPE_EVAL, "None"); }},
      {"EVAL of a string", [] { return exec_request(pb::FUNC_CALL_TYPE_EVAL, "'ab' * 2"); }},
      {"EVAL of a container", [] { return exec_request(pb::FUNC_CALL_TYPE_EVAL, "(1, [2.5, None], {'k': True})"); }},
      {"EVAL with keywords as globals",
       [] {
         // The kwargs dict is the evaluation's globals: a + b gives 40 + 2 = 42.
         return with_kwargs(exec_request(pb::FUNC_CALL_TYPE_EVAL, "a + b"),
                            dict_param({{str_param("a"), int_param(40)}, {str_param("b"), int_param(2)}}));
       }},
      {"EVAL_FILE", [=] { return exec_request(pb::FUNC_CALL_TYPE_EVAL_FILE, script); }},
      {"EVAL_FILE of no file", [] { return exec_request(pb::FUNC_CALL_TYPE_EVAL_FILE, "/nonexistent/road.py"); }},
      {"REF calling a method",
       [] {
         // move is called on Point(3, 4) with 1 and 2 as positional arguments.
         return with_args(request(pb::FUNC_CALL_TYPE_REF, make_object("handler_fixtures.Point(3, 4)"), "move"),
                          {int_param(1), int_param(2)});
       }},
      {"REF with a child step",
       [] {
         // The same chain as in the trace test: y of Point(3, 4) is 4, and 4.bit_length() answers
         // 3.
         auto r = request(pb::FUNC_CALL_TYPE_REF, make_object("handler_fixtures.Point(3, 4)"), "y");
         *r.mutable_child() = with_args(request(pb::FUNC_CALL_TYPE_ATTR, 0, "bit_length"), {});
         return r;
       }},
      {"DEL", [] { return request(pb::FUNC_CALL_TYPE_DEL, make_object("[1]")); }},
      {"DEL of an unknown id", [] { return request(pb::FUNC_CALL_TYPE_DEL, kNoSuchId); }},
      {"SET", [] { return on(pb::FUNC_CALL_TYPE_SET, make_object("[1, 2, 3]"), {int_param(0), str_param("a")}); }},
      {"GET", [] { return on(pb::FUNC_CALL_TYPE_GET, make_object("{'k': [1]}"), {str_param("k")}); }},
      {"GET of a missing key", [] { return on(pb::FUNC_CALL_TYPE_GET, make_object("{'k': [1]}"), {str_param("z")}); }},
      {"LEN", [] { return request(pb::FUNC_CALL_TYPE_LEN, make_object("[1, 2, 3]")); }},
      {"CLEAR", [] { return request(pb::FUNC_CALL_TYPE_CLEAR, make_object("{'k': 1}")); }},
      {"INSERT",
       [] {
         return on(pb::FUNC_CALL_TYPE_INSERT, make_object("[1]"),
                   {int_param(0), dict_param({{str_param("d"), list_param({none_param()})}})});
       }},
      {"INSERT at a position that is no int",
       [] { return on(pb::FUNC_CALL_TYPE_INSERT, make_object("[1]"), {str_param("x"), int_param(9)}); }},
      {"APPEND", [] { return on(pb::FUNC_CALL_TYPE_APPEND, make_object("[]"), {list_param({int_param(1)})}); }},
      {"CONTAINS", [] { return on(pb::FUNC_CALL_TYPE_CONTAINS, make_object("['x']"), {str_param("x")}); }},
      {"CREATE of a dict",
       [] {
         auto r = request(pb::FUNC_CALL_TYPE_CREATE);
         // CREATE takes the kind from attr_path's type and the contents from args.
         r.mutable_attr_path()->set_type(pb::DICT);
         *r.mutable_args() = dict_param({{str_param("k"), list_param({int_param(1)})}});
         return r;
       }},
      {"CREATE of a kind it does not make",
       [] {
         auto r = request(pb::FUNC_CALL_TYPE_CREATE);
         r.mutable_attr_path()->set_type(pb::OBJ);
         *r.mutable_args() = tuple_param({});
         return r;
       }},
      {"GLOBALS", [] { return request(pb::FUNC_CALL_TYPE_GLOBALS); }},
      {"IS",
       [] {
         // The same list is both the context and the operand, so identity holds.
         const std::uint64_t list = make_object("[]");
         return on(pb::FUNC_CALL_TYPE_IS, list, {core_param(list)});
       }},
      {"IS_NONE", [] { return request(pb::FUNC_CALL_TYPE_IS_NONE, make_object("[]")); }},
      {"EQUAL",
       [] {
         return on(pb::FUNC_CALL_TYPE_EQUAL, make_object("[1, 2]"), {list_param({int_param(1), int_param(2)})});
       }},
      {"EQUAL raising",
       [] { return on(pb::FUNC_CALL_TYPE_EQUAL, make_object("handler_fixtures.RaisingEquality()"), {int_param(1)}); }},
      {"DOC", [] { return on(pb::FUNC_CALL_TYPE_DOC, make_object("handler_fixtures.add"), {}); }},
      {"DOC with no args", [] { return request(pb::FUNC_CALL_TYPE_DOC, make_object("handler_fixtures.add")); }},
      {"REF_COUNT",
       [] {
         // The list is passed as its own argument, which adds one reference as in the
         // reference-count test.
         const std::uint64_t list = make_object("[0]");
         return on(pb::FUNC_CALL_TYPE_REF_COUNT, list, {core_param(list)});
       }},
      {"VALUE of nested values",
       [] {
         return request(pb::FUNC_CALL_TYPE_VALUE,
                        make_object("[[1, -2, 2**70, 'x', -0.0, None, True, b'a\\x00b', (1, (2,)), {'k': [3]}]][0]"));
       }},
      {"VALUE of what does not convert",
       [] { return request(pb::FUNC_CALL_TYPE_VALUE, make_object("[handler_fixtures.Point()]")); }},
      {"VALUE_INT64S", [] { return request(pb::FUNC_CALL_TYPE_VALUE_INT64S, make_object("[1, -2, 3]")); }},
      {"RUN_TASK of a coroutine that awaits nothing",
       [=] { return with_args(request(pb::FUNC_CALL_TYPE_RUN_TASK, main_module, "parity_task"), {int_param(21)}); }},
      {"SV_RETURN with no call waiting, carrying a failure",
       [] {
         // Id 77 has no call waiting; the failure status travels in the request itself.
         auto r = request(pb::FUNC_CALL_TYPE_SV_RETURN, 77);
         r.mutable_status()->set_status_code(pb::STATUS_CODE_ERROR);
         r.mutable_status()->set_error_message("the task failed");
         return r;
       }},
      {"TASK_RESUME with no coroutine waiting", [] { return request(pb::FUNC_CALL_TYPE_TASK_RESUME, 77); }},
      {"TYPED call of a shape", [] { return request(pb::FUNC_CALL_TYPE_TYPED, shape_of("lambda: 7", "->i64")); }},
      {"TYPED call of an unknown shape", [] { return request(pb::FUNC_CALL_TYPE_TYPED, kNoSuchId); }},
      {"an unknown access type", [] { return request(static_cast<pb::AccessType>(99), 0, "x"); }},
      {"a negative access type", [] { return request(static_cast<pb::AccessType>(-1), 0, "x"); }},
  };
}

TEST(RoadParity, EveryAccessTypeIsAnsweredAlikeOnBothRoads) {
  // The script file is written once and shared by the EVAL_FILE case on both roads; it is removed
  // after every case has run.
  const std::string script = file_with("parity_result = 6 * 7\n");
  // every_access_type registers the shared modules before any case runs, so they fall outside each
  // case's probe span.
  for (const parity_case& c : every_access_type(script)) expect_same_answer(c);
  std::remove(script.c_str());
}

}  // namespace
}  // namespace handler_test
