/*
 * Holds the answer to a request in one of two forms. One is a full FuncCallDescriptor; the other
 * is a compact plain success holding an id, a kind, 64 bits and a text. keep and keep_plain set
 * the answer, and forget drops it. answered_ says whether anything is held and plain_ which form
 * it is in. head, value and text read either form directly, while bytes first turns a plain answer
 * into a message through build_response. Strings handed out as C strings have their NUL bytes
 * removed, and text_ holds such copies until the next call overwrites them.
 */
#include "engine/fields/answer_fields.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "codec/argument_encoder.h"
#include "engine/fields/request_builder.h"

namespace pb = tavrik_python_func_param_pkg;

namespace {

// Removes NUL bytes so that a C-string reader is not cut short at the first one; "a\0b" becomes
// "ab".
void without_nul(const std::string& from, std::string& to) {
  to.clear();
  std::copy_if(from.begin(), from.end(), std::back_inserter(to), [](char c) { return c != '\0'; });
}

// `args` as the response encoder (ArgumentEncoder) writes a value of
// `type` whose payload message is a Payload.
template <class Payload, class Value>
void wrap_value(pb::ParamWrapper& args, pb::ParamType type, const Value& value) {
  Payload payload;
  payload.set_param_value(value);
  // Index 0 is used and the payload is wrapped the way the encoder wraps its own, so a built plain
  // answer serializes like a general one.
  ArgumentEncoder::wrap_param(0, payload, type, args);
}

}  // namespace

void answer_fields::forget() {
  answered_ = false;
  plain_ = false;
  response_.Clear();
}

void answer_fields::keep(FuncCallDescriptor&& response) {
  response_ = std::move(response);
  answered_ = true;
  plain_ = false;
}

void answer_fields::keep_plain(std::uint64_t id, int kind, std::uint64_t bits, std::string text) {
  // A held message is cleared so that no stale fields remain behind the plain answer.
  if (answered_ && !plain_) response_.Clear();
  plain_success_.id = id;
  plain_success_.kind = kind;
  plain_success_.bits = bits;
  plain_success_.text = std::move(text);
  answered_ = true;
  plain_ = true;
}

void answer_fields::build_response() {
  const plain_success& p = plain_success_;
  // plain_ is cleared first; from here on the message is the answer that head, value and text
  // read.
  plain_ = false;
  response_.Clear();
  response_.set_id(p.id);
  response_.mutable_status()->set_status_code(pb::STATUS_CODE_SUCCESS);
  pb::ParamWrapper& args = *response_.mutable_args();
  const auto type = static_cast<pb::ParamType>(p.kind);
  switch (p.kind) {
    case pb::PARAM_TYPE_INT:
      return wrap_value<pb::IntParam>(args, type, static_cast<std::int64_t>(p.bits));
    case pb::PARAM_TYPE_UINT:
      return wrap_value<pb::UintParam>(args, type, p.bits);
    case pb::PARAM_TYPE_REAL: {
      double value = 0;
      // bits holds the double's bit pattern. memcpy copies it back unchanged without
      // reinterpreting pointers.
      std::memcpy(&value, &p.bits, sizeof value);
      return wrap_value<pb::RealParam>(args, type, value);
    }
    case pb::PARAM_TYPE_BOOL:
      return wrap_value<pb::BoolParam>(args, type, p.bits != 0);
    case pb::PARAM_TYPE_STRING:
      return wrap_value<pb::StringParam>(args, type, p.text);
    // Any other kind, PARAM_TYPE_NONE among them, is wrapped with an empty BoolParam under its own
    // type.
    default:  // None: an all-default payload
      return ArgumentEncoder::wrap_param(0, pb::BoolParam(), type, args);
  }
}

int answer_fields::head(std::uint64_t* id, int* access_type, int* status_code, std::uint64_t* path_id,
                        int* path_type) const {
  // A plain answer reports only status and args. Its access type and path fields are zero, and its
  // status is success.
  if (plain_) {
    *id = plain_success_.id;
    *access_type = 0;
    *status_code = pb::STATUS_CODE_SUCCESS;
    *path_id = 0;
    *path_type = 0;
    return has_status | has_args;
  }
  const FuncCallDescriptor& r = response_;
  *id = r.id();
  *access_type = r.access_type();
  *status_code = r.status().status_code();
  *path_id = r.attr_path().id();
  *path_type = r.attr_path().type();
  int mask = 0;
  if (r.has_status()) mask |= has_status;
  if (r.valid()) mask |= valid;
  if (r.has_attr_path()) mask |= has_attr_path;
  if (r.has_args()) mask |= has_args;
  if (r.has_kwargs()) mask |= has_kwargs;
  if (r.has_locals()) mask |= has_locals;
  if (r.has_child()) mask |= has_child;
  // Text fields count only when they are non-empty.
  if (!r.status().error_message().empty()) mask |= has_error_message;
  if (!r.attr_name().empty()) mask |= has_attr_name;
  if (!r.attr_path().path().empty()) mask |= has_path;
  if (!r.typed_kinds().empty() || r.typed_words_size() != 0) mask |= has_typed_fields;
  return mask;
}

