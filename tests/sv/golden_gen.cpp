// Writes the bytes that the generated message classes produce for the cases
// of the SystemVerilog coding test, as an include file of assignments
//   golden["name"] = "hex";
// The SV test builds the same messages with tavrik_pkg and compares bytes, so
// each case here has a twin in tavrik_sv_test.sv (function golden_cases).
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "param_builders.h"
#include "tavrik_config_pkg.pb.h"
#include "tavrik_python_func_param.pb.h"

namespace pb = tavrik_python_func_param_pkg;
namespace cfg = tavrik_config_pkg;

namespace {

using namespace param_builders;

std::string hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

template <typename Message>
std::string bytes_of(const Message& m) {
  std::string s;
  if (!m.SerializeToString(&s)) throw std::runtime_error("cannot serialise");
  return s;
}

pb::ParamWrapper real_bits_p(std::uint64_t bits) {
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return real_param(d);
}

pb::ParamWrapper core_p(std::uint64_t id, pb::CoreObjectType type, const std::string& path) {
  pb::CoreObjectParam c;
  c.set_id(id);
  c.set_type(type);
  c.set_path(path);
  pb::ParamWrapper w = wrap(pb::PARAM_TYPE_CORE_OBJECT, bytes_of(c));
  w.set_id(id);
  return w;
}

std::vector<std::pair<std::string, std::string>> cases() {
  std::vector<std::pair<std::string, std::string>> out;

  out.emplace_back("empty", bytes_of(pb::FuncCallDescriptor()));

  {
    pb::FuncCallDescriptor r;
    r.set_id(1);
    r.set_access_type(pb::FUNC_CALL_TYPE_IMPORT);
    r.mutable_attr_path()->set_path("sv_fixture");
    out.emplace_back("import", bytes_of(r));
  }

  {
    // Every scalar kind, fixed-width payloads at their extremes, nested
    // tuples, lists and dictionaries, a reference, two-byte tags.
    pb::FuncCallDescriptor r;
    r.set_id(0x100000001ULL);
    r.set_access_type(pb::FUNC_CALL_TYPE_ATTR);
    r.set_attr_name("describe");
    r.mutable_attr_path()->set_id(300);
    *r.mutable_args() = sequence_param(
        pb::PARAM_TYPE_TUPLE,
        {int_param(-5), uint_param(0xFFFFFFFFFFFFFFFFULL), real_param(1.5), real_param(-0.0), int_param(0), real_param(0.0),
         string_param("h\xc3\xa9llo"), string_param(""), bool_param(true), bool_param(false), none_param(),
         sequence_param(pb::PARAM_TYPE_LIST, {uint_param(0), sequence_param(pb::PARAM_TYPE_TUPLE, {})}),
         core_p(7, pb::LIST, "list")});
    *r.mutable_kwargs() =
        dict_param({{string_param("k"),
                 dict_param({{sequence_param(pb::PARAM_TYPE_TUPLE, {int_param(1), string_param("a")}),
                          sequence_param(pb::PARAM_TYPE_LIST, {real_bits_p(0x7FF8000000000001ULL)})}})},
                {uint_param(3), none_param()}});
    out.emplace_back("call_nested", bytes_of(r));
  }

  {
    // os_path.join('a', 'b').upper() as one request of three steps.
    pb::FuncCallDescriptor r;
    r.set_id(9);
    r.set_access_type(pb::FUNC_CALL_TYPE_REF);
    r.set_attr_name("os_path");
    r.mutable_attr_path()->set_id(2);
    pb::FuncCallDescriptor* join = r.mutable_child();
    join->set_access_type(pb::FUNC_CALL_TYPE_ATTR);
    join->set_attr_name("join");
    *join->mutable_args() = sequence_param(pb::PARAM_TYPE_TUPLE, {string_param("a"), string_param("b")});
    pb::FuncCallDescriptor* upper = join->mutable_child();
    upper->set_access_type(pb::FUNC_CALL_TYPE_ATTR);
    upper->set_attr_name("upper");
    *upper->mutable_args() = sequence_param(pb::PARAM_TYPE_TUPLE, {});
    out.emplace_back("chain", bytes_of(r));
  }

  {
    pb::FuncCallDescriptor r;
    r.set_id(10);
    r.set_access_type(pb::FUNC_CALL_TYPE_IMPORT);
    r.mutable_attr_path()->set_path("sv_fixture");
    pb::FuncCallDescriptor* c = r.mutable_child();
    c->set_access_type(pb::FUNC_CALL_TYPE_ATTR);
    c->set_attr_name("add");
    *c->mutable_args() = sequence_param(pb::PARAM_TYPE_TUPLE, {int_param(2), int_param(3)});
    out.emplace_back("import_chain", bytes_of(r));
  }

  {
    pb::FuncCallDescriptor r;
    r.set_id(11);
    r.set_access_type(pb::FUNC_CALL_TYPE_EXEC);
    r.set_attr_name("x = 1\ny = x + 1\n");
    *r.mutable_kwargs() = core_p(3, pb::DICT, "dict");
    *r.mutable_locals() = core_p(3, pb::DICT, "dict");
    out.emplace_back("exec_ns", bytes_of(r));
  }

  {
    pb::FuncCallDescriptor r;
    r.set_id(12);
    r.set_access_type(pb::FUNC_CALL_TYPE_CREATE);
    r.mutable_attr_path()->set_type(pb::DICT);
    *r.mutable_args() = dict_param({{string_param("a"), uint_param(1)}});
    out.emplace_back("create_dict", bytes_of(r));
  }

  {
    // Enum numbers outside the schema: negative access type (ten-byte
    // varint), parameter types the engine refuses, a raw payload.
    pb::FuncCallDescriptor r;
    r.set_access_type(static_cast<pb::AccessType>(-1));
    pb::ParamWrapper odd;
    odd.set_parameter_type(pb::PARAM_TYPE_ENUM);
    odd.set_payload(std::string("\x01\x02", 2));
    pb::ParamWrapper unknown;
    unknown.set_parameter_type(static_cast<pb::ParamType>(99));
    *r.mutable_args() = sequence_param(pb::PARAM_TYPE_TUPLE_AUX, {odd, unknown});
    out.emplace_back("odd_numbers", bytes_of(r));
  }

  {
    // Blocks of 64-bit integers: one long enough that every enclosing length
    // takes two bytes, and an empty one.
    std::string words;
    for (int i = 0; i < 40; ++i) {
      const std::uint64_t v = i == 0 ? 0x8000000000000000ULL : i == 1 ? ~0ULL : std::uint64_t(i) * 0x0102030405060708ULL;
      for (int b = 0; b < 8; ++b) words += static_cast<char>(v >> (8 * b));
    }
    pb::FuncCallDescriptor r;
    r.set_id(13);
    r.set_access_type(pb::FUNC_CALL_TYPE_ATTR);
    r.set_attr_name("f");
    *r.mutable_args() = tuple_param({object_param("int64_list", words), int_param(1)});
    *r.mutable_kwargs() = dict_param({{string_param("k"), object_param("int64_list", "")}});
    out.emplace_back("int64_blocks", bytes_of(r));
  }

  {
    // A response: status, result, namespaces, import fields.
    pb::FuncCallDescriptor r;
    r.set_id(42);
    r.set_attr_name("sv_fixture");
    r.mutable_attr_path()->set_id(5);
    r.mutable_attr_path()->set_type(pb::MODULE);
    r.mutable_attr_path()->set_path("sv_fixture");
    *r.mutable_args() = uint_param(7);
    r.mutable_status()->set_status_code(pb::STATUS_CODE_EXCEPTION);
    r.mutable_status()->set_error_message("ValueError: boom\n\nAt:\n  x.py(3): f\n");
    *r.mutable_kwargs() = core_p(6, pb::DICT, "dict");
    *r.mutable_locals() = core_p(8, pb::DICT, "dict");
    out.emplace_back("response", bytes_of(r));
  }

  {
    cfg::python_env_configuration c;
    c.set_test_module_name("tb_top");
    c.set_main_function_name("main");
    c.set_verbosity(cfg::UVM_LOW);
    c.set_seed(0x100000003ULL);
    c.set_init_cycle_num(7);
    out.emplace_back("config", bytes_of(c));
  }

  {
    cfg::python_env_configuration c;
    c.set_verbosity(static_cast<cfg::debug_level>(-1));
    out.emplace_back("config_negative", bytes_of(c));
  }

  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT.svh\n", argv[0]);
    return 2;
  }
  std::ofstream out(argv[1]);
  out << "// Generated by golden_gen from the message classes; do not edit.\n";
  for (const auto& [name, bytes] : cases()) {
    out << "golden[\"" << name << "\"] = \"" << hex(bytes) << "\";\n";
  }
  return out.good() ? 0 : 1;
}
