/*
 * Changes a FuncCallDescriptor in place, drawing every choice from the given minstd_rand. mutate
 * applies one to three edits through mutate_step, which picks one of thirteen kinds of edit and
 * starts at depth four. Edits that need new content draw it from random_param, random_text,
 * random_kinds and the allow list. Case 7 either descends into the child step or builds one with
 * random_step, lowering depth by one per level and stopping at zero. random_param nests tuples,
 * lists and dicts only while depth is positive, so the recursion ends.
 */
#include "request_mutator.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "allow_list.h"
#include "param_builders.h"

namespace pb = tavrik_python_func_param_pkg;
using namespace param_builders;

namespace request_mutator {

namespace {

// Returns a value in [0, n) as random() modulo n, so n must be nonzero. The payload index in
// mutate_step is drawn only after the payload is checked to be non-empty.
unsigned int below(rng& random, unsigned int n) { return static_cast<unsigned int>(random() % n); }

double interesting_real(rng& random) {
  // Edge cases of double handling: NaN, both infinities, negative zero, the smallest denormal and
  // the largest finite value, with 1.5 as one ordinary value.
  const double values[] = {std::numeric_limits<double>::quiet_NaN(),
                           std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity(),
                           -0.0,
                           std::numeric_limits<double>::denorm_min(),
                           std::numeric_limits<double>::max(),
                           1.5};
  return values[below(random, std::size(values))];
}

std::int64_t interesting_int(rng& random) {
  // Limits of signed 8-, 32- and 64-bit integers and the values around zero. Callers that need
  // unsigned values cast these, so -1 becomes UINT64_MAX.
  const std::int64_t values[] = {0, 1, -1, 127, 128, INT32_MAX, INT64_MIN, INT64_MAX};
  return values[below(random, std::size(values))];
}

// Picks one of four shapes: an allow-listed attribute name, two bytes that are not UTF-8, 0 to 299
// copies of 'k', or a three-byte string with an embedded NUL, which survives only because the
// length is passed to the constructor.
std::string random_text(rng& random) {
  switch (below(random, 4)) {
    case 0:
      return fuzz_allow_list::pick_attribute(random());
    case 1:
      return std::string("\xFF\xFE", 2);  // not UTF-8
    case 2:
      return std::string(below(random, 300), 'k');
    default:
      return std::string("a\0b", 3);
  }
}

// Makes 0 to 3 entries, each one level shallower, so an empty container is possible.
std::vector<ParamWrapper> random_items(rng& random, int depth) {
  std::vector<ParamWrapper> items(below(random, 4));
  for (auto& item : items) item = random_param(random, depth - 1);
  return items;
}

pb::FuncCallDescriptor random_step(rng& random, int depth);

// A typed call's kinds: mostly well formed, from every kind, sometimes not.
std::string random_kinds(rng& random) {
  static const char* const kinds[] = {"u8", "u64", "i7", "i64", "u200", "i130", "bool", "real",
                                      "str", "bytes", "ints", "reals", "strs", "obj", "none", "u0", "q"};
  constexpr int kKinds = sizeof kinds / sizeof kinds[0];
  if (below(random, 8) == 0) return random_text(random);
  std::string text;
  // i starts at 0 to 3 and each pass appends one kind, with a comma before all but the first. Two
  // passes and the arrow give, for example, "u8,str->bool", while zero passes give just "->bool".
  for (int i = below(random, 4); i > 0; --i) text += std::string(text.empty() ? "" : ",") + kinds[below(random, kKinds)];
  return text + "->" + kinds[below(random, kKinds)];
}

void mutate_step(pb::FuncCallDescriptor& step, rng& random, int depth) {
  switch (below(random, 13)) {
    case 0: {
      // Known access types mostly, unknown ones sometimes.
      const auto* type = pb::AccessType_descriptor();
      if (below(random, 8) == 0) {
        // minstd_rand yields positive numbers, so this gives numbers from -10 to 989.
        step.set_access_type(static_cast<pb::AccessType>(static_cast<int>(random()) % 1000 - 10));
      } else {
        // Chooses by index among the declared values and then takes that value's number, so gaps
        // in the enum's numbering do not matter.
        step.set_access_type(
            static_cast<pb::AccessType>(type->value(below(random, type->value_count()))->number()));
      }
      break;
    }
    case 1:
      // Half the time a raw draw below 2^31, otherwise an edge integer reinterpreted as unsigned.
      step.set_id(below(random, 2) ? random()
                                   : static_cast<std::uint64_t>(interesting_int(random)));
      break;
    case 2:
      // Three in four ids fall in 0 to 69, the same small range random_param uses for core object
      // ids.
      step.mutable_attr_path()->set_id(below(random, 4) ? below(random, 70) : random());
      break;
    case 3:
      // The step's current access type is passed to pick_code, so the order of edits within one
      // run affects this choice.
      step.set_attr_name(below(random, 2) ? fuzz_allow_list::pick_code(step.access_type(), random())
                                          : random_text(random));
      break;
    case 4:
      step.mutable_attr_path()->set_path(fuzz_allow_list::pick_module(random()));
      break;
    case 5:
      *step.mutable_args() =
          below(random, 3) ? tuple_param(random_items(random, 3)) : random_param(random, 3);
      break;
    case 6: {
      std::vector<std::pair<ParamWrapper, ParamWrapper>> pairs;
      // Builds zero to two pairs, and zero gives an empty dict. Keys are mostly allow-listed
      // attribute strings and sometimes any shallow parameter.
      for (int i = below(random, 3); i > 0; --i) {
        pairs.emplace_back(below(random, 4)
                               ? string_param(fuzz_allow_list::pick_attribute(random()))
                               : random_param(random, 1),
                           random_param(random, 2));
      }
      *(below(random, 2) ? step.mutable_kwargs() : step.mutable_locals()) = dict_param(pairs);
      break;
    }
    case 7:
      // Recurses only while depth is positive: an existing child is edited, a missing one is built
      // by random_step, and at depth zero this edit does nothing.
      if (step.has_child() && depth > 0) {
        mutate_step(*step.mutable_child(), random, depth - 1);
      } else if (depth > 0) {
        *step.mutable_child() = random_step(random, depth - 1);
      }
      break;
    case 8:
      // Without arguments a step reads an attribute (or takes the object by
      // value) instead of calling it.
      if (below(random, 2)) {
        step.clear_child();
      } else {
        step.clear_args();
      }
      break;
    case 9:
      step.mutable_status()->set_status_code(static_cast<pb::StatusCode>(below(random, 4)));
      step.mutable_status()->set_error_message(random_text(random));
      break;
    case 10:
      if (step.has_args()) {
        // Payload bytes that may no longer parse as the declared type.
        std::string payload = step.args().payload();
        if (!payload.empty())
          payload[below(random, payload.size())] ^= static_cast<char>(1 + below(random, 255));
        else
          payload = "\x0A\x01";
        step.mutable_args()->set_payload(payload);
      }
      break;
    case 11:
      // A typed call's set-up (its kinds) or its argument words: small
      // numbers (the fixtures' buffers and indices among them) or any.
      if (below(random, 3) == 0) {
        step.set_typed_kinds(random_kinds(random));
      } else {
        // The kinds are cleared too, so the new list of 0 to 4 words stands without a declared
        // set-up.
        step.clear_typed_kinds();
        step.clear_typed_words();
        for (int i = below(random, 5); i > 0; --i) {
          step.add_typed_words(below(random, 2) ? below(random, 40)
                                                : static_cast<std::uint64_t>(interesting_int(random)));
        }
      }
      break;
    default:
      // Retypes the arguments to a number from 0 to 11 and leaves the payload as it is, creating
      // the args if they are absent.
      step.mutable_args()->set_parameter_type(static_cast<pb::ParamType>(below(random, 12)));
      break;
  }
}

pb::FuncCallDescriptor random_step(rng& random, int depth) {
  pb::FuncCallDescriptor step;
  // Starts from an empty descriptor and applies one to four edits at the given depth.
  for (int i = 1 + below(random, 4); i > 0; --i) mutate_step(step, random, depth);
  return step;
}

}  // namespace

ParamWrapper random_param(rng& random, int depth) {
  // At depth zero only cases 0 to 9 can be drawn, none of which recurse, and this ends the
  // nesting. A positive depth adds the three containers and the deep tuple chain.
  const unsigned int kinds = depth > 0 ? 14 : 10;
  switch (below(random, kinds)) {
    case 0:
      return int_param(interesting_int(random));
    case 1:
      // Either a draw below 2^31 or the largest 64-bit unsigned value.
      return uint_param(below(random, 2) ? random() : UINT64_MAX);
    case 2:
      return real_param(interesting_real(random));
    case 3:
      return string_param(random_text(random));
    case 4:
      return bool_param(below(random, 2));
    case 5:
      return none_param();
    case 6:
      return core_object_param(below(random, 2) ? below(random, 70) : random());
    case 7: {
      pb::ObjectParam object;
      static const char* const names[] = {"int", "bytes", "int64_list", "float"};
      object.set_type_name(names[below(random, 4)]);
      // For int64_list, now and then a length that is not a whole number of
      // 8-byte elements.
      object.set_param_value(std::string(below(random, 33), '\xFF'));
      return wrap(pb::PARAM_TYPE_OBJECT, object.SerializeAsString());
    }
    case 8:
      // Type numbers 12 to 111, above the 0 to 11 drawn elsewhere, each with the same fixed
      // payload.
      return wrap(static_cast<ParamType>(12 + below(random, 100)), "\x08\x01");
    case 9:
      // One fixed payload under a type number from 0 to 11, so the same bytes arrive under each of
      // those types.
      return wrap(static_cast<ParamType>(below(random, 12)), std::string("\x12\x05zz", 4));
    case 10:
      return tuple_param(random_items(random, depth));
    case 11:
      return sequence_param(pb::PARAM_TYPE_LIST, random_items(random, depth));
    case 12: {
      std::vector<std::pair<ParamWrapper, ParamWrapper>> pairs;
      for (int i = below(random, 3); i > 0; --i) {
        pairs.emplace_back(random_param(random, depth - 1), random_param(random, depth - 1));
      }
      return dict_param(pairs);
    }
    default: {
      // Deep nesting, deeper than any sensible testbench sends.
      ParamWrapper value = int_param(0);
      // Reached only when depth is positive, yet the 10 to 59 levels of one-element tuples ignore
      // depth.
      for (int i = 0, n = 10 + below(random, 50); i < n; ++i) value = tuple_param({value});
      return value;
    }
  }
}

void mutate(pb::FuncCallDescriptor& request, rng& random) {
  // Edits reach the request and at most four child levels below it. Children already nested deeper
  // are left as they are.
  for (int i = 1 + below(random, 3); i > 0; --i) mutate_step(request, random, 4);
}

}  // namespace request_mutator
