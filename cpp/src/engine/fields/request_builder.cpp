/*
 * Builds one FuncCallDescriptor in an arena owned by the builder. begin() starts a request, and
 * the other calls fill in the path, status, a child, or values. Top-level values are written
 * straight into the args, kwargs or locals ParamWrapper. Values inside containers are encoded by
 * hand as protocol-buffer wire bytes: each open() pushes a frame, and close() writes the frame's
 * bytes as its container's payload, one level up. finished() hands out the request only when every
 * container is closed, and drop() resets the arena for the next begin().
 */
#include "engine/fields/request_builder.h"

#include <string>

namespace pb = tavrik_python_func_param_pkg;

namespace {

// First arena block, owned by the builder, so a request that fits in it needs no further
// allocation.
constexpr std::size_t kInitialBlockBytes = 8192;

// Protocol-buffer wire types.
constexpr int kVarint = 0;
constexpr int kFixed64 = 1;
constexpr int kLen = 2;

// Seven bits per byte, low bits first. For example, 300 is written as 0xAC 0x02.
void put_varint(std::string& out, std::uint64_t value) {
  while (value > 127) {
    out.push_back(static_cast<char>(0x80 | (value & 0x7f)));
    value >>= 7;
  }
  out.push_back(static_cast<char>(value));
}

void put_tag(std::string& out, int field, int wire_type) {
  // For example, field 2 with kLen gives (2 << 3) | 2 = 18.
  put_varint(out, (static_cast<std::uint64_t>(field) << 3) | static_cast<std::uint64_t>(wire_type));
}

void put_len(std::string& out, int field, const std::string& bytes) {
  put_tag(out, field, kLen);
  put_varint(out, bytes.size());
  out += bytes;
}

// A proto3 scalar field: left out at its default. int32 and enum values go
// out sign-extended to 64 bits, as protobuf writes them.
void put_enum(std::string& out, int field, int value) {
  if (value == 0) return;
  put_tag(out, field, kVarint);
  // A negative value takes ten bytes. For example, -1 is written as nine 0xFF bytes followed by
  // 0x01.
  put_varint(out, static_cast<std::uint64_t>(static_cast<std::int64_t>(value)));
}

void put_uint(std::string& out, int field, std::uint64_t value) {
  if (value == 0) return;
  put_tag(out, field, kVarint);
  put_varint(out, value);
}

// Left out only when all 64 bits are zero: a double -0.0 is written.
void put_fixed64(std::string& out, int field, std::uint64_t value) {
  if (value == 0) return;
  put_tag(out, field, kFixed64);
  // Written as eight bytes, least significant first.
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

void put_string(std::string& out, int field, const std::string& value) {
  if (value.empty()) return;
  put_len(out, field, value);
}

// ParamWrapper bytes: payload (2), parameter_type (3), id (5) of a reference.
void wrapper_bytes(std::string& out, int kind, const std::string& payload, std::uint64_t id) {
  out.clear();
  put_string(out, 2, payload);
  put_enum(out, 3, kind);
  // The id is written only for a core-object reference.
  if (kind == pb::PARAM_TYPE_CORE_OBJECT) put_uint(out, 5, id);
}

bool is_container(int kind) {
  return kind == pb::PARAM_TYPE_TUPLE || kind == pb::PARAM_TYPE_LIST || kind == pb::PARAM_TYPE_TUPLE_AUX ||
         kind == pb::PARAM_TYPE_DICT;
}

}  // namespace

request_builder::request_builder()
    : first_block_(new char[kInitialBlockBytes]), arena_([this] {
        google::protobuf::ArenaOptions options;
        options.initial_block = first_block_.get();
        options.initial_block_size = kInitialBlockBytes;
        return options;
      }()) {}

void request_builder::begin(std::uint64_t request_id, int access_type, const std::string& attr_name) {
  // Any unfinished request is discarded without error.
  drop();
  request_ = google::protobuf::Arena::CreateMessage<FuncCallDescriptor>(&arena_);
  current_ = request_;
  request_->set_id(request_id);
  request_->set_access_type(static_cast<pb::AccessType>(access_type));
  request_->set_attr_name(attr_name);
}

void request_builder::drop() {
  request_ = nullptr;
  current_ = nullptr;
  depth_ = 0;
  // Every message made in the arena is freed, which is why both pointers are cleared just above.
  arena_.Reset();
}

request_builder::FuncCallDescriptor& request_builder::current() {
  if (current_ == nullptr) throw field_misuse("no request has been begun");
  return *current_;
}

void request_builder::attr_path(std::uint64_t id, int type, const std::string& path) {
  pb::AttrPath* p = current().mutable_attr_path();
  p->set_id(id);
  p->set_type(static_cast<pb::CoreObjectType>(type));
  p->set_path(path);
}

void request_builder::status(int code, const std::string& message) {
  pb::ResponseStatus* s = current().mutable_status();
  s->set_status_code(static_cast<pb::StatusCode>(code));
  s->set_error_message(message);
}

void request_builder::child(int access_type, const std::string& attr_name) {
  // A child may be made only outside containers. current_ moves to the child, and later fields go
  // to the child; there is no way back to the parent.
  if (depth_ != 0) throw field_misuse("a child begun inside an open container");
  FuncCallDescriptor* c = current().mutable_child();
  c->set_access_type(static_cast<pb::AccessType>(access_type));
  c->set_attr_name(attr_name);
  current_ = c;
}

void request_builder::scalar(int at, int kind, std::uint64_t bits) {
  payload_.clear();
  switch (kind) {
    case pb::PARAM_TYPE_INT:
    case pb::PARAM_TYPE_UINT:
    case pb::PARAM_TYPE_REAL:
      // Field 2 as fixed64: all-zero bits give an empty payload.
      put_fixed64(payload_, 2, bits);
      break;
    case pb::PARAM_TYPE_BOOL:
      // Only the low bit counts, so bits 2 make false.
      put_uint(payload_, 2, bits & 1);
      break;
    default:
      // None, and kinds without a payload of their own: an empty payload.
      if (is_container(kind) || kind == pb::PARAM_TYPE_STRING || kind == pb::PARAM_TYPE_CORE_OBJECT) {
        throw field_misuse("kind " + std::to_string(kind) + " is not a scalar");
      }
      break;
  }
  put(at, kind, payload_, 0);
}

void request_builder::text(int at, const std::string& value) {
  payload_.clear();
  put_string(payload_, 2, value);
  put(at, pb::PARAM_TYPE_STRING, payload_, 0);
}

void request_builder::reference(int at, std::uint64_t id, int core_type, const std::string& type_name) {
  payload_.clear();
  put_uint(payload_, 1, id);
  put_enum(payload_, 2, core_type);
  put_string(payload_, 3, type_name);
  put(at, pb::PARAM_TYPE_CORE_OBJECT, payload_, id);
}

void request_builder::raw(int at, int kind, const std::string& payload) { put(at, kind, payload, 0); }

void request_builder::int64s(int at, int kind, const std::string& words) {
  // Only whole 8-byte words are accepted; a block of 12 bytes is refused.
  if (words.size() % 8 != 0) throw field_misuse("an int64 block of " + std::to_string(words.size()) + " bytes");
  payload_.clear();
  put_string(payload_, 2, words);
  put_string(payload_, 3, "int64_list");
  put(at, kind, payload_, 0);
}

void request_builder::open(int at, int kind) {
  if (!is_container(kind)) throw field_misuse("kind " + std::to_string(kind) + " is not a container");
  // The top-level slot is checked now, so a bad at fails before the frame exists.
  if (at != element) static_cast<void>(top_level(at));  // checked now, written at close
  if (at == element && depth_ == 0) throw field_misuse("an element with no container open");
  // Frames are reused by depth; one is added only when this depth is reached for the first time.
  if (frames_.size() == depth_) frames_.emplace_back();
  frame& f = frames_[depth_++];
  f.at = at;
  f.kind = kind;
  f.payload.clear();
  f.has_key = false;
}

void request_builder::close() {
  if (depth_ == 0) throw field_misuse("a close with no container open");
  frame& f = frames_[depth_ - 1];
  // A dict must receive an even number of values, key then value.
  if (f.has_key) throw field_misuse("a dict closed with a key and no value");
  --depth_;
  // The payload moves out of the frame for the write and back after it, so
  // that the frame keeps its capacity.
  std::string payload = std::move(f.payload);
  // depth_ has already been lowered, so put() writes to the parent frame or to a top-level slot.
  put(f.at, f.kind, payload, 0);
  // frames_[depth_] is f again: the payload returns to its frame, keeping its capacity.
  frames_[depth_].payload = std::move(payload);
}

request_builder::ParamWrapper* request_builder::top_level(int at) {
  if (depth_ != 0) throw field_misuse("a field value while a container is open");
  FuncCallDescriptor& d = current();
  switch (at) {
    case args:
      return d.mutable_args();
    case kwargs:
      return d.mutable_kwargs();
    case locals:
      return d.mutable_locals();
    default:
      throw field_misuse("no field " + std::to_string(at));
  }
}

void request_builder::put(int at, int kind, const std::string& payload, std::uint64_t id) {
  if (at != element) {
    ParamWrapper* w = top_level(at);
    // The slot is cleared first, so a later write to it replaces the earlier one whole.
    w->Clear();
    w->set_payload(payload);
    w->set_parameter_type(static_cast<pb::ParamType>(kind));
    if (kind == pb::PARAM_TYPE_CORE_OBJECT) w->set_id(id);
    return;
  }
  if (depth_ == 0) throw field_misuse("an element with no container open");
  frame& f = frames_[depth_ - 1];
  wrapper_bytes(wrapper_, kind, payload, id);
  if (f.kind != pb::PARAM_TYPE_DICT) {
    // In a tuple or list, each element becomes one repeated field 2 of the payload.
    put_len(f.payload, 2, wrapper_);
    return;
  }
  // PairParam: key (8), val (9), each a ParamWrapper.
  if (!f.has_key) {
    // Dict values alternate key, value. For example, k1 v1 k2 leaves k2 pending until its value
    // comes.
    f.pending_key = wrapper_;
    f.has_key = true;
    return;
  }
  std::string pair;
  put_len(pair, 8, f.pending_key);
  put_len(pair, 9, wrapper_);
  put_len(f.payload, 2, pair);
  f.has_key = false;
}

request_builder::FuncCallDescriptor& request_builder::finished() {
  if (request_ == nullptr) throw field_misuse("no request has been begun");
  if (depth_ != 0) throw field_misuse(std::to_string(depth_) + " container(s) still open");
  // The request remains in the arena; it is valid only until the next drop() or begin().
  return *request_;
}
