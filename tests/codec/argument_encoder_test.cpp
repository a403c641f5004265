/*
 * Checks ArgumentEncoder, which turns Python objects into ParamWrapper messages. Bools, ints,
 * strings, floats, None and subclasses of these go by value. Everything else is registered in
 * qv_common_elements and sent as a CORE_OBJECT reference that carries its id, a kind and its
 * type's name. The fixture attaches the registry and runs kDefinitions in a fresh namespace, from
 * which eval builds test values. The tests also cover encoding an existing id, both
 * wrap_core_object_param forms, and failures that leave no registry entry.
 */
#include "codec/argument_encoder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pybind11/eval.h>
#include <pybind11/pybind11.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "param_builders.h"
#include "python_test_support.h"
#include "registry/qv_common_elements.h"

namespace py = pybind11;
namespace pkg = tavrik_python_func_param_pkg;
using namespace param_builders;

namespace {

// Provides subclasses of value types, a callable instance next to a plain one, and enums whose
// members are ints or strings.
constexpr const char* kDefinitions = R"(
import enum, math
def function(): pass
class Plain: pass
class WithCall:
    def __call__(self): pass
class MyList(list): pass
class Text(str): pass
class Real(float): pass
class Level(enum.IntEnum):
    HIGH = 3
    LOW = -4
class Mood(enum.StrEnum):
    CALM = 'calm'
)";

class ArgumentEncoderTest : public testing::Test {
 protected:
  void SetUp() override {
    encoder.set_common_elements(&registry);
    py::exec(kDefinitions, scope);
  }

  // Evaluated in the fixture scope, so names from kDefinitions resolve.
  py::object eval(const std::string& expression) { return py::eval(expression, scope); }

  static pkg::CoreObjectParam reference_of(const pkg::ParamWrapper& wrapper) {
    pkg::CoreObjectParam reference;
    // EXPECT rather than ASSERT: on a parse failure the failure is recorded and a default
    // reference is returned.
    EXPECT_TRUE(reference.ParseFromString(wrapper.payload()));
    return reference;
  }

  py::dict scope = fresh_namespace();
  qv_common_elements registry;
  ArgumentEncoder encoder;
};

TEST_F(ArgumentEncoderTest, BasicValuesTravelByValue) {
  struct Case {
    const char* expression;
    pkg::ParamWrapper expected;
  };
  // Non-negative ints become UINT and negative ones INT, so 0 and 1 are UINT while -1 is INT. True
  // becomes BOOL even though bool is a subclass of int.
  const std::vector<Case> cases = {
      {"True", bool_param(true)},
      {"False", bool_param(false)},
      {"1", uint_param(1)},
      {"0", uint_param(0)},
      {"-1", int_param(-1)},
      {"2**63 - 1", uint_param(std::numeric_limits<std::int64_t>::max())},
      {"-2**63", int_param(std::numeric_limits<std::int64_t>::min())},
      {"'abc'", string_param("abc")},
      {"''", string_param("")},
      {"'h\\u00e9\\x00!'", string_param(std::string("h\xc3\xa9\0!", 5))},
      {"0.0", real_param(0.0)},
      {"-1.5", real_param(-1.5)},
      {"None", none_param()},
      // Subclasses travel by the value of their base type.
      {"Level.HIGH", uint_param(3)},
      {"Level.LOW", int_param(-4)},
      {"Mood.CALM", string_param("calm")},
      {"Text('t')", string_param("t")},
      {"Real(2.5)", real_param(2.5)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expression);
    const pkg::ParamWrapper wrapper = encoder.encode(eval(c.expression));
    EXPECT_EQ(wrapper.parameter_type(), c.expected.parameter_type());
    EXPECT_EQ(wrapper.payload(), c.expected.payload());
    // Values sent by value leave param_idx and id at zero.
    EXPECT_EQ(wrapper.param_idx(), 0u);
    EXPECT_EQ(wrapper.id(), 0u);
  }
  EXPECT_EQ(registry.object_count(), 0u) << "values sent by value must not be registered";
}

