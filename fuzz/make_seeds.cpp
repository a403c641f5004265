// Writes the seed corpus into the directory given: for every access type a
// request that a testbench would send (so every handler is reached from the
// first run), then a few that carry the awkward values a fuzzer takes long
// to find by itself. Generated at each run, never committed. Given a second
// directory, writes the field fuzzer's seeds (field_seeds.h) there.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iostream>
#include <limits>
#include <string>

#include "allow_list.h"
#include "field_seeds.h"
#include "hostile_fixtures.h"
#include "param_builders.h"
#include "tavrik_python_func_param.pb.h"

namespace pb = tavrik_python_func_param_pkg;
using namespace param_builders;

namespace {

int written = 0;

void write(const std::string& dir, const pb::FuncCallDescriptor& request) {
  std::ofstream(dir + "/seed-" + std::to_string(written++), std::ios::binary)
      << request.SerializeAsString();
}

pb::FuncCallDescriptor typical(pb::AccessType type) {
  pb::FuncCallDescriptor r;
  r.set_id(1000 + static_cast<int>(type));
  r.set_access_type(type);
  r.mutable_attr_path()->set_id(0);  // the fixture list
  switch (type) {
    case pb::FUNC_CALL_TYPE_EXEC:
    case pb::FUNC_CALL_TYPE_EVAL:
    case pb::FUNC_CALL_TYPE_EVAL_FILE:
      r.set_attr_name(fuzz_allow_list::pick_code(type, 0));
      break;
    case pb::FUNC_CALL_TYPE_IMPORT: {
      r.mutable_attr_path()->set_path("math");
      pb::FuncCallDescriptor* child = r.mutable_child();
      child->set_access_type(pb::FUNC_CALL_TYPE_ATTR);
      child->set_attr_name("sqrt");
      *child->mutable_args() = tuple_param({real_param(2.0)});
      break;
    }
    case pb::FUNC_CALL_TYPE_ATTR:
    case pb::FUNC_CALL_TYPE_REF:
      r.set_attr_name("count");
      *r.mutable_args() = tuple_param({int_param(1)});
      break;
    case pb::FUNC_CALL_TYPE_SET:
    case pb::FUNC_CALL_TYPE_INSERT:
      *r.mutable_args() = tuple_param({int_param(0), string_param("v")});
      break;
    case pb::FUNC_CALL_TYPE_CREATE:
      *r.mutable_args() = sequence_param(pb::PARAM_TYPE_LIST, {int_param(1), real_param(2.5)});
      break;
    case pb::FUNC_CALL_TYPE_TYPED:
      // A typed call's args would go in buffers, in place of its words.
      break;
    default:
      *r.mutable_args() = tuple_param({int_param(0)});
      break;
  }
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::cerr << "usage: " << argv[0] << " <corpus-dir> [<field-corpus-dir>]\n";
    return 2;
  }
  const std::string dir = argv[1];
  const auto* types = pb::AccessType_descriptor();
  for (int i = 0; i < types->value_count(); ++i) {
    write(dir, typical(static_cast<pb::AccessType>(types->value(i)->number())));
  }

  auto r = typical(pb::FUNC_CALL_TYPE_ATTR);
  r.set_access_type(static_cast<pb::AccessType>(999));  // unknown access type
  write(dir, r);

  r = typical(pb::FUNC_CALL_TYPE_APPEND);
  *r.mutable_args() = tuple_param({real_param(std::numeric_limits<double>::quiet_NaN()),
                                   real_param(-std::numeric_limits<double>::infinity())});
  write(dir, r);

  r = typical(pb::FUNC_CALL_TYPE_APPEND);
  *r.mutable_args() =
      tuple_param({wrap(static_cast<ParamType>(77), "\x08\x01")});  // unknown payload type
  write(dir, r);

  r = typical(pb::FUNC_CALL_TYPE_APPEND);
  *r.mutable_args() = tuple_param(
      {dict_param({{string_param("k"), tuple_param({none_param(), bool_param(true)})}})});
  write(dir, r);

  r = typical(pb::FUNC_CALL_TYPE_ATTR);
  r.mutable_attr_path()->set_id(123456789);  // unknown id
  write(dir, r);

  r = typical(pb::FUNC_CALL_TYPE_ATTR);
  r.set_attr_name("get");
  r.mutable_attr_path()->set_id(1);  // the fixture dict
  *r.mutable_args() = tuple_param({string_param("a")});
  *r.mutable_kwargs() = dict_param({});
  pb::FuncCallDescriptor* child = r.mutable_child();
  child->set_access_type(pb::FUNC_CALL_TYPE_ATTR);
  child->set_attr_name("bit_length");
  write(dir, r);

  r = typical(pb::FUNC_CALL_TYPE_EVAL);
  r.set_attr_name("len(x)");
  *r.mutable_locals() = dict_param({{string_param("x"), string_param(std::string(2000, 'x'))}});
  write(dir, r);

  int echo_fixture = fuzz_hostile::kFirstFixture;
  for (int i = 0; i < fuzz_hostile::kFixtureCount; ++i) {
    if (std::strcmp(fuzz_hostile::kFixtures[i], fuzz_hostile::kTypedEchoFunction) == 0) {
      echo_fixture = fuzz_hostile::kFirstFixture + i;
    }
  }

