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

#include "tavrik_config_pkg.pb.h"
#include "tavrik_python_func_param.pb.h"

namespace pb = tavrik_python_func_param_pkg;
namespace cfg = tavrik_config_pkg;

namespace {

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

template <typename Payload>
pb::ParamWrapper wrap(const Payload& payload, pb::ParamType type) {
  pb::ParamWrapper w;
  w.set_payload(bytes_of(payload));
  w.set_parameter_type(type);
  return w;
}

pb::ParamWrapper int_p(std::int64_t v) {
  pb::IntParam p;
  p.set_param_value(v);
  return wrap(p, pb::PARAM_TYPE_INT);
}

pb::ParamWrapper uint_p(std::uint64_t v) {
  pb::UintParam p;
  p.set_param_value(v);
  return wrap(p, pb::PARAM_TYPE_UINT);
}

pb::ParamWrapper real_bits_p(std::uint64_t bits) {
  double d;
  std::memcpy(&d, &bits, sizeof d);
  pb::RealParam p;
  p.set_param_value(d);
  return wrap(p, pb::PARAM_TYPE_REAL);
}

pb::ParamWrapper real_p(double d) {
  pb::RealParam p;
  p.set_param_value(d);
  return wrap(p, pb::PARAM_TYPE_REAL);
}

pb::ParamWrapper str_p(const std::string& v) {
  pb::StringParam p;
  p.set_param_value(v);
  return wrap(p, pb::PARAM_TYPE_STRING);
}

pb::ParamWrapper bool_p(bool v) {
  pb::BoolParam p;
  p.set_param_value(v);
  return wrap(p, pb::PARAM_TYPE_BOOL);
}

pb::ParamWrapper none_p() { return wrap(pb::BoolParam(), pb::PARAM_TYPE_NONE); }

pb::ParamWrapper seq_p(pb::ParamType type, std::vector<pb::ParamWrapper> items) {
  pb::TupleParam t;
  for (auto& i : items) *t.add_param_value() = std::move(i);
  return wrap(t, type);
}

pb::ParamWrapper dict_p(std::vector<std::pair<pb::ParamWrapper, pb::ParamWrapper>> items) {
  pb::DictParam d;
  for (auto& [k, v] : items) {
    pb::PairParam* pair = d.add_param_value();
    *pair->mutable_key() = std::move(k);
    *pair->mutable_val() = std::move(v);
  }
  return wrap(d, pb::PARAM_TYPE_DICT);
}

pb::ParamWrapper core_p(std::uint64_t id, pb::CoreObjectType type, const std::string& path) {
  pb::CoreObjectParam c;
  c.set_id(id);
  c.set_type(type);
  c.set_path(path);
  pb::ParamWrapper w = wrap(c, pb::PARAM_TYPE_CORE_OBJECT);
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
    *r.mutable_args() = seq_p(
        pb::PARAM_TYPE_TUPLE,
        {int_p(-5), uint_p(0xFFFFFFFFFFFFFFFFULL), real_p(1.5), real_p(-0.0), int_p(0), real_p(0.0),
         str_p("h\xc3\xa9llo"), str_p(""), bool_p(true), bool_p(false), none_p(),
         seq_p(pb::PARAM_TYPE_LIST, {uint_p(0), seq_p(pb::PARAM_TYPE_TUPLE, {})}),
         core_p(7, pb::LIST, "list")});
    *r.mutable_kwargs() =
        dict_p({{str_p("k"),
                 dict_p({{seq_p(pb::PARAM_TYPE_TUPLE, {int_p(1), str_p("a")}),
                          seq_p(pb::PARAM_TYPE_LIST, {real_bits_p(0x7FF8000000000001ULL)})}})},
                {uint_p(3), none_p()}});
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
    *join->mutable_args() = seq_p(pb::PARAM_TYPE_TUPLE, {str_p("a"), str_p("b")});
    pb::FuncCallDescriptor* upper = join->mutable_child();
    upper->set_access_type(pb::FUNC_CALL_TYPE_ATTR);
    upper->set_attr_name("upper");
    *upper->mutable_args() = seq_p(pb::PARAM_TYPE_TUPLE, {});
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
    *c->mutable_args() = seq_p(pb::PARAM_TYPE_TUPLE, {int_p(2), int_p(3)});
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
    *r.mutable_args() = dict_p({{str_p("a"), uint_p(1)}});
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
    *r.mutable_args() = seq_p(pb::PARAM_TYPE_TUPLE_AUX, {odd, unknown});
    out.emplace_back("odd_numbers", bytes_of(r));
  }

  {
    // A response: status, result, namespaces, import fields.
    pb::FuncCallDescriptor r;
    r.set_id(42);
    r.set_attr_name("sv_fixture");
    r.mutable_attr_path()->set_id(5);
    r.mutable_attr_path()->set_type(pb::MODULE);
    r.mutable_attr_path()->set_path("sv_fixture");
    *r.mutable_args() = uint_p(7);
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