// The testbench relies on proto3 defaults: these values occupy no payload bytes.
TEST_F(ArgumentEncoderTest, DefaultValuesHaveEmptyPayloads) {
  for (const char* expression : {"False", "0", "''", "0.0", "None"}) {
    SCOPED_TRACE(expression);
    // proto3 writes no bytes for a scalar field holding its default value.
    EXPECT_TRUE(encoder.encode(eval(expression)).payload().empty());
  }
}

TEST_F(ArgumentEncoderTest, NanTravelsAsNan) {
  const pkg::ParamWrapper wrapper = encoder.encode(eval("float('nan')"));
  ASSERT_EQ(wrapper.parameter_type(), pkg::PARAM_TYPE_REAL);
  pkg::RealParam real;
  ASSERT_TRUE(real.ParseFromString(wrapper.payload()));
  // NaN is tested with isnan because it never compares equal, not even to itself.
  EXPECT_TRUE(std::isnan(real.param_value()));
}

// Integers of any size travel by value now (see value_forms_test.cpp); a
// string that UTF-8 cannot hold is still refused, naming its type and value.
TEST_F(ArgumentEncoderTest, UnrepresentableStringFailsNamingItsTypeAndValue) {
  try {
    // A lone surrogate cannot be encoded as UTF-8.
    encoder.encode(eval("'a\\ud800'"));
    ADD_FAILURE() << "expected pybind11::cast_error";
  } catch (const py::cast_error& error) {
    EXPECT_STREQ(error.what(),
                 "Unable to cast Python instance of type 'str' with value 'a\\ud800' to UTF-8 text");
  }
  EXPECT_EQ(registry.object_count(), 0u);
}

// Reading the type's name runs Python code; when it raises, the object must
// not stay registered under an id that no response names.
TEST_F(ArgumentEncoderTest, FailedDescriptionLeavesNoRegistryEntry) {
  py::exec(R"(
class Nameless(type):
    @property
    def __name__(cls): raise RuntimeError('no name')
class Odd(metaclass=Nameless): pass
)",
           scope);
  // Odd() is not a value type and so needs registering, but reading its type name raises; the
  // count of zero shows no entry is left behind.
  EXPECT_PYTHON_ERROR(encoder.encode(eval("Odd()")), RuntimeError);
  EXPECT_EQ(registry.object_count(), 0u);
}

TEST_F(ArgumentEncoderTest, OtherObjectsTravelAsRegisteredReferences) {
  struct Case {
    const char* expression;
    pkg::CoreObjectType type;
    const char* path;
  };
  // Subclasses of list stay LIST, bytes and set are OBJ, and classes, functions, builtins and
  // instances with __call__ are FUNC. The path is the name of the value's type, so the class Plain
  // gives "type".
  const std::vector<Case> cases = {
      {"[1, 2]", pkg::LIST, "list"},
      {"MyList()", pkg::LIST, "MyList"},
      {"(1,)", pkg::TUPLE, "tuple"},
      {"()", pkg::TUPLE, "tuple"},
      {"{}", pkg::DICT, "dict"},
      {"b'x'", pkg::OBJ, "bytes"},
      {"{1}", pkg::OBJ, "set"},
      {"function", pkg::FUNC, "function"},
      {"len", pkg::FUNC, "builtin_function_or_method"},
      {"Plain", pkg::FUNC, "type"},
      {"WithCall()", pkg::FUNC, "WithCall"},
      {"Plain()", pkg::OBJ, "Plain"},
      {"math", pkg::OBJ, "module"},
      {"object()", pkg::OBJ, "object"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expression);
    const py::object value = eval(c.expression);
    const pkg::ParamWrapper wrapper = encoder.encode(value);
    ASSERT_EQ(wrapper.parameter_type(), pkg::PARAM_TYPE_CORE_OBJECT);
    const pkg::CoreObjectParam reference = reference_of(wrapper);
    EXPECT_EQ(reference.type(), c.type);
    EXPECT_EQ(reference.path(), c.path);
    // The id appears both in the wrapper and inside the reference payload.
    EXPECT_EQ(wrapper.id(), reference.id());
    EXPECT_EQ(wrapper.param_idx(), 0u);
    ASSERT_TRUE(registry.is_py_object_exist(reference.id()));
    EXPECT_TRUE(registry.get_py_object(reference.id()).is(value));
    // Each object is registered under the empty name, and lookup by "" returns the id just given.
    EXPECT_EQ(registry.get_object_id_by_name(""), reference.id());
  }
}

