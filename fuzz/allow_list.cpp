/*
 * Rewrites a fuzzed request descriptor in place so that its code text, file, module or attribute
 * name comes from fixed lists and small object ids point at live fixtures. restrict first demotes
 * a disallowed top-level shutdown, then restrict_step maps the step's name through choose, remaps
 * its attr_path id, walks args, kwargs and locals with restrict_param, and repeats for the child
 * step. The pick_ functions index the same lists by number through nth, for seeds and the mutator.
 * The lists are constant arrays, so no changing state is shared between calls.
 */
#include "allow_list.h"

#include <functional>
#include <iterator>

namespace pb = tavrik_python_func_param_pkg;

namespace fuzz_allow_list {

// kFiles starts with this path, so a file name the mutator makes up can map onto it.
const char* const kHarmlessFile = "/tmp/tavrik_fuzz_harmless.py";

namespace {

// Each finishes at once and allocates little, whatever the namespace holds.
const char* const kEvalCode[] = {"1 + 1",
                                 "[1, 2, 3]",
                                 "{'a': 1, 'b': [2, 3]}",
                                 "(1, 'two', 3.5, None, True)",
                                 "float('nan')",
                                 "float('inf')",
                                 "-float('inf')",
                                 "-0.0",
                                 "-2**63",
                                 "2**64 - 1",
                                 "2**100",
                                 "'text'",
                                 "'h\\u00e9\\U0001F600'",
                                 "b'\\x00\\xff'",
                                 "bytearray(b'ab')",
                                 "{1, 2}",
                                 "object()",
                                 "1 / 0",
                                 "[[1, [2, [3]]], {'k': (4,)}]",
                                 "x",
                                 "len(x)",
                                 "None",
                                 "True",
                                 "[0] * 2**60",
                                 "(lambda g: g(g))(lambda g: g(g))",
                                 "{'nested': {'deeper': [1.5, 'x']}}",
                                 "[]",
                                 "{}",
                                 "()"};
// Besides plain statements, the list raises ValueError, SystemExit, KeyboardInterrupt and
// MemoryError, so exec's exception paths are reached.
const char* const kExecCode[] = {"x = 1",
                                 "y = [1, 2]",
                                 "pass",
                                 "raise ValueError('fuzz')",
                                 "raise SystemExit(2)",
                                 "raise KeyboardInterrupt",
                                 "import math",
                                 "del undefined_name",
                                 "z = {'k': x}",
                                 "class C:\n    pass\nc = C()",
                                 "raise MemoryError",
                                 "x = [i for i in range(10)]"};
// The missing path and the empty string reach an EVAL_FILE's failure paths; kModules likewise ends
// with a missing and an empty name.
const char* const kFiles[] = {kHarmlessFile, "/nonexistent/tavrik_fuzz.py", ""};
const char* const kModules[] = {"math", "json", "collections", "string", "no_such_module_tavrik",
                                ""};
// Attributes whose calls stay cheap for any arguments a request can carry.
const char* const kAttributes[] = {"append",
                                   "count",
                                   "index",
                                   "keys",
                                   "values",
                                   "items",
                                   "get",
                                   "pop",
                                   "copy",
                                   "upper",
                                   "lower",
                                   "split",
                                   "strip",
                                   "startswith",
                                   "bit_length",
                                   "real",
                                   "imag",
                                   "conjugate",
                                   "is_integer",
                                   "hex",
                                   "tolist",
                                   "sqrt",
                                   "floor",
                                   "isnan",
                                   "isinf",
                                   "isfinite",
                                   "gcd",
                                   "fsum",
                                   "loads",
                                   "pi",
                                   "e",
                                   "nan",
                                   "inf",
                                   "OrderedDict",
                                   "Counter",
                                   "digits",
                                   "capwords",
                                   "no_such_attribute",
                                   "__doc__",
                                   "__len__"};

// A listed name is kept as it is; any other is hashed onto the list, so the same made-up name
// always picks the same entry in a run. For example, with kFiles (N = 3), a name hashing to 10
// picks kFiles[1]. The empty string is listed only in kFiles and kModules, so elsewhere it is
// hashed too.
template <std::size_t N>
const char* choose(const char* const (&list)[N], const std::string& wanted) {
  for (const char* item : list) {
    if (wanted == item) return item;
  }
  return list[std::hash<std::string>()(wanted) % N];
}

// Wraps n around the list so any number is a valid index: with kModules (N = 6), n = 8 gives
// kModules[2], "collections".
template <std::size_t N>
const char* nth(const char* const (&list)[N], unsigned int n) {
  return list[n % N];
}

// Object references below 64 in a parameter, nested a few levels deep,
// name fixtures as the attr_path ids do, so that arguments reach the
// fixtures' conversions too. Answers whether it changed anything: a
// parameter is written again only then, so that payload bytes the mutator
// made are otherwise left as they came.
bool restrict_param(pb::ParamWrapper& param, const unsigned long* fixture_ids, int fixture_count,
                    int depth) {
  // Depth 0 ends the walk, so nesting below the caller's depth stays as it came; with no fixtures
  // there is nothing to map onto, which also keeps the modulo below from dividing by zero.
  if (depth == 0 || fixture_count == 0) return false;
  switch (param.parameter_type()) {
    case pb::PARAM_TYPE_CORE_OBJECT: {
      pb::CoreObjectParam reference;
      // A payload that does not parse, or an id of 64 or more, is left alone. Smaller ids wrap
      // over the fixtures: with 5 fixtures, id 12 becomes fixture_ids[2].
      if (!reference.ParseFromString(param.payload()) || reference.id() >= 64) return false;
      reference.set_id(fixture_ids[reference.id() % fixture_count]);
      param.set_payload(reference.SerializeAsString());
      return true;
    }
    // All three kinds are parsed as a TupleParam and walked item by item.
    case pb::PARAM_TYPE_TUPLE:
    case pb::PARAM_TYPE_LIST:
    case pb::PARAM_TYPE_TUPLE_AUX: {
      pb::TupleParam items;
      if (!items.ParseFromString(param.payload())) return false;
      bool changed = false;
      for (pb::ParamWrapper& item : *items.mutable_param_value()) {
        // The recursive call comes first in the ||, so it runs for every item even after an
        // earlier item has changed.
        changed = restrict_param(item, fixture_ids, fixture_count, depth - 1) || changed;
      }
      if (changed) param.set_payload(items.SerializeAsString());
      return changed;
    }
    case pb::PARAM_TYPE_DICT: {
      pb::DictParam pairs;
      if (!pairs.ParseFromString(param.payload())) return false;
      bool changed = false;
      for (pb::PairParam& pair : *pairs.mutable_param_value()) {
        changed = restrict_param(*pair.mutable_key(), fixture_ids, fixture_count, depth - 1) || changed;
        changed = restrict_param(*pair.mutable_val(), fixture_ids, fixture_count, depth - 1) || changed;
      }
      if (changed) param.set_payload(pairs.SerializeAsString());
      return changed;
    }
    // Every other kind is left exactly as it came.
    default:
      return false;
  }
}

void restrict_step(pb::FuncCallDescriptor& step, const unsigned long* fixture_ids,
                   int fixture_count) {
  switch (step.access_type()) {
    case pb::FUNC_CALL_TYPE_EVAL:
      // Eval, exec and eval-file each draw from their own list; an import maps its module path
      // instead, and its attr_name is not touched.
      step.set_attr_name(choose(kEvalCode, step.attr_name()));
      break;
    case pb::FUNC_CALL_TYPE_EXEC:
      step.set_attr_name(choose(kExecCode, step.attr_name()));
      break;
    case pb::FUNC_CALL_TYPE_EVAL_FILE:
      step.set_attr_name(choose(kFiles, step.attr_name()));
      break;
    case pb::FUNC_CALL_TYPE_IMPORT:
      step.mutable_attr_path()->set_path(choose(kModules, step.attr_path().path()));
      break;
    default:
      // Every other access type maps a non-empty name onto kAttributes; an empty name stays empty.
      if (!step.attr_name().empty()) step.set_attr_name(choose(kAttributes, step.attr_name()));
      break;
  }
  // For an import, mutable_attr_path above creates attr_path if it was absent, so has_attr_path
  // then holds and its default id 0 maps to fixture_ids[0].
  if (step.has_attr_path() && step.attr_path().id() < 64 && fixture_count > 0) {
    step.mutable_attr_path()->set_id(fixture_ids[step.attr_path().id() % fixture_count]);
  }
  // Each top-level parameter is walked four levels deep; the results are ignored because
  // restrict_param already writes back what it changed.
  constexpr int kParamDepth = 4;
  if (step.has_args()) restrict_param(*step.mutable_args(), fixture_ids, fixture_count, kParamDepth);
  if (step.has_kwargs()) {
    restrict_param(*step.mutable_kwargs(), fixture_ids, fixture_count, kParamDepth);
  }
  if (step.has_locals()) {
    restrict_param(*step.mutable_locals(), fixture_ids, fixture_count, kParamDepth);
  }
  // A child step gets the same treatment, and the chain is followed to its end; a child's shutdown
  // access type is not changed here.
  if (step.has_child()) restrict_step(*step.mutable_child(), fixture_ids, fixture_count);
}

}  // namespace

void restrict(pb::FuncCallDescriptor& request, const unsigned long* fixture_ids, int fixture_count,
              bool allow_shutdown) {
  // The demotion happens before the names are mapped, so the demoted request then takes the
  // default attribute branch.
  if (request.access_type() == pb::FUNC_CALL_TYPE_SHUTDOWN && !allow_shutdown) {
    request.set_access_type(pb::FUNC_CALL_TYPE_FUNC);
  }
  restrict_step(request, fixture_ids, fixture_count);
}

// Any access type other than exec and eval-file, including ones that carry no code, falls back to
// the eval list.
const char* pick_code(int access_type, unsigned int n) {
  switch (access_type) {
    case pb::FUNC_CALL_TYPE_EXEC:
      return nth(kExecCode, n);
    case pb::FUNC_CALL_TYPE_EVAL_FILE:
      return nth(kFiles, n);
    default:
      return nth(kEvalCode, n);
  }
}

const char* pick_module(unsigned int n) { return nth(kModules, n); }
const char* pick_attribute(unsigned int n) { return nth(kAttributes, n); }

}  // namespace fuzz_allow_list
