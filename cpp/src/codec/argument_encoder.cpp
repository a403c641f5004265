#include "codec/argument_encoder.h"

#include <pybind11/pybind11.h>

#include <stdexcept>

#include "codec/value_forms.h"

namespace pkg = tavrik_python_func_param_pkg;

namespace {

// The unqualified name Python gives the object's type: "list", "function",
// or a class's own name.
std::string type_name(const pybind11::handle& object) {
  return pybind11::type::handle_of(object).attr("__name__").cast<std::string>();
}

// pybind11 names the C++ target type, which tells the testbench nothing;
// the error names the Python type and value instead, and what was expected.
template <typename T>
T cast_value(const pybind11::handle& object, const char* target) {
  try {
    return object.cast<T>();
  } catch (const pybind11::cast_error&) {
    throw pybind11::cast_error("Unable to cast Python instance of " +
                               value_forms::describe(object) + " to " + target);
  }
}

pkg::CoreObjectParam describe_reference(const pybind11::object& object, unsigned long id) {
  pkg::CoreObjectParam reference;
  reference.set_path(type_name(object));
  reference.set_id(id);
  reference.set_type(ArgumentEncoder::get_core_obj_type(object));
  return reference;
}

void fill_reference(std::uint32_t index, const pkg::CoreObjectParam& reference,
                    pkg::ParamWrapper& wrapper) {
  wrapper.set_param_idx(index);
  wrapper.set_id(reference.id());
  reference.SerializeToString(wrapper.mutable_payload());
  wrapper.set_parameter_type(pkg::PARAM_TYPE_CORE_OBJECT);
}

}  // namespace

void ArgumentEncoder::set_common_elements(qv_common_elements* elements) {
  common_elements = elements;
}

ArgumentEncoder::ParamWrapper ArgumentEncoder::encode(const pybind11::object& object) {
  return get_param(0, object, get_param_type(object));
}

ArgumentEncoder::ParamWrapper ArgumentEncoder::encode(unsigned long id) const {
  return wrap_core_object_param(0, id);
}

// The order of the tests matters: bool is a subclass of int, and int and str
// subclasses (enumeration members among them) travel by value.
ArgumentEncoder::ParamType ArgumentEncoder::get_param_type(const pybind11::object& object) {
  if (Py_TYPE(object.ptr()) == &PyBool_Type) {
    return pkg::PARAM_TYPE_BOOL;
  }
  if (pybind11::isinstance<pybind11::int_>(object)) {
    return value_forms::int_param_type(object);
  }
  if (pybind11::isinstance<pybind11::str>(object)) {
    return pkg::PARAM_TYPE_STRING;
  }
  if (pybind11::isinstance<pybind11::float_>(object)) {
    return pkg::PARAM_TYPE_REAL;
  }
  if (pybind11::isinstance<pybind11::tuple>(object) ||
      pybind11::isinstance<pybind11::list>(object) ||
      pybind11::isinstance<pybind11::dict>(object)) {
    return pkg::PARAM_TYPE_CORE_OBJECT;
  }
  if (object.is_none()) {
    return pkg::PARAM_TYPE_NONE;
  }
  return pkg::PARAM_TYPE_CORE_OBJECT;
}

ArgumentEncoder::CoreObjectType ArgumentEncoder::get_core_obj_type(const pybind11::object& object) {
  if (PyCallable_Check(object.ptr())) {
    return pkg::FUNC;
  }
  if (pybind11::isinstance<pybind11::list>(object)) {
    return pkg::LIST;
  }
  if (pybind11::isinstance<pybind11::dict>(object)) {
    return pkg::DICT;
  }
  if (pybind11::isinstance<pybind11::tuple>(object)) {
    return pkg::TUPLE;
  }
  return pkg::OBJ;
}

