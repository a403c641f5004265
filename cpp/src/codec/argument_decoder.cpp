#include "codec/argument_decoder.h"

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/wire_format_lite.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "codec/int64_block.h"
#include "codec/payload_reader.h"
#include "codec/reused_message.h"
#include "codec/value_forms.h"

namespace pkg = tavrik_python_func_param_pkg;

namespace {

std::string type_text(pkg::ParamType type) {
  return pkg::ParamType_IsValid(type) ? pkg::ParamType_Name(type) : std::to_string(type);
}

// `message_name` is the full name; the package part tells the reader nothing.
[[noreturn]] void refuse_payload(pkg::ParamType type, const std::string& message_name) {
  throw std::invalid_argument("Payload of a " + type_text(type) + " parameter is not a valid " +
                              message_name.substr(message_name.rfind('.') + 1) + ".");
}

using google::protobuf::internal::WireFormatLite;

// The field numbers and wire types a payload message declares. The lite
// runtime keeps what a message does not know without saying so, so a
// payload of another kind (a StringParam's bytes read as an IntParam) would
// parse and read as defaults; scanning the tags tells the two apart.
struct FieldShape {
  int number;
  WireFormatLite::WireType wire_type;
};
constexpr auto kFixed = WireFormatLite::WIRETYPE_FIXED64;
constexpr auto kVarint = WireFormatLite::WIRETYPE_VARINT;
constexpr auto kBytes = WireFormatLite::WIRETYPE_LENGTH_DELIMITED;

// Static tables: this runs for every payload of every request, and a table
// built per call would be an allocation each time.
template <class PayloadMessage>
struct declared;
template <> struct declared<pkg::IntParam> { static constexpr FieldShape fields[] = {{2, kFixed}}; };
template <> struct declared<pkg::UintParam> { static constexpr FieldShape fields[] = {{2, kFixed}}; };
template <> struct declared<pkg::RealParam> { static constexpr FieldShape fields[] = {{2, kFixed}}; };
template <> struct declared<pkg::BoolParam> { static constexpr FieldShape fields[] = {{2, kVarint}}; };
template <> struct declared<pkg::StringParam> { static constexpr FieldShape fields[] = {{2, kBytes}}; };
template <> struct declared<pkg::TupleParam> { static constexpr FieldShape fields[] = {{2, kBytes}}; };
template <> struct declared<pkg::DictParam> { static constexpr FieldShape fields[] = {{2, kBytes}}; };
template <> struct declared<pkg::ObjectParam> {
  static constexpr FieldShape fields[] = {{2, kBytes}, {3, kBytes}};
};
template <> struct declared<pkg::CoreObjectParam> {
  static constexpr FieldShape fields[] = {{1, kVarint}, {2, kVarint}, {3, kBytes}};
};

template <class PayloadMessage>
bool holds_only_declared_fields(const std::string& payload) {
  google::protobuf::io::CodedInputStream input(
      reinterpret_cast<const std::uint8_t*>(payload.data()), static_cast<int>(payload.size()));
  while (true) {
    const std::uint32_t tag = input.ReadTag();
    if (tag == 0) return input.CurrentPosition() == static_cast<int>(payload.size());
    const int number = WireFormatLite::GetTagFieldNumber(tag);
    const auto wire_type = WireFormatLite::GetTagWireType(tag);
    bool declared_here = false;
    for (const FieldShape& field : declared<PayloadMessage>::fields) {
      declared_here = declared_here || (field.number == number && field.wire_type == wire_type);
    }
    if (!declared_here || !WireFormatLite::SkipField(&input, tag)) return false;
  }
}

// Parses into `message`; an empty payload is the all-defaults message, and a
// payload of another kind is refused rather than read as a default.
template <class PayloadMessage>
void parse_payload_into(PayloadMessage& message, const std::string& payload, pkg::ParamType type) {
  if (!holds_only_declared_fields<PayloadMessage>(payload) || !message.ParseFromString(payload)) {
    refuse_payload(type, message.GetTypeName());
  }
}

template <class PayloadMessage>
PayloadMessage parse_payload(const std::string& payload, pkg::ParamType type) {
  PayloadMessage message;
  parse_payload_into(message, payload, type);
  return message;
}

// Containers, whose messages allocate per element, are parsed into a reused
// message instead.
template <class PayloadMessage>
void parse_payload(reused_message<PayloadMessage>& message, const std::string& payload,
                   pkg::ParamType type) {
  parse_payload_into(*message, payload, type);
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
      return decode_tuple(payload, depth, type);
    case pkg::PARAM_TYPE_DICT:
      return decode_dict(payload, depth);
    case pkg::PARAM_TYPE_BOOL:
      return decode_bool(payload);
    case pkg::PARAM_TYPE_NONE:
      return pybind11::none();
    case pkg::PARAM_TYPE_LIST:
      return pybind11::list(decode_tuple(payload, depth, type));
    case pkg::PARAM_TYPE_CORE_OBJECT:
      return decode_core_object(payload);
    case pkg::PARAM_TYPE_OBJECT: {
      const pkg::ObjectParam object = parse_payload<pkg::ObjectParam>(payload, pkg::PARAM_TYPE_OBJECT);
      if (object.type_name() == value_forms::kInt64ListTypeName) {
        return int64_block::decode(object.param_value());
      }
      return value_forms::decode_object(object);
    }
    default:
      throw std::invalid_argument("Unsupported parameter type");
  }
}

