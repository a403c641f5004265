#include "tavrik_host.h"

#include <google/protobuf/message.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace tavrik_host {

unsigned int push_bytes(const std::string& bytes) {
  const unsigned int id = allocate_buffer_dpic(0, static_cast<unsigned int>(bytes.size()));
  for (unsigned char c : bytes) push_buffer_data_dpic(0, id, c);
  return id;
}

unsigned int push_message(const google::protobuf::MessageLite& message) {
  std::string bytes;
  if (!message.SerializeToString(&bytes)) throw std::runtime_error("cannot serialise request");
  return push_bytes(bytes);
}

std::string read_and_release(unsigned int id) {
  const unsigned int size = get_buffer_size_dpic(0, id);
  std::string bytes(size, '\0');
  for (unsigned int i = 0; i < size; ++i) bytes[i] = static_cast<char>(get_buffer_data_dpic(0, id, i));
  release_buffer_dpic(0, id);
  return bytes;
}

pb::FuncCallDescriptor call(const pb::FuncCallDescriptor& request, unsigned int* out_id,
                            std::string* raw) {
  const unsigned int in = push_message(request);
  unsigned int out = 0xFFFFFFFFu;
  const int rc = py_request_dpic(in, &out);
  if (rc != 0) throw std::runtime_error("py_request_dpic returned " + std::to_string(rc));
  const std::string bytes = read_and_release(out);
  pb::FuncCallDescriptor response;
  if (!response.ParseFromString(bytes)) throw std::runtime_error("response does not parse");
  if (out_id) *out_id = out;
  if (raw) *raw = bytes;
  return response;
}

pb::FuncCallDescriptor call_by_bytes(const pb::FuncCallDescriptor& request) {
  return call(request, nullptr, nullptr);
}