ArgumentEncoder::ParamWrapper ArgumentEncoder::get_param(std::uint32_t index,
                                                         const pybind11::object& object,
                                                         ParamType type) {
  ParamWrapper wrapper;
  switch (type) {
    case pkg::PARAM_TYPE_INT: {
      pkg::IntParam payload;
      payload.set_param_value(cast_value<std::int64_t>(object, "a signed 64-bit integer"));
      wrap_param(index, payload, type, wrapper);
      break;
    }
    case pkg::PARAM_TYPE_UINT: {
      pkg::UintParam payload;
      payload.set_param_value(cast_value<std::uint64_t>(object, "an unsigned 64-bit integer"));
      wrap_param(index, payload, type, wrapper);
      break;
    }
    case pkg::PARAM_TYPE_OBJECT:
      // Only integers beyond 64 bits are given this type by get_param_type.
      wrapper = value_forms::encode_int(object);
      wrapper.set_param_idx(index);
      break;
    case pkg::PARAM_TYPE_STRING: {
      pkg::StringParam payload;
      payload.set_param_value(cast_value<std::string>(object, "UTF-8 text"));
      wrap_param(index, payload, type, wrapper);
      break;
    }
    case pkg::PARAM_TYPE_REAL: {
      pkg::RealParam payload;
      payload.set_param_value(cast_value<double>(object, "a double"));
      wrap_param(index, payload, type, wrapper);
      break;
    }
    case pkg::PARAM_TYPE_BOOL: {
      pkg::BoolParam payload;
      payload.set_param_value(static_cast<bool>(pybind11::bool_(object)));
      wrap_param(index, payload, type, wrapper);
      break;
    }
    case pkg::PARAM_TYPE_NONE:
      // An all-default BoolParam: the payload is empty and never read back.
      wrap_param(index, pkg::BoolParam(), type, wrapper);
      break;
    case pkg::PARAM_TYPE_CORE_OBJECT:
      wrap_core_object_param(index, object, wrapper, std::string());
      break;
    default:
      // encode never asks for another type; nothing to fill.
      break;
  }
  return wrapper;
}

template <class PayloadMessage>
void ArgumentEncoder::wrap_param(std::uint32_t index, const PayloadMessage& payload, ParamType type,
                                 ParamWrapper& wrapper) {
  wrapper.set_param_idx(index);
  wrapper.set_parameter_type(type);
  payload.SerializeToString(wrapper.mutable_payload());
}

template void ArgumentEncoder::wrap_param(std::uint32_t, const pkg::IntParam&, ParamType,
                                          ParamWrapper&);
template void ArgumentEncoder::wrap_param(std::uint32_t, const pkg::UintParam&, ParamType,
                                          ParamWrapper&);
template void ArgumentEncoder::wrap_param(std::uint32_t, const pkg::BoolParam&, ParamType,
                                          ParamWrapper&);
template void ArgumentEncoder::wrap_param(std::uint32_t, const pkg::StringParam&, ParamType,
                                          ParamWrapper&);
template void ArgumentEncoder::wrap_param(std::uint32_t, const pkg::RealParam&, ParamType,
                                          ParamWrapper&);

void ArgumentEncoder::wrap_core_object_param(std::uint32_t index, const pybind11::object& object,
                                             ParamWrapper& wrapper, unsigned long id) {
  fill_reference(index, describe_reference(object, id), wrapper);
}

void ArgumentEncoder::wrap_core_object_param(std::uint32_t index, const pybind11::object& object,
                                             ParamWrapper* wrapper, unsigned long id) {
  wrap_core_object_param(index, object, *wrapper, id);
}

void ArgumentEncoder::wrap_core_object_param(std::uint32_t index, const pybind11::object& object,
                                             ParamWrapper& wrapper, const std::string& name) const {
  // Described before it is registered: reading the type's name runs Python
  // code that may raise, and a failure must not leave an entry behind that no
  // response names.
  pkg::CoreObjectParam reference = describe_reference(object, 0);
  reference.set_id(registry().add_py_object(object, name));
  fill_reference(index, reference, wrapper);
}

void ArgumentEncoder::wrap_core_object_param(std::uint32_t index, const pybind11::object& object,
                                             ParamWrapper* wrapper, const std::string& name) const {
  wrap_core_object_param(index, object, *wrapper, name);
}

ArgumentEncoder::ParamWrapper ArgumentEncoder::wrap_core_object_param(std::uint32_t index,
                                                                      unsigned long id) const {
  ParamWrapper wrapper;
  wrap_core_object_param(index, registry().get_py_object(id), wrapper, id);
  return wrapper;
}

// A std::runtime_error, so a request that reaches here before the engine has
// set the registry gets an error response rather than a crash.
qv_common_elements& ArgumentEncoder::registry() const {
  if (common_elements == nullptr) {
    throw std::runtime_error("The argument encoder has no object registry.");
  }
  return *common_elements;
}
