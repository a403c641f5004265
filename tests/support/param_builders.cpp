/*
 * Builds ParamWrapper messages for tests: each scalar builder fills the matching payload message,
 * serialises it and passes the bytes with a ParamType to wrap, while the container builders nest
 * whole wrappers inside a TupleParam or DictParam before wrapping that in turn. The result is the
 * two-level encoding a testbench sends, a type tag plus an opaque payload.
 */
#include "param_builders.h"

namespace param_builders {

namespace pkg = tavrik_python_func_param_pkg;

ParamWrapper wrap(ParamType type, const std::string& payload) {
  ParamWrapper wrapper;
  wrapper.set_parameter_type(type);
  wrapper.set_payload(payload);
  return wrapper;
}

ParamWrapper int_param(std::int64_t value) {
  pkg::IntParam payload;
  payload.set_param_value(value);
  return wrap(pkg::PARAM_TYPE_INT, payload.SerializeAsString());
}

ParamWrapper uint_param(std::uint64_t value) {
  pkg::UintParam payload;
  payload.set_param_value(value);
  return wrap(pkg::PARAM_TYPE_UINT, payload.SerializeAsString());
}

ParamWrapper string_param(const std::string& value) {
  pkg::StringParam payload;
  payload.set_param_value(value);
  return wrap(pkg::PARAM_TYPE_STRING, payload.SerializeAsString());
}

ParamWrapper real_param(double value) {
  pkg::RealParam payload;
  payload.set_param_value(value);
  return wrap(pkg::PARAM_TYPE_REAL, payload.SerializeAsString());
}

ParamWrapper bool_param(bool value) {
  pkg::BoolParam payload;
  payload.set_param_value(value);
  return wrap(pkg::PARAM_TYPE_BOOL, payload.SerializeAsString());
}

// None has no payload message; the empty payload is left out of the encoding, so the wrapper
// carries only its type.
ParamWrapper none_param() { return wrap(pkg::PARAM_TYPE_NONE, ""); }

// Element wrappers are copied in with their own types and payloads intact; only the caller's type
// tag tells a list from a tuple with equal elements.
ParamWrapper sequence_param(ParamType type, const std::vector<ParamWrapper>& elements) {
  pkg::TupleParam payload;
  for (const auto& element : elements) {
    *payload.add_param_value() = element;
  }
  return wrap(type, payload.SerializeAsString());
}

ParamWrapper tuple_param(const std::vector<ParamWrapper>& elements) {
  return sequence_param(pkg::PARAM_TYPE_TUPLE, elements);
}

// Pairs keep the order given and are not checked for duplicate keys; each becomes one PairParam
// with key and val set.
ParamWrapper dict_param(const std::vector<std::pair<ParamWrapper, ParamWrapper>>& pairs) {
  pkg::DictParam payload;
  for (const auto& [key, value] : pairs) {
    pkg::PairParam* pair = payload.add_param_value();
    *pair->mutable_key() = key;
    *pair->mutable_val() = value;
  }
  return wrap(pkg::PARAM_TYPE_DICT, payload.SerializeAsString());
}

ParamWrapper core_object_param(unsigned long id) {
  pkg::CoreObjectParam payload;
  payload.set_id(id);
  return wrap(pkg::PARAM_TYPE_CORE_OBJECT, payload.SerializeAsString());
}

ParamWrapper object_param(const std::string& type_name, const std::string& bytes) {
  pkg::ObjectParam payload;
  payload.set_type_name(type_name);
  payload.set_param_value(bytes);
  return wrap(pkg::PARAM_TYPE_OBJECT, payload.SerializeAsString());
}

}  // namespace param_builders