// ---- the field road ----
namespace {

// tavrik_field_answer_value_dpic's answers other than a ParamType number.
constexpr int kValueAsBytes = -1;
constexpr int kNoValue = -2;

void accepted(int rc, const char* export_name) {
  if (rc != 0) {
    throw std::runtime_error(std::string(export_name) + " refused: " + tavrik_field_error_dpic());
  }
}

// Texts go to the exports as C strings, which would end at a NUL byte and
// hand the engine a shorter text than the byte road does.
const char* c_text(const std::string& text, const char* field) {
  if (text.find('\0') != std::string::npos) {
    throw std::invalid_argument(std::string("the field road cannot carry the NUL byte in ") + field);
  }
  return text.c_str();
}

// Whether `payload` reads as `message` and writes back to the same bytes:
// only then does the export that takes the message's fields hand the engine
// the payload that the byte road carries. A field of the wrong wire type
// reads as an unknown field and would write back unchanged, hence the
// check of the unknown fields.
bool no_unknown_fields(const google::protobuf::Message& message) {
  return message.GetReflection()->GetUnknownFields(message).empty();
}

template <class Message>
bool reads_back(const std::string& payload, Message& message) {
  return message.ParseFromString(payload) && no_unknown_fields(message) && message.SerializeAsString() == payload;
}

void put_raw(int at, const pb::ParamWrapper& value) {
  accepted(tavrik_field_raw_dpic(at, value.parameter_type(), push_bytes(value.payload())),
           "tavrik_field_raw_dpic");
}

void put_value(int at, const pb::ParamWrapper& value);

void put_elements(int at, int kind, const std::vector<const pb::ParamWrapper*>& elements) {
  accepted(tavrik_field_open_dpic(at, kind), "tavrik_field_open_dpic");
  for (const pb::ParamWrapper* element : elements) put_value(TAVRIK_FIELD_ELEMENT, *element);
  accepted(tavrik_field_close_dpic(), "tavrik_field_close_dpic");
}

// Each value through the export the package uses for its kind. A payload
// that export would not reproduce byte for byte (a test's deliberately
// malformed payload, a string with a NUL byte, a pair with no key) goes
// through tavrik_field_raw_dpic as it is, as the package keeps the bytes of
// what it does not model: both roads then hand the engine the same payload.
void put_value(int at, const pb::ParamWrapper& value) {
  const int kind = value.parameter_type();
  const std::string& payload = value.payload();
  switch (kind) {
    case pb::PARAM_TYPE_INT:
    case pb::PARAM_TYPE_UINT:
    case pb::PARAM_TYPE_REAL: {
      pb::UintParam bits;  // IntParam's sfixed64 and RealParam's double are the same fixed64 field
      if (reads_back(payload, bits)) {
        return accepted(tavrik_field_scalar_dpic(at, kind, bits.param_value()), "tavrik_field_scalar_dpic");
      }
      break;
    }
    case pb::PARAM_TYPE_BOOL: {
      pb::BoolParam flag;
      if (reads_back(payload, flag)) {
        return accepted(tavrik_field_scalar_dpic(at, kind, flag.param_value() ? 1 : 0), "tavrik_field_scalar_dpic");
      }
      break;
    }
    case pb::PARAM_TYPE_STRING: {
      pb::StringParam text;
      if (reads_back(payload, text) && text.param_value().find('\0') == std::string::npos) {
        return accepted(tavrik_field_string_dpic(at, text.param_value().c_str()), "tavrik_field_string_dpic");
      }
      break;
    }
    case pb::PARAM_TYPE_CORE_OBJECT: {
      pb::CoreObjectParam reference;
      if (reads_back(payload, reference) && reference.path().find('\0') == std::string::npos) {
        return accepted(tavrik_field_ref_dpic(at, reference.id(), reference.type(), reference.path().c_str()),
                        "tavrik_field_ref_dpic");
      }
      break;
    }
    case pb::PARAM_TYPE_TUPLE:
    case pb::PARAM_TYPE_LIST:
    case pb::PARAM_TYPE_TUPLE_AUX: {
      pb::TupleParam sequence;
      if (sequence.ParseFromString(payload) && no_unknown_fields(sequence)) {
        std::vector<const pb::ParamWrapper*> elements;
        for (const pb::ParamWrapper& element : sequence.param_value()) elements.push_back(&element);
        return put_elements(at, kind, elements);
      }
      break;
    }
    case pb::PARAM_TYPE_DICT: {
      pb::DictParam dict;
      if (!dict.ParseFromString(payload) || !no_unknown_fields(dict)) break;
      std::vector<const pb::ParamWrapper*> keys_and_values;
      bool whole_pairs = true;
      for (const pb::PairParam& pair : dict.param_value()) {
        whole_pairs = whole_pairs && pair.has_key() && pair.has_val() && no_unknown_fields(pair);
        keys_and_values.push_back(&pair.key());
        keys_and_values.push_back(&pair.val());
      }
      if (whole_pairs) return put_elements(at, kind, keys_and_values);
      break;
    }
    case pb::PARAM_TYPE_OBJECT:
      break;  // big ints, bytes, int64 lists: the package keeps their bytes
    default:
      // None, and kinds with no payload of their own.
      if (payload.empty()) return accepted(tavrik_field_scalar_dpic(at, kind, 0), "tavrik_field_scalar_dpic");
      break;
  }
  put_raw(at, value);
}

// The descriptor's fields after its id, access type and attribute name,
// which the begin (or the child) carries. The engine reads neither `valid`
// nor a child's id, and the package sends neither.
void put_fields(const pb::FuncCallDescriptor& d) {
  if (!d.typed_kinds().empty() || d.typed_words_size() != 0) {
    throw std::invalid_argument("the field road cannot carry typed_kinds or typed_words");
  }
  if (d.has_attr_path()) {
    accepted(tavrik_field_path_dpic(d.attr_path().id(), d.attr_path().type(),
                                    c_text(d.attr_path().path(), "attr_path.path")),
             "tavrik_field_path_dpic");
  }
  if (d.has_status()) {
    accepted(tavrik_field_status_dpic(d.status().status_code(),
                                      c_text(d.status().error_message(), "status.error_message")),
             "tavrik_field_status_dpic");
  }
  if (d.has_args()) put_value(TAVRIK_FIELD_ARGS, d.args());
  if (d.has_kwargs()) put_value(TAVRIK_FIELD_KWARGS, d.kwargs());
  if (d.has_locals()) put_value(TAVRIK_FIELD_LOCALS, d.locals());
  if (d.has_child()) {
    const pb::FuncCallDescriptor& c = d.child();
    accepted(tavrik_field_child_dpic(c.access_type(), c_text(c.attr_name(), "child.attr_name")),
             "tavrik_field_child_dpic");
    put_fields(c);
  }
}

template <class Message>
Message parsed_or_throw(const std::string& bytes, const char* what) {
  Message message;
  if (!message.ParseFromString(bytes)) throw std::runtime_error(std::string(what) + " does not parse");
  return message;
}

// tavrik_field_answer_bytes_dpic's buffer, read and released.
std::string answer_bytes(int slot) {
  unsigned int buffer = 0;
  accepted(tavrik_field_answer_bytes_dpic(slot, &buffer), "tavrik_field_answer_bytes_dpic");
  return read_and_release(buffer);
}

// The value in `slot` as the byte road carries it: a scalar's, string's or
// reference's wrapper rebuilt from what the reader gives, any other value
// from its bytes.
pb::ParamWrapper answer_value(int slot) {
  std::uint64_t bits = 0;
  std::uint64_t id = 0;
  int core_type = 0;
  const int kind = tavrik_field_answer_value_dpic(slot, &bits, &id, &core_type);
  switch (kind) {
    case kValueAsBytes:
      return parsed_or_throw<pb::ParamWrapper>(answer_bytes(slot), "the answer's value");
    case kNoValue:
      throw std::runtime_error("the answer's mask names a value in slot " + std::to_string(slot) +
                               " that tavrik_field_answer_value_dpic does not give");
    case pb::PARAM_TYPE_INT:
      return int_param(static_cast<std::int64_t>(bits));
    case pb::PARAM_TYPE_UINT:
      return uint_param(bits);
    case pb::PARAM_TYPE_REAL: {
      double real = 0;
      std::memcpy(&real, &bits, sizeof real);
      return real_param(real);
    }
    case pb::PARAM_TYPE_BOOL:
      return bool_param((bits & 1) != 0);
    case pb::PARAM_TYPE_NONE:
      return none_param();
    case pb::PARAM_TYPE_STRING:
      return str_param(tavrik_field_answer_text_dpic(3 + slot));
    case pb::PARAM_TYPE_CORE_OBJECT: {
      pb::CoreObjectParam reference;
      reference.set_id(id);
      reference.set_type(static_cast<pb::CoreObjectType>(core_type));
      reference.set_path(tavrik_field_answer_text_dpic(3 + slot));
      pb::ParamWrapper wrapper = param_builders::wrap(pb::PARAM_TYPE_CORE_OBJECT, reference.SerializeAsString());
      wrapper.set_id(id);  // the engine's references carry their id on the wrapper too
      return wrapper;
    }
    default:
      throw std::runtime_error("tavrik_field_answer_value_dpic gave kind " + std::to_string(kind) +
                               ", which it does not read");
  }
}

// The answer rebuilt from the readers, as the package's field road reads it.
pb::FuncCallDescriptor read_answer() {
  std::uint64_t id = 0;
  std::uint64_t path_id = 0;
  int access_type = 0;
  int status_code = 0;
  int path_type = 0;
  const int mask = tavrik_field_answer_dpic(&id, &access_type, &status_code, &path_id, &path_type);
  if (mask < 0) throw std::runtime_error(std::string("no answer: ") + tavrik_field_error_dpic());
  const auto has = [mask](int bit) { return (mask & (1 << bit)) != 0; };
  // A child, or typed fields the readers do not give: the whole answer.
  if (has(6) || has(10)) return parsed_or_throw<pb::FuncCallDescriptor>(answer_bytes(3), "the whole answer");

  pb::FuncCallDescriptor response;
  response.set_id(id);
  response.set_access_type(static_cast<pb::AccessType>(access_type));
  response.set_valid(has(1));
  if (has(0)) {
    response.mutable_status()->set_status_code(static_cast<pb::StatusCode>(status_code));
    if (has(7)) response.mutable_status()->set_error_message(tavrik_field_answer_text_dpic(0));
  }
  if (has(8)) response.set_attr_name(tavrik_field_answer_text_dpic(1));
  if (has(2)) {
    pb::AttrPath* path = response.mutable_attr_path();
    path->set_id(path_id);
    path->set_type(static_cast<pb::CoreObjectType>(path_type));
    if (has(9)) path->set_path(tavrik_field_answer_text_dpic(2));
  }
  if (has(3)) *response.mutable_args() = answer_value(TAVRIK_FIELD_ARGS);
  if (has(4)) *response.mutable_kwargs() = answer_value(TAVRIK_FIELD_KWARGS);
  if (has(5)) *response.mutable_locals() = answer_value(TAVRIK_FIELD_LOCALS);
  return response;
}

enum class road { bytes, fields };

road chosen_road() {
  static const road chosen = [] {
    const char* name = std::getenv("TAVRIK_TEST_WIRE");
    if (name == nullptr || *name == '\0' || std::strcmp(name, "bytes") == 0) return road::bytes;
    if (std::strcmp(name, "fields") == 0) return road::fields;
    throw std::invalid_argument(std::string("TAVRIK_TEST_WIRE='") + name + "' names no road: \"bytes\" or \"fields\"");
  }();
  return chosen;
}

}  // namespace