TEST_F(ArgumentEncoderTest, EveryEncodeRegistersAnew) {
  const py::object value = eval("[]");
  const pkg::ParamWrapper first = encoder.encode(value);
  const pkg::ParamWrapper second = encoder.encode(value);
  // Encoding the same object twice yields two ids; nothing is deduplicated.
  EXPECT_NE(first.id(), second.id());
  EXPECT_EQ(registry.object_count(), 2u);
}

TEST_F(ArgumentEncoderTest, EncodingAnIdDescribesTheRegisteredObjectWithoutRegistering) {
  const unsigned long id = registry.add_py_object(eval("{}"), "");
  // Describes an object already registered, without adding an entry; an unknown id throws
  // std::invalid_argument.
  const pkg::ParamWrapper wrapper = encoder.encode(id);

  EXPECT_EQ(wrapper.parameter_type(), pkg::PARAM_TYPE_CORE_OBJECT);
  EXPECT_EQ(wrapper.id(), id);
  const pkg::CoreObjectParam reference = reference_of(wrapper);
  EXPECT_EQ(reference.id(), id);
  EXPECT_EQ(reference.type(), pkg::DICT);
  EXPECT_EQ(reference.path(), "dict");
  EXPECT_EQ(registry.object_count(), 1u);

  EXPECT_THROW(encoder.encode(id + 1), std::invalid_argument);
}

TEST_F(ArgumentEncoderTest, ByNameWrappingRegistersTheNameThroughEitherOverload) {
  const py::object module = eval("math");
  pkg::ParamWrapper by_reference;
  pkg::ParamWrapper by_pointer;
  encoder.wrap_core_object_param(0, module, by_reference, std::string("math"));
  const unsigned long first_id = by_reference.id();
  EXPECT_EQ(registry.get_object_id_by_name("math"), first_id);

  encoder.wrap_core_object_param(0, module, &by_pointer, std::string("math"));
  // Registering again under "math" gives a new id, and the name then maps to that newest id.
  EXPECT_NE(by_pointer.id(), first_id);
  EXPECT_EQ(registry.get_object_id_by_name("math"), by_pointer.id());
  EXPECT_EQ(reference_of(by_pointer).path(), "module");
}

TEST_F(ArgumentEncoderTest, WrappingWithAGivenIdRegistersNothing) {
  pkg::ParamWrapper wrapper;
  // The static form takes the id as given and writes it into both wrapper and reference, leaving
  // any registry untouched.
  ArgumentEncoder::wrap_core_object_param(3, eval("Plain()"), &wrapper, 41ul);
  EXPECT_EQ(wrapper.param_idx(), 3u);
  EXPECT_EQ(wrapper.id(), 41u);
  EXPECT_EQ(reference_of(wrapper).id(), 41u);
  EXPECT_EQ(registry.object_count(), 0u);
}

TEST(ArgumentEncoderWithoutRegistryTest, ReferenceFailsAsAnErrorNotACrash) {
  ArgumentEncoder encoder;
  // A list needs registering, so with no registry attached the encoder throws std::runtime_error.
  EXPECT_THROW(encoder.encode(py::list()), std::runtime_error);
}

}  // namespace