  // The hostile fixtures taken by value, as a block, as arguments (whole,
  // as an element and as a dictionary key) and through the handlers that
  // ask them questions.
  for (int i = fuzz_hostile::kFirstFixture;
       i < fuzz_hostile::kFirstFixture + fuzz_hostile::kFixtureCount; ++i) {
    const auto id = static_cast<std::uint64_t>(i);
    for (const pb::AccessType type : {pb::FUNC_CALL_TYPE_VALUE, pb::FUNC_CALL_TYPE_VALUE_INT64S,
                                      pb::FUNC_CALL_TYPE_LEN, pb::FUNC_CALL_TYPE_CONTAINS,
                                      pb::FUNC_CALL_TYPE_EQUAL}) {
      r = typical(type);
      r.mutable_attr_path()->set_id(id);
      // With arguments a by-value step would call the fixture, not take it.
      if (type == pb::FUNC_CALL_TYPE_VALUE || type == pb::FUNC_CALL_TYPE_VALUE_INT64S) r.clear_args();
      write(dir, r);
    }
    r = typical(pb::FUNC_CALL_TYPE_PRINT);
    *r.mutable_args() = tuple_param({core_object_param(id)});
    write(dir, r);
    r = typical(pb::FUNC_CALL_TYPE_ATTR);
    r.mutable_attr_path()->set_id(1);  // the fixture dict
    r.set_attr_name("get");
    *r.mutable_args() = core_object_param(id);
    write(dir, r);
    *r.mutable_args() = tuple_param({dict_param({{core_object_param(id), int_param(1)}})});
    write(dir, r);
    r = typical(pb::FUNC_CALL_TYPE_ATTR);
    r.mutable_attr_path()->set_id(0);  // the fixture list
    *r.mutable_kwargs() = core_object_param(id);
    write(dir, r);
    // What tolist() answers (a keeper's list), and what the function
    // answering its argument hands back, taken by value.
    for (const pb::AccessType type : {pb::FUNC_CALL_TYPE_VALUE, pb::FUNC_CALL_TYPE_VALUE_INT64S}) {
      r = typical(type);
      r.mutable_attr_path()->set_id(id);
      r.set_attr_name("tolist");
      *r.mutable_args() = tuple_param({});
      write(dir, r);
      r = typical(type);
      r.mutable_attr_path()->set_id(static_cast<std::uint64_t>(echo_fixture));
      *r.mutable_args() = tuple_param({core_object_param(id)});
      write(dir, r);
    }
  }

  // Typed calls: every kind of result converted from every hostile answer
  // of the fixtures' function (its argument chooses the answer), and a few
  // set-ups on the fixtures.
  for (int k = 0; k < fuzz_hostile::kTypedResultKindCount; ++k) {
    for (std::uint64_t answer = 0; answer < fuzz_hostile::kTypedResultCount; ++answer) {
      r = typical(pb::FUNC_CALL_TYPE_TYPED);
      r.mutable_attr_path()->set_id(static_cast<std::uint64_t>(fuzz_hostile::first_typed_shape() + k));
      r.add_typed_words(answer);
      write(dir, r);
    }
  }
  for (const char* kinds : {"obj->i64", "u64->obj", "str,bytes->strs", "->none"}) {
    r = typical(pb::FUNC_CALL_TYPE_TYPED);
    r.mutable_attr_path()->set_id(1);  // the fixture dict
    r.set_attr_name("get");
    r.set_typed_kinds(kinds);
    write(dir, r);
  }
  r = typical(pb::FUNC_CALL_TYPE_TYPED);
  r.mutable_attr_path()->set_id(static_cast<std::uint64_t>(fuzz_hostile::kFirstFixture));
  r.set_typed_kinds("->i64");
  write(dir, r);
  // A fixture as a typed call's obj argument (the harness sends the args in
  // buffers), handed back as a result of each kind; once with an argument
  // too many, which refuses the call.
  for (int k = 0; k < fuzz_hostile::kTypedEchoKindCount; ++k) {
    for (int i = 0; i <= fuzz_hostile::kFixtureCount; ++i) {
      // Every hostile fixture, then the fixture list.
      const int index = i == fuzz_hostile::kFixtureCount ? 0 : fuzz_hostile::kFirstFixture + i;
      const auto fixture = static_cast<std::uint64_t>(index);
      r = typical(pb::FUNC_CALL_TYPE_TYPED);
      r.mutable_attr_path()->set_id(static_cast<std::uint64_t>(fuzz_hostile::first_echo_shape() + k));
      *r.mutable_args() = tuple_param({core_object_param(fixture)});
      write(dir, r);
    }
  }
  *r.mutable_args() = tuple_param({core_object_param(0), string_param("one too many")});
  write(dir, r);

  std::cout << "wrote " << written << " seeds to " << dir << "\n";
  if (argc == 3) {
    std::cout << "wrote " << field_seeds::write(argv[2]) << " field seeds to " << argv[2] << "\n";
  }
  return 0;
}