namespace {

// The kinds and bits of a call that the package sends with
// tavrik_field_call_scalars_dpic: an attribute call on a registered object
// with a tuple of at most TAVRIK_FIELD_SCALARS scalars, each payload as
// the package writes it, and nothing else. False for any other request.
bool scalar_call(const pb::FuncCallDescriptor& r, std::vector<int>* kinds, std::vector<std::uint64_t>* bits) {
  if (r.access_type() != pb::FUNC_CALL_TYPE_ATTR || r.has_kwargs() || r.has_locals() || r.has_child() ||
      r.has_status() || r.valid() || !r.attr_path().path().empty() || r.attr_path().type() != 0 ||
      r.attr_name().find('\0') != std::string::npos || !r.has_args() ||
      r.args().parameter_type() != pb::PARAM_TYPE_TUPLE || r.args().id() != 0 || r.args().param_idx() != 0) {
    return false;
  }
  pb::TupleParam tuple;
  if (!tuple.ParseFromString(r.args().payload()) || tuple.param_value_size() > TAVRIK_FIELD_SCALARS ||
      tuple.SerializeAsString() != r.args().payload()) {
    return false;
  }
  for (const pb::ParamWrapper& e : tuple.param_value()) {
    std::uint64_t value = 0;
    switch (e.parameter_type()) {
      case pb::PARAM_TYPE_INT:
      case pb::PARAM_TYPE_UINT:
      case pb::PARAM_TYPE_REAL: {
        pb::UintParam payload;  // the same fixed64 field in all three
        if (!payload.ParseFromString(e.payload())) return false;
        value = payload.param_value();
        break;
      }
      case pb::PARAM_TYPE_BOOL: {
        pb::BoolParam payload;
        if (!payload.ParseFromString(e.payload())) return false;
        value = payload.param_value() ? 1 : 0;
        break;
      }
      case pb::PARAM_TYPE_NONE:
        break;
      default:
        return false;
    }
    // Only what the package itself would write: a payload of another form
    // goes field by field.
    pb::ParamWrapper rewritten = e;
    if (e.parameter_type() == pb::PARAM_TYPE_BOOL) {
      rewritten = bool_param(value != 0);
    } else if (e.parameter_type() != pb::PARAM_TYPE_NONE) {
      rewritten = param_builders::wrap(e.parameter_type(), uint_param(value).payload());
    } else {
      rewritten = none_param();
    }
    if (rewritten.SerializeAsString() != e.SerializeAsString()) return false;
    kinds->push_back(e.parameter_type());
    bits->push_back(value);
  }
  return true;
}

}  // namespace

