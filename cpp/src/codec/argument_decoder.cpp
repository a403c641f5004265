#include "codec/argument_decoder.h"

#include <pybind11/pybind11.h>

#include <stdexcept>

namespace pkg = tavrik_python_func_param_pkg;

namespace {

// Parse outcomes are deliberately not checked: a payload that does not parse
// yields whatever the message holds, defaults for anything not supplied.
template <class PayloadMessage>
PayloadMessage parse_payload(const std::string& payload) {
  PayloadMessage message;
  message.ParseFromString(payload);
  return message;
}

// Called before a container's payload is parsed, so a deeply nested request
// is refused before its bytes are copied level after level.
void check_nesting(std::size_t enclosing_containers) {
  if (enclosing_containers >= ArgumentDecoder::kMaxNestingDepth) {
    throw std::invalid_argument("Parameter nesting deeper than " +
                                std::to_string(ArgumentDecoder::kMaxNestingDepth) +
                                " levels is not supported");
  }
}

}  // namespace

void ArgumentDecoder::set_common_elements(qv_common_elements* elements) {
  common_elements = elements;
}

pybind11::tuple ArgumentDecoder::decode(const FuncCallDescriptor& request) {
  return pybind11::tuple(parse_param_wrapper(request.args()));
}

pybind11::dict ArgumentDecoder::decode_kwargs(const FuncCallDescriptor& request) {
  return pybind11::dict(parse_param_wrapper(request.kwargs()));
}

pybind11::dict ArgumentDecoder::decode_locals(const FuncCallDescriptor& request) {
  return pybind11::dict(parse_param_wrapper(request.locals()));
}

pybind11::dict ArgumentDecoder::decode_as_dict(const FuncCallDescriptor& request) {
  return pybind11::dict(parse_param_wrapper(request.args()));
}

pybind11::object ArgumentDecoder::parse_param_wrapper(const ParamWrapper& wrapper) {
  return parse_param_wrapper(wrapper, 0);
}

pybind11::object ArgumentDecoder::parse_param_wrapper(const ParamWrapper& wrapper,
                                                      std::size_t depth) {
  return decode_payload(wrapper.payload(), wrapper.parameter_type(), depth);
}

pybind11::object ArgumentDecoder::decode_payload(const std::string& payload, ParamType type) {
  return decode_payload(payload, type, 0);
}

pybind11::object ArgumentDecoder::decode_payload(const std::string& payload, ParamType type,
                                                 std::size_t depth) {
  // The enum is open: any number may arrive, so switch on the raw value.
  switch (static_cast<int>(type)) {
    case pkg::PARAM_TYPE_INT:
      return decode_int(payload);
    case pkg::PARAM_TYPE_STRING:
      return decode_string(payload);
    case pkg::PARAM_TYPE_REAL:
      return decode_real(payload);
    case pkg::PARAM_TYPE_UINT:
      return decode_uint(payload);
    case pkg::PARAM_TYPE_TUPLE:
    case pkg::PARAM_TYPE_TUPLE_AUX:
      return decode_tuple(payload, depth);
    case pkg::PARAM_TYPE_DICT:
      return decode_dict(payload, depth);
    case pkg::PARAM_TYPE_BOOL:
      return decode_bool(payload);
    case pkg::PARAM_TYPE_NONE:
      return pybind11::none();
    case pkg::PARAM_TYPE_LIST:
      return pybind11::list(decode_tuple(payload, depth));
    case pkg::PARAM_TYPE_CORE_OBJECT:
      return decode_core_object(payload);
    default:
      throw std::invalid_argument("Unsupported parameter type");
  }
}

pybind11::int_ ArgumentDecoder::decode_int(const std::string& payload) {
  return pybind11::int_(parse_payload<pkg::IntParam>(payload).param_value());
}

pybind11::int_ ArgumentDecoder::decode_uint(const std::string& payload) {
  return pybind11::int_(parse_payload<pkg::UintParam>(payload).param_value());
}

pybind11::str ArgumentDecoder::decode_string(const std::string& payload) {
  // A payload that is not valid UTF-8 fails protobuf's parse, but the bytes
  // stay in the field; decoding them here turns the failure into Python's
  // UnicodeDecodeError, which names the offending position.
  const auto message = parse_payload<pkg::StringParam>(payload);
  const std::string& text = message.param_value();
  // Not pybind11::str, which reports a failed decoding as a generic error.
  PyObject* decoded =
      PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "strict");
  if (decoded == nullptr) {
    throw pybind11::error_already_set();
  }
  return pybind11::reinterpret_steal<pybind11::str>(decoded);
}

pybind11::float_ ArgumentDecoder::decode_real(const std::string& payload) {
  return pybind11::float_(parse_payload<pkg::RealParam>(payload).param_value());
}

pybind11::bool_ ArgumentDecoder::decode_bool(const std::string& payload) {
  return pybind11::bool_(parse_payload<pkg::BoolParam>(payload).param_value());
}

pybind11::tuple ArgumentDecoder::decode_tuple(const std::string& payload) {
  return decode_tuple(payload, 0);
}

pybind11::tuple ArgumentDecoder::decode_tuple(const std::string& payload, std::size_t depth) {
  check_nesting(depth);
  const auto elements = parse_payload<pkg::TupleParam>(payload);
  pybind11::tuple tuple(elements.param_value_size());
  for (int i = 0; i < elements.param_value_size(); ++i) {
    tuple[i] = parse_param_wrapper(elements.param_value(i), depth + 1);
  }
  return tuple;
}

pybind11::list ArgumentDecoder::decode_list(const std::string& payload) {
  return pybind11::list(decode_tuple(payload, 0));
}

pybind11::dict ArgumentDecoder::decode_dict(const std::string& payload) {
  return decode_dict(payload, 0);
}

pybind11::dict ArgumentDecoder::decode_dict(const std::string& payload, std::size_t depth) {
  check_nesting(depth);
  pybind11::dict dict;
  const auto pairs = parse_payload<pkg::DictParam>(payload);
  for (const auto& pair : pairs.param_value()) {
    auto [key, value] = decode_pair_param(pair, depth + 1);
    dict[key] = value;
  }
  return dict;
}

std::pair<pybind11::object, pybind11::object> ArgumentDecoder::decode_pair_param(
    const PairParam& pair) {
  return decode_pair_param(pair, 0);
}

std::pair<pybind11::object, pybind11::object> ArgumentDecoder::decode_pair_param(
    const PairParam& pair, std::size_t depth) {
  pybind11::object key = parse_param_wrapper(pair.key(), depth);
  pybind11::object value = parse_param_wrapper(pair.val(), depth);
  return {std::move(key), std::move(value)};
}

pybind11::object ArgumentDecoder::decode_core_object(const std::string& payload) {
  const unsigned long id = decode_core_object_to_core_obj(payload).id();
  qv_common_elements& elements = registry();
  if (!elements.is_py_object_exist(id)) {
    throw std::invalid_argument("Python Core object with id " + std::to_string(id) +
                                " does not exist.");
  }
  return elements.get_py_object(id);
}

ArgumentDecoder::CoreObjectParam ArgumentDecoder::decode_core_object_to_core_obj(
    const std::string& payload) {
  return parse_payload<pkg::CoreObjectParam>(payload);
}

// A std::runtime_error, so a request that reaches here before the engine has
// set the registry gets an error response rather than a crash.
qv_common_elements& ArgumentDecoder::registry() const {
  if (common_elements == nullptr) {
    throw std::runtime_error("The argument decoder has no object registry.");
  }
  return *common_elements;
}
