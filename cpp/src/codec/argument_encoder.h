// Turns a Python result into the ParamWrapper of a response. Booleans,
// integers (INT or UINT within 64 bits, an "int" ObjectParam beyond),
// strings, floats and None travel by value; every other object (containers
// and bytes included) is stored in the object registry under a fresh id and
// travels as a core-object reference.
//
// Every operation touches Python objects: call with the interpreter lock held.
#pragma once

#include <pybind11/pytypes.h>

#include <cstdint>
#include <string>

#include "registry/qv_common_elements.h"
#include "tavrik_python_func_param.pb.h"

// Hidden like the registry it points to (see py_objects_manager.h).
class __attribute__((visibility("hidden"))) ArgumentEncoder {
 public:
  using ParamWrapper = tavrik_python_func_param_pkg::ParamWrapper;
  using ParamType = tavrik_python_func_param_pkg::ParamType;
  using CoreObjectType = tavrik_python_func_param_pkg::CoreObjectType;

  // The registry is not owned; it must outlive every later call.
  void set_common_elements(qv_common_elements* elements);

  // Registers the object anew when it does not travel by value, so the same
  // object encoded twice gets two ids. Throws pybind11::cast_error, naming
  // the Python type and value, for a str that is not valid UTF-8.
  ParamWrapper encode(const pybind11::object& object);
  // A reference to an object already registered under the id.
  ParamWrapper encode(unsigned long id) const;

  static ParamType get_param_type(const pybind11::object& object);
  static CoreObjectType get_core_obj_type(const pybind11::object& object);

  ParamWrapper get_param(std::uint32_t index, const pybind11::object& object, ParamType type);

  // Defined for IntParam, UintParam, BoolParam, StringParam and RealParam.
  template <class PayloadMessage>
  static void wrap_param(std::uint32_t index, const PayloadMessage& payload, ParamType type,
                  ParamWrapper& wrapper);

  // Describes the object as a reference to `id`, registering nothing.
  static void wrap_core_object_param(std::uint32_t index, const pybind11::object& object,
                                     ParamWrapper& wrapper, unsigned long id);
  static void wrap_core_object_param(std::uint32_t index, const pybind11::object& object,
                                     ParamWrapper* wrapper, unsigned long id);
  // Registers the object under a fresh id and the name, then describes it.
  void wrap_core_object_param(std::uint32_t index, const pybind11::object& object,
                              ParamWrapper& wrapper, const std::string& name) const;
  void wrap_core_object_param(std::uint32_t index, const pybind11::object& object,
                              ParamWrapper* wrapper, const std::string& name) const;
  // Describes the object registered under `id`; throws std::invalid_argument
  // when the id holds no object.
  ParamWrapper wrap_core_object_param(std::uint32_t index, unsigned long id) const;

 private:
  qv_common_elements& registry() const;

  qv_common_elements* common_elements = nullptr;
};