const pb::ParamWrapper* answer_fields::wrapper(int slot) const {
  if (!answered_) return nullptr;
  switch (slot) {
    case args:
      return response_.has_args() ? &response_.args() : nullptr;
    case kwargs:
      return response_.has_kwargs() ? &response_.kwargs() : nullptr;
    case locals:
      return response_.has_locals() ? &response_.locals() : nullptr;
    default:
      return nullptr;
  }
}

const char* answer_fields::text(int which) {
  const std::string* from = nullptr;
  if (!answered_) return "";
  if (plain_) {
    // In a plain answer, text exists only for slot args (which == 3 + args) and only when the kind
    // is string.
    if (which != 3 + args || plain_success_.kind != pb::PARAM_TYPE_STRING) return "";
    without_nul(plain_success_.text, text_);
    return text_.c_str();
  }
  switch (which) {
    // `which` selects the field: 0 is the error message, 1 the attribute name, 2 the path, and 3
    // onward a wrapper slot plus 3.
    case 0:
      from = &response_.status().error_message();
      break;
    case 1:
      from = &response_.attr_name();
      break;
    case 2:
      from = &response_.attr_path().path();
      break;
    default: {
      if (which < 3) break;
      const pb::ParamWrapper* w = wrapper(which - 3);
      if (w == nullptr) break;
      if (w->parameter_type() == pb::PARAM_TYPE_STRING) {
        pb::StringParam s;
        if (s.ParseFromString(w->payload())) without_nul(s.param_value(), text_);
        return text_.c_str();
      }
      if (w->parameter_type() == pb::PARAM_TYPE_CORE_OBJECT) {
        pb::CoreObjectParam o;
        if (o.ParseFromString(w->payload())) without_nul(o.path(), text_);
        return text_.c_str();
      }
      break;
    }
  }
  if (from == nullptr) return "";
  // Without NUL bytes, the message's own storage is returned, which stays valid while the answer
  // is unchanged; otherwise a cleaned copy goes into text_.
  if (from->find('\0') == std::string::npos) return from->c_str();
  without_nul(*from, text_);
  return text_.c_str();
}

int answer_fields::value(int slot, std::uint64_t* bits, std::uint64_t* id, int* core_type) const {
  if (plain_) {
    if (slot != args) return kAbsent;
    *bits = plain_success_.bits;
    *id = 0;
    *core_type = 0;
    return plain_success_.kind;
  }
  const pb::ParamWrapper* w = wrapper(slot);
  if (w == nullptr) return kAbsent;
  *bits = 0;
  *id = 0;
  *core_type = 0;
  const int kind = w->parameter_type();
  switch (kind) {
    case pb::PARAM_TYPE_INT:
    case pb::PARAM_TYPE_UINT: {
      // One parse serves both kinds as raw bits; for example, an INT of -1 gives bits
      // 0xFFFFFFFFFFFFFFFF with the kind INT.
      pb::UintParam p;  // the same fixed64 field as IntParam's sfixed64
      // A payload that fails to parse returns kAsBytes, which tells the caller to fetch it with
      // bytes().
      if (!p.ParseFromString(w->payload())) return kAsBytes;
      *bits = p.param_value();
      return kind;
    }
    case pb::PARAM_TYPE_REAL: {
      pb::UintParam p;  // a double's 64 bits, read as they are
      if (!p.ParseFromString(w->payload())) return kAsBytes;
      *bits = p.param_value();
      return kind;
    }
    case pb::PARAM_TYPE_BOOL: {
      pb::BoolParam p;
      if (!p.ParseFromString(w->payload())) return kAsBytes;
      *bits = p.param_value() ? 1 : 0;
      return kind;
    }
    case pb::PARAM_TYPE_NONE:
      return kind;
    case pb::PARAM_TYPE_STRING: {
      pb::StringParam p;
      return p.ParseFromString(w->payload()) ? kind : kAsBytes;
    }
    case pb::PARAM_TYPE_CORE_OBJECT: {
      pb::CoreObjectParam p;
      if (!p.ParseFromString(w->payload())) return kAsBytes;
      *id = p.id();
      *core_type = p.type();
      return kind;
    }
    // Object payloads and any other kinds have no scalar reading here and are read through
    // bytes().
    default:
      return kAsBytes;
  }
}

std::string answer_fields::bytes(int slot) {
  if (!answered_) throw field_misuse("no request has been answered on this level");
  // A plain answer is built into a message before serializing, and it stays in that form
  // afterwards.
  if (plain_) build_response();
  // The whole slot serializes the entire descriptor; any other slot serializes only its wrapper,
  // and an absent wrapper throws field_misuse.
  if (slot == whole) return response_.SerializeAsString();
  const pb::ParamWrapper* w = wrapper(slot);
  if (w == nullptr) throw field_misuse("the answer has no value in slot " + std::to_string(slot));
  return w->SerializeAsString();
}