pybind11::int_ ArgumentDecoder::decode_int(const std::string& payload) {
  std::uint64_t bits = 0;
  if (payload_reader::fixed64(payload, &bits)) return pybind11::int_(static_cast<std::int64_t>(bits));
  return pybind11::int_(parse_payload<pkg::IntParam>(payload, pkg::PARAM_TYPE_INT).param_value());
}

pybind11::int_ ArgumentDecoder::decode_uint(const std::string& payload) {
  std::uint64_t bits = 0;
  if (payload_reader::fixed64(payload, &bits)) return pybind11::int_(bits);
  return pybind11::int_(parse_payload<pkg::UintParam>(payload, pkg::PARAM_TYPE_UINT).param_value());
}

pybind11::str ArgumentDecoder::decode_string(const std::string& payload) {
  // A payload that is not valid UTF-8 fails protobuf's parse, but the bytes
  // stay in the field; decoding them here turns the failure into Python's
  // UnicodeDecodeError, which names the offending position. Any other parse
  // failure is refused as a payload of the wrong kind.
  pkg::StringParam message;
  if (!holds_only_declared_fields<pkg::StringParam>(payload)) {
    refuse_payload(pkg::PARAM_TYPE_STRING, message.GetTypeName());
  }
  const bool parsed = message.ParseFromString(payload);
  const std::string& text = message.param_value();
  // Not pybind11::str, which reports a failed decoding as a generic error.
  PyObject* decoded =
      PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "strict");
  if (decoded == nullptr) {
    throw pybind11::error_already_set();
  }
  auto result = pybind11::reinterpret_steal<pybind11::str>(decoded);
  if (!parsed) refuse_payload(pkg::PARAM_TYPE_STRING, message.GetTypeName());
  return result;
}

pybind11::float_ ArgumentDecoder::decode_real(const std::string& payload) {
  std::uint64_t bits = 0;
  if (payload_reader::fixed64(payload, &bits)) {
    double value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return pybind11::float_(value);
  }
  return pybind11::float_(parse_payload<pkg::RealParam>(payload, pkg::PARAM_TYPE_REAL).param_value());
}

pybind11::bool_ ArgumentDecoder::decode_bool(const std::string& payload) {
  bool value = false;
  if (payload_reader::boolean(payload, &value)) return pybind11::bool_(value);
  return pybind11::bool_(parse_payload<pkg::BoolParam>(payload, pkg::PARAM_TYPE_BOOL).param_value());
}

pybind11::tuple ArgumentDecoder::decode_tuple(const std::string& payload) {
  return decode_tuple(payload, 0, pkg::PARAM_TYPE_TUPLE);
}

pybind11::tuple ArgumentDecoder::decode_tuple(const std::string& payload, std::size_t depth,
                                              ParamType type) {
  check_nesting(depth);
  // Per thread, and taken for the loop: an element's decoding may run
  // Python code that serves a nested request on this thread.
  thread_local std::vector<payload_reader::element> kept;
  std::vector<payload_reader::element> views = std::move(kept);
  if (payload_reader::tuple(payload, views)) {
    pybind11::tuple tuple(views.size());
    for (std::size_t i = 0; i < views.size(); ++i) {
      const std::string element(views[i].payload, views[i].size);
      tuple[i] = decode_payload(element, static_cast<ParamType>(views[i].type), depth + 1);
    }
    kept = std::move(views);
    return tuple;
  }
  kept = std::move(views);
  reused_message<pkg::TupleParam> elements(payload.size());
  parse_payload(elements, payload, type);
  pybind11::tuple tuple(elements->param_value_size());
  for (int i = 0; i < elements->param_value_size(); ++i) {
    tuple[i] = parse_param_wrapper(elements->param_value(i), depth + 1);
  }
  return tuple;
}

pybind11::list ArgumentDecoder::decode_list(const std::string& payload) {
  return pybind11::list(decode_tuple(payload, 0, pkg::PARAM_TYPE_LIST));
}

pybind11::dict ArgumentDecoder::decode_dict(const std::string& payload) {
  return decode_dict(payload, 0);
}

pybind11::dict ArgumentDecoder::decode_dict(const std::string& payload, std::size_t depth) {
  check_nesting(depth);
  pybind11::dict dict;
  reused_message<pkg::DictParam> pairs(payload.size());
  parse_payload(pairs, payload, pkg::PARAM_TYPE_DICT);
  for (const auto& pair : pairs->param_value()) {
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
  return parse_payload<pkg::CoreObjectParam>(payload, pkg::PARAM_TYPE_CORE_OBJECT);
}

// A std::runtime_error, so a request that reaches here before the engine has
// set the registry gets an error response rather than a crash.
qv_common_elements& ArgumentDecoder::registry() const {
  if (common_elements == nullptr) {
    throw std::runtime_error("The argument decoder has no object registry.");
  }
  return *common_elements;
}