pb::FuncCallDescriptor call_by_fields(const pb::FuncCallDescriptor& request) {
  std::vector<int> kinds;
  std::vector<std::uint64_t> bits;
  if (scalar_call(request, &kinds, &bits)) {
    accepted(tavrik_field_call_scalars_dpic(request.id(), request.access_type(), request.attr_name().c_str(),
                                            request.attr_path().id(), static_cast<unsigned int>(kinds.size()),
                                            kinds.data(), bits.data()),
             "tavrik_field_call_scalars_dpic");
    return read_answer();
  }
  accepted(tavrik_field_begin_dpic(request.id(), request.access_type(), c_text(request.attr_name(), "attr_name")),
           "tavrik_field_begin_dpic");
  put_fields(request);
  accepted(tavrik_field_call_dpic(), "tavrik_field_call_dpic");
  return read_answer();
}

pb::FuncCallDescriptor whole_field_answer() {
  return parsed_or_throw<pb::FuncCallDescriptor>(answer_bytes(3), "the whole answer");
}

pb::FuncCallDescriptor call(const pb::FuncCallDescriptor& request) {
  return chosen_road() == road::fields ? call_by_fields(request) : call_by_bytes(request);
}

bool configure(int verbosity) {
  tavrik_config_pkg::python_env_configuration config;
  config.set_verbosity(static_cast<tavrik_config_pkg::debug_level>(verbosity));
  return initialize_python_env_dpic(push_message(config), 0) == 0;
}

