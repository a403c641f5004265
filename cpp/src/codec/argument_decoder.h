// Turns the parameters of a request (args, kwargs, locals) into Python
// objects. Values arrive inline, nested tuples, lists and dictionaries
// included, or as core-object references, which resolve to the very object
// held in the object registry under the referenced id. A payload must be the
// message its parameter_type names (an empty one is that message's
// defaults); anything else is refused, never read as a default.
//
// Every operation creates Python objects: call with the interpreter lock held.
// Failures are exceptions: std::invalid_argument for what the decoder itself
// refuses, pybind11::error_already_set for Python's own errors.
#pragma once

#include <pybind11/pytypes.h>

#include <cstddef>
#include <string>
#include <utility>

#include "registry/qv_common_elements.h"
#include "tavrik_python_func_param.pb.h"

// Hidden like the registry it points to (see py_objects_manager.h).
class __attribute__((visibility("hidden"))) ArgumentDecoder {
 public:
  using FuncCallDescriptor = tavrik_python_func_param_pkg::FuncCallDescriptor;
  using ParamWrapper = tavrik_python_func_param_pkg::ParamWrapper;
  using ParamType = tavrik_python_func_param_pkg::ParamType;
  using PairParam = tavrik_python_func_param_pkg::PairParam;
  using CoreObjectParam = tavrik_python_func_param_pkg::CoreObjectParam;

  // Tuples, lists and dictionaries nested more deeply than this are refused.
  // Decoding recurses once per level, so the bound keeps a hostile request
  // from exhausting the request thread's stack; real arguments stay far below.
  static constexpr std::size_t kMaxNestingDepth = 100;

  // The registry is not owned; it must outlive every later call.
  void set_common_elements(qv_common_elements* elements);

  // `args` as a tuple: a tuple is used as is, anything else goes through
  // Python's tuple().
  pybind11::tuple decode(const FuncCallDescriptor& request);
  // A field as a dict: a dict is used as is (so a referenced namespace is
  // changed in place), anything else goes through Python's dict().
  pybind11::dict decode_kwargs(const FuncCallDescriptor& request);
  pybind11::dict decode_locals(const FuncCallDescriptor& request);
  pybind11::dict decode_as_dict(const FuncCallDescriptor& request);

  pybind11::object parse_param_wrapper(const ParamWrapper& wrapper);
  pybind11::object decode_payload(const std::string& payload, ParamType type);

  static pybind11::int_ decode_int(const std::string& payload);
  static pybind11::int_ decode_uint(const std::string& payload);
  // Strict UTF-8; NUL bytes are kept.
  static pybind11::str decode_string(const std::string& payload);
  static pybind11::float_ decode_real(const std::string& payload);
  static pybind11::bool_ decode_bool(const std::string& payload);

  pybind11::tuple decode_tuple(const std::string& payload);
  pybind11::list decode_list(const std::string& payload);
  pybind11::dict decode_dict(const std::string& payload);
  std::pair<pybind11::object, pybind11::object> decode_pair_param(const PairParam& pair);

  pybind11::object decode_core_object(const std::string& payload);
  static CoreObjectParam decode_core_object_to_core_obj(const std::string& payload);

 private:
  // `depth` counts the containers that enclose the value being decoded.
  pybind11::object parse_param_wrapper(const ParamWrapper& wrapper, std::size_t depth);
  pybind11::object decode_payload(const std::string& payload, ParamType type, std::size_t depth);
  // `type` is the parameter type the payload arrived as (tuple or list).
  pybind11::tuple decode_tuple(const std::string& payload, std::size_t depth, ParamType type);
  pybind11::dict decode_dict(const std::string& payload, std::size_t depth);
  std::pair<pybind11::object, pybind11::object> decode_pair_param(const PairParam& pair,
                                                                  std::size_t depth);

  qv_common_elements& registry() const;

  qv_common_elements* common_elements = nullptr;
};
