// The payload readers take a short way only where a parse gives the same
// values: every payload they accept, canonical or not, must parse as a
// message to exactly what they read, and the canonical payloads of the
// package's writers must take the short way. (They accept no field beyond
// the ones they read, by construction; the last test shows them refusing.)
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "codec/payload_reader.h"
#include "param_builders.h"
#include "tavrik_python_func_param.pb.h"

namespace {

namespace pb = tavrik_python_func_param_pkg;
using namespace param_builders;

// Every payload one byte away from `payload`: each byte replaced by a few
// values, cut short at each length, and with a byte appended.
std::vector<std::string> neighbours(const std::string& payload) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < payload.size(); ++i) {
    for (unsigned char b : {0x00, 0x01, 0x08, 0x10, 0x11, 0x12, 0x18, 0x28, 0x7f, 0x80, 0xff}) {
      std::string changed = payload;
      changed[i] = static_cast<char>(b);
      out.push_back(changed);
    }
    out.push_back(payload.substr(0, i));
  }
  out.push_back(payload + '\x00');
  out.push_back(payload + '\x12');
  return out;
}

void expect_fixed64_agrees(const std::string& payload) {
  std::uint64_t bits = 0;
  if (!payload_reader::fixed64(payload, &bits)) return;
  pb::UintParam parsed;
  ASSERT_TRUE(parsed.ParseFromString(payload)) << "accepted a payload that does not parse";
  EXPECT_EQ(bits, parsed.param_value());
}

TEST(PayloadReader, ScalarsOfTheWritersTakeTheShortWayAndAgreeWithAParse) {
  for (std::int64_t value : {std::int64_t{0}, std::int64_t{1}, std::int64_t{-1}, std::numeric_limits<std::int64_t>::min(),
                             std::numeric_limits<std::int64_t>::max()}) {
    const std::string payload = int_param(value).payload();
    std::uint64_t bits = 1;
    ASSERT_TRUE(payload_reader::fixed64(payload, &bits)) << value;
    EXPECT_EQ(static_cast<std::int64_t>(bits), value);
    for (const std::string& near : neighbours(payload)) expect_fixed64_agrees(near);
  }
  const std::string real = real_param(-0.0).payload();
  std::uint64_t bits = 0;
  ASSERT_TRUE(payload_reader::fixed64(real, &bits));
  EXPECT_EQ(bits, std::uint64_t{1} << 63) << "a double -0.0 keeps its sign";

  for (bool value : {false, true}) {
    const std::string payload = bool_param(value).payload();
    bool read = !value;
    ASSERT_TRUE(payload_reader::boolean(payload, &read));
    EXPECT_EQ(read, value);
    for (const std::string& near : neighbours(payload)) {
      bool flag = false;
      if (!payload_reader::boolean(near, &flag)) continue;
      pb::BoolParam parsed;
      ASSERT_TRUE(parsed.ParseFromString(near));
      EXPECT_EQ(flag, parsed.param_value());
    }
  }
}

void expect_tuple_agrees(const std::string& payload) {
  std::vector<payload_reader::element> elements;
  if (!payload_reader::tuple(payload, elements)) return;
  pb::TupleParam parsed;
  ASSERT_TRUE(parsed.ParseFromString(payload)) << "accepted a tuple that does not parse";
  ASSERT_EQ(elements.size(), static_cast<std::size_t>(parsed.param_value_size()));
  for (std::size_t i = 0; i < elements.size(); ++i) {
    const pb::ParamWrapper& w = parsed.param_value(static_cast<int>(i));
    EXPECT_EQ(elements[i].type, static_cast<int>(w.parameter_type()));
    EXPECT_EQ(std::string(elements[i].payload, elements[i].size), w.payload());
  }
}

TEST(PayloadReader, TuplesOfTheWritersTakeTheShortWayAndAgreeWithAParse) {
  pb::ParamWrapper reference = core_object_param(300);
  const std::vector<pb::ParamWrapper> samples = {
      tuple_param({}),
      tuple_param({int_param(5)}),
      tuple_param({int_param(-7), string_param("text"), none_param(), bool_param(true), reference}),
      tuple_param({tuple_param({uint_param(1)}), dict_param({{string_param("k"), real_param(2.5)}})}),
      tuple_param({string_param(std::string(200, 'x'))}),
  };
  for (const pb::ParamWrapper& sample : samples) {
    std::vector<payload_reader::element> elements;
    ASSERT_TRUE(payload_reader::tuple(sample.payload(), elements)) << sample.DebugString();
    expect_tuple_agrees(sample.payload());
    for (const std::string& near : neighbours(sample.payload())) expect_tuple_agrees(near);
  }
}

TEST(PayloadReader, LeavesEverythingElseToTheParse) {
  std::uint64_t bits = 0;
  std::vector<payload_reader::element> elements;
  // Field 2 twice (a parse keeps the last), another field, a varint where
  // a fixed64 belongs.
  EXPECT_FALSE(payload_reader::fixed64(int_param(1).payload() + int_param(2).payload(), &bits));
  EXPECT_FALSE(payload_reader::fixed64(std::string("\x08\x01", 2), &bits));
  EXPECT_FALSE(payload_reader::fixed64(std::string("\x10\x01", 2), &bits));
  // An element with a field ParamWrapper does not declare, a tuple with one.
  const std::string odd_element = int_param(3).SerializeAsString() + std::string("\x30\x01", 2);
  std::string odd_tuple("\x12", 1);
  odd_tuple += static_cast<char>(odd_element.size());
  odd_tuple += odd_element;
  EXPECT_FALSE(payload_reader::tuple(odd_tuple, elements));
  EXPECT_FALSE(payload_reader::tuple(tuple_param({int_param(3)}).payload() + std::string("\x08\x01", 2), elements));
}

}  // namespace