pb::FuncCallDescriptor request(pb::AccessType type, std::uint64_t context_id,
                               const std::string& attr_name) {
  static std::uint64_t next_request_id = 1000;
  pb::FuncCallDescriptor r;
  r.set_id(++next_request_id);
  r.set_access_type(type);
  r.mutable_attr_path()->set_id(context_id);
  if (!attr_name.empty()) r.set_attr_name(attr_name);
  return r;
}

pb::FuncCallDescriptor import_request(const std::string& module) {
  pb::FuncCallDescriptor r = request(pb::FUNC_CALL_TYPE_IMPORT);
  r.mutable_attr_path()->set_path(module);
  return r;
}

pb::FuncCallDescriptor exec_request(pb::AccessType type, const std::string& text) {
  return request(type, 0, text);
}

namespace {
template <typename Payload>
Payload read(const pb::ParamWrapper& w, pb::ParamType expected) {
  if (w.parameter_type() != expected) {
    throw std::runtime_error("expected parameter type " + pb::ParamType_Name(expected) + ", got " +
                             pb::ParamType_Name(w.parameter_type()));
  }
  Payload p;
  if (!p.ParseFromString(w.payload())) throw std::runtime_error("payload does not parse");
  return p;
}
}  // namespace

pb::CoreObjectParam as_core(const pb::ParamWrapper& p) {
  return read<pb::CoreObjectParam>(p, pb::PARAM_TYPE_CORE_OBJECT);
}
std::int64_t as_int(const pb::ParamWrapper& p) {
  return read<pb::IntParam>(p, pb::PARAM_TYPE_INT).param_value();
}
std::uint64_t as_uint(const pb::ParamWrapper& p) {
  return read<pb::UintParam>(p, pb::PARAM_TYPE_UINT).param_value();
}
std::string as_str(const pb::ParamWrapper& p) {
  return read<pb::StringParam>(p, pb::PARAM_TYPE_STRING).param_value();
}
double as_real(const pb::ParamWrapper& p) {
  return read<pb::RealParam>(p, pb::PARAM_TYPE_REAL).param_value();
}
bool as_bool(const pb::ParamWrapper& p) {
  return read<pb::BoolParam>(p, pb::PARAM_TYPE_BOOL).param_value();
}

bool ok(const pb::FuncCallDescriptor& response) {
  return response.has_status() && response.status().status_code() == pb::STATUS_CODE_SUCCESS;
}

std::string describe(const pb::FuncCallDescriptor& response) {
  return response.DebugString();
}

void start() { start_python_simulation_dpic(); }
void stop() { stop_python_simulation_dpic(); }

std::string module_from_source(const std::string& name, const std::string& source) {
  static std::string dir;
  if (dir.empty()) {
    char pattern[] = "/tmp/tavrik_host_XXXXXX";
    const char* made = mkdtemp(pattern);
    if (!made) throw std::runtime_error("mkdtemp failed");
    dir = made;
    const auto r = call(exec_request(pb::FUNC_CALL_TYPE_EXEC,
                                     "import sys\nsys.path.insert(0, '" + dir + "')\n"));
    if (!ok(r)) throw std::runtime_error("cannot extend sys.path: " + describe(r));
  }
  std::ofstream(dir + "/" + name + ".py") << source;
  call(exec_request(pb::FUNC_CALL_TYPE_EXEC, "import importlib\nimportlib.invalidate_caches()\n"));
  return name;
}

}  // namespace tavrik_host
