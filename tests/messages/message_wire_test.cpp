// Pins the bytes on the wire: the SystemVerilog side encodes these messages
// by hand, so a changed field number or type must fail here first.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tavrik_config_pkg.pb.h"
#include "tavrik_python_func_param.pb.h"

namespace pb = tavrik_python_func_param_pkg;

namespace {

// Each int becomes one char holding its low eight bits, so the list can be written as unsigned
// byte values and compared byte for byte with serialised output.
std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out.push_back(static_cast<char>(v));
  return out;
}

// Nests a payload message the way the wire carries it: serialised to bytes inside the wrapper's
// payload field, next to its ParamType, so the outer encoding contains the inner encoding
// unchanged.
template <typename Payload>
pb::ParamWrapper wrapped(const Payload& payload, pb::ParamType type) {
  pb::ParamWrapper w;
  w.set_parameter_type(type);
  w.set_payload(payload.SerializeAsString());
  return w;
}

}  // namespace

TEST(MessageWire, AttrRequestUsesTwoByteTagsAndFixedWidthPayload) {
  pb::FuncCallDescriptor request;
  // Set out of field order on purpose: the encoding is by field number.
  request.set_access_type(pb::FUNC_CALL_TYPE_ATTR);
  request.mutable_attr_path()->set_id(3);
  request.set_attr_name("f");
  pb::IntParam minus_two;
  minus_two.set_param_value(-2);
  *request.mutable_args() = wrapped(minus_two, pb::PARAM_TYPE_INT);
  request.set_id(1);

  const std::string expected = bytes({
      0x08, 0x01,                                                        // id = 1
      0x12, 0x0B, 0x12, 0x09, 0x11, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,  // args: IntParam(-2)
      0xFF, 0xFF,                                                        //   (sfixed64, LE)
      0xC2, 0x0C, 0x01, 'f',                                             // attr_name (200)
      0xCA, 0x0C, 0x02, 0x08, 0x03,                                      // attr_path (201) id 3
      0xF0, 0x0C, 0x01,                                                  // access_type (206)
  });
  // An exact string comparison, so an extra, missing or reordered byte fails as surely as a
  // changed value.
  EXPECT_EQ(request.SerializeAsString(), expected);

  // Parsing the hand-written bytes back checks the other direction too: the expected bytes must
  // decode to the same field values.
  pb::FuncCallDescriptor parsed;
  ASSERT_TRUE(parsed.ParseFromString(expected));
  EXPECT_EQ(parsed.attr_name(), "f");
  EXPECT_EQ(parsed.access_type(), pb::FUNC_CALL_TYPE_ATTR);
}

// The largest unsigned value and a fractional real are both pinned as bytes, so the integer layout
// and the floating-point layout are each fixed.
TEST(MessageWire, PayloadsTravelAsEightLittleEndianBytes) {
  pb::UintParam uint_max;
  uint_max.set_param_value(0xFFFFFFFFFFFFFFFFull);
  pb::RealParam one_and_a_half;
  one_and_a_half.set_param_value(1.5);
  pb::IntParam zero;

  EXPECT_EQ(uint_max.SerializeAsString(),
            bytes({0x11, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(one_and_a_half.SerializeAsString(),
            bytes({0x11, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF8, 0x3F}));
  EXPECT_EQ(zero.SerializeAsString(), "");  // proto3 drops defaults
}

TEST(MessageWire, PairParamUsesFieldsEightAndNineAndLocalsIsLast) {
  pb::DictParam dict;
  pb::PairParam* pair = dict.add_param_value();
  // Key and val carry only a type, with an empty payload that proto3 leaves out, so each inner
  // wrapper encodes just its type field.
  pair->mutable_key()->set_parameter_type(pb::PARAM_TYPE_NONE);
  pair->mutable_val()->set_parameter_type(pb::PARAM_TYPE_BOOL);
  EXPECT_EQ(dict.SerializeAsString(),
            bytes({0x12, 0x08, 0x42, 0x02, 0x18, 0x09, 0x4A, 0x02, 0x18, 0x08}));

  // Locals is set first but expected last, because serialisation orders fields by number and
  // locals has the highest number of those set here.
  pb::FuncCallDescriptor request;
  request.mutable_locals()->set_parameter_type(pb::PARAM_TYPE_DICT);
  request.mutable_child()->set_id(2);
  request.set_id(9);
  EXPECT_EQ(request.SerializeAsString(),
            bytes({0x08, 0x09, 0xFA, 0x0C, 0x02, 0x08, 0x02, 0x82, 0x0D, 0x02, 0x18, 0x07}));
}

TEST(MessageWire, ConfigurationVerbosityIsFieldThree) {
  tavrik_config_pkg::python_env_configuration config;
  // Only verbosity is set, so a change to its field number or to the enumerator's number changes
  // these bytes.
  config.set_verbosity(tavrik_config_pkg::UVM_LOW);
  EXPECT_EQ(config.SerializeAsString(), bytes({0x18, 0x64}));
}

TEST(MessageWire, EnumeratorNamesComeFromTheDescriptor) {
  // The wire carries enumerator numbers; looking them up in the generated descriptor ties each
  // number to its name, so a renumbering in the schema fails here.
  const auto* access = pb::AccessType_descriptor();
  EXPECT_EQ(access->FindValueByNumber(23)->name(), "FUNC_CALL_TYPE_REF_COUNT");
  EXPECT_EQ(access->FindValueByNumber(24)->name(), "FUNC_CALL_TYPE_VALUE");
  // FindValueByNumber gives null for a number the enum does not define, which a caller must check
  // before naming a received value.
  EXPECT_EQ(access->FindValueByNumber(999), nullptr);
  EXPECT_EQ(pb::ParamType_descriptor()->FindValueByNumber(14)->name(), "PARAM_TYPE_TUPLE_AUX");
}
