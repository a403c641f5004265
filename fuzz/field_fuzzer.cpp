// libFuzzer target over the field road (tavrik_field_*_dpic): each input is
// a script of field calls (field_script.h), run in order against the
// engine, whatever the order: values with nowhere to go, closes with
// nothing open, containers never closed, calls with no begin, begins in a
// row, unknown kinds, fields and buffers, texts cut by NUL bytes, and the
// answer's readers with any slot, after a call or without one; and whole
// calls of scalars in one import, of any kinds and number.
//
// What a request may make Python do is the request fuzzer's allow-list
// (allow_list.h): code, files, modules and attribute names are chosen from
// it, object ids below 64 name fixtures (field_session.h). A top-level
// shutdown goes through only for request ids ending in 0x5D (the engine is
// started again after the input); a shutdown child never does (it would
// clear every fixture).
//
// What counts as a finding, besides the sanitizers' reports, a crash, a
// hang or a leak:
//   - a field call answering other than 0 or 1, or an error text that
//     disagrees with its answer (empty after a refusal, kept after a success);
//   - a call refused for a request that was begun and whose containers are
//     all closed, or served for one that was never begun or was dropped by a
//     misuse (any field call after a call, a drop or no begin must be refused);
//   - an answer without a status or with another request's id, an answer
//     left on the level after a begin, or none after a served call;
//   - a raw or int64s value that does not consume its buffer, or that takes
//     an unknown buffer or an int64 block of a length not a multiple of 8;
//   - answer bytes that do not parse, that disagree with the value reader on
//     whether the slot holds a value, or hold another kind than it says.
// Every buffer the target makes is consumed or released before the input
// ends, so that the leak-checked replay counts the library's leaks only.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <google/protobuf/stubs/logging.h>

#include "allow_list.h"
#include "field_script.h"
#include "field_session.h"
#include "tavrik/tavrik.h"
#include "tavrik_python_func_param.pb.h"

namespace pb = tavrik_python_func_param_pkg;
namespace fs = field_script;

namespace {

[[noreturn]] void finding(const char* what) {
  std::fprintf(stderr, "tavrik field fuzz finding: %s (last field error: '%s')\n", what, tavrik_field_error_dpic());
  std::abort();
}

// TAVRIK_FIELD_FUZZ_TRACE=1 writes each operation and what it answered to
// standard error, to see what a replayed input does.
const bool kTrace = std::getenv("TAVRIK_FIELD_FUZZ_TRACE") != nullptr;
const char* const kOpNames[] = {"begin", "path", "status", "child", "scalar", "string", "ref", "raw", "int64s",
                                "open", "close", "call", "answer", "answer_text", "answer_value", "answer_bytes",
                                "null_pointers", "call_scalars"};
static_assert(sizeof kOpNames / sizeof kOpNames[0] == field_script::op_count);

const char* c_text(const std::optional<std::string>& text) { return text ? text->c_str() : nullptr; }

// An allow-listed name for a descriptor of `access_type`; a tail the input
// gives follows it after a NUL, where the library's C string ends.
std::string allowed_name(int access_type, std::uint8_t choice, const std::optional<std::string>& tail) {
  std::string name;
  if (choice != fs::kEmptyName) {
    switch (access_type) {
      case pb::FUNC_CALL_TYPE_EXEC:
      case pb::FUNC_CALL_TYPE_EVAL:
      case pb::FUNC_CALL_TYPE_EVAL_FILE:
        name = fuzz_allow_list::pick_code(access_type, choice);
        break;
      default:
        name = fuzz_allow_list::pick_attribute(choice);
        break;
    }
  }
  if (tail && !tail->empty()) name += '\0' + *tail;
  return name;
}

// The kinds tavrik_field_scalar_dpic refuses: each has a payload of its
// own, handed over by another export.
bool holds_no_scalar(int kind) {
  switch (kind) {
    case pb::PARAM_TYPE_TUPLE:
    case pb::PARAM_TYPE_LIST:
    case pb::PARAM_TYPE_TUPLE_AUX:
    case pb::PARAM_TYPE_DICT:
    case pb::PARAM_TYPE_STRING:
    case pb::PARAM_TYPE_CORE_OBJECT:
      return true;
    default:
      return false;
  }
}

bool is_scalar_kind(int kind) {
  switch (kind) {
    case pb::PARAM_TYPE_INT:
    case pb::PARAM_TYPE_UINT:
    case pb::PARAM_TYPE_REAL:
    case pb::PARAM_TYPE_BOOL:
    case pb::PARAM_TYPE_NONE:
    case pb::PARAM_TYPE_STRING:
    case pb::PARAM_TYPE_CORE_OBJECT:
      return true;
    default:
      return false;
  }
}

std::string buffer_contents(unsigned int buffer) {
  std::string bytes;
  unsigned char block[TAVRIK_BLOCK_BYTES];
  for (unsigned int got; (got = get_buffer_block_dpic(0, buffer, static_cast<unsigned int>(bytes.size()), block)) != 0;) {
    bytes.append(reinterpret_cast<const char*>(block), got);
  }
  if (bytes.size() != get_buffer_size_dpic(0, buffer)) finding("a buffer read back with another length than its size");
  return bytes;
}

void fill_packed(unsigned int buffer, const std::string& bytes) {
  for (std::size_t at = 0; at < bytes.size(); at += TAVRIK_PACKED_BYTES) {
    const std::size_t count = std::min<std::size_t>(TAVRIK_PACKED_BYTES, bytes.size() - at);
    std::uint64_t words[TAVRIK_PACKED_WORDS] = {};
    for (std::size_t i = 0; i < count; ++i) {
      words[i / 8] |= std::uint64_t{static_cast<unsigned char>(bytes[at + i])} << (8 * (i % 8));
    }
    if (push_buffer_packed_dpic(0, buffer, words, static_cast<unsigned int>(count)) != 0) {
      finding("a packed push within bounds was refused");
    }
  }
}

// One input's run, and what the field road must then answer: the state of
// this thread's level as the calls so far leave it.
class script_run {
 public:
  script_run(field_session& session, const std::uint8_t* data, std::size_t size)
      : session_(session), in_(data, size) {}

  void run() {
    reset_level();
    while (!in_.done()) {
      const auto operation = static_cast<fs::op>(in_.byte() % fs::op_count);
      if (kTrace) std::fprintf(stderr, "field fuzz: %s\n", kOpNames[operation]);
      step(operation);
    }
    for (const unsigned int buffer : kept_) release_buffer_dpic(0, buffer);
    for (const unsigned int buffer : kept_) {
      if (is_buffer_exist_dpic(0, buffer) != 0) finding("a released answer buffer is still there");
    }
    if (shut_down_) {
      session_.restart();
    } else {
      session_.after_input();
    }
  }

 private:
  // A request left begun, or an answer left kept, by the previous input
  // would make this one mean something else when replayed alone.
  void reset_level() {
    tavrik_field_begin_dpic(0, pb::FUNC_CALL_TYPE_FUNC, "");
    if (tavrik_field_close_dpic() != 1) finding("a close with nothing open was accepted");
  }

  void step(fs::op operation) {
    switch (operation) {
      case fs::begin:
        return begin();
      case fs::path:
        return path();
      case fs::status: {
        const int code = in_.small_int();
        const auto message = in_.text();
        builder_step(tavrik_field_status_dpic(code, c_text(message)));
        return;
      }
      case fs::child:
        return child();
      case fs::scalar: {
        const int at = in_.small_int();
        const int kind = in_.small_int();
        builder_step(tavrik_field_scalar_dpic(at, kind, in_.varint()));
        return;
      }
      case fs::string: {
        const int at = in_.small_int();
        const auto text = in_.text();
        builder_step(tavrik_field_string_dpic(at, c_text(text)));
        return;
      }
      case fs::ref: {
        const int at = in_.small_int();
        const std::uint64_t id = object_id(in_.varint());
        const int core_type = in_.small_int();
        const auto type_name = in_.text();
        builder_step(tavrik_field_ref_dpic(at, id, core_type, c_text(type_name)));
        return;
      }
      case fs::raw:
      case fs::int64s:
        return buffered_value(operation == fs::int64s);
      case fs::open: {
        const int at = in_.small_int();
        const int kind = in_.small_int();
        if (builder_step(tavrik_field_open_dpic(at, kind)) == 0) ++depth_;
        return;
      }
      case fs::close:
        if (builder_step(tavrik_field_close_dpic()) == 0) --depth_;
        return;
      case fs::call:
        return call();
      case fs::answer:
        return read_head();
      case fs::answer_text: {
        const int which = in_.small_int();
        const char* text = tavrik_field_answer_text_dpic(which);
        if (text == nullptr) finding("an answer text is NULL");
        // Read to its end, for the sanitizers to see where it points.
        volatile std::size_t length = std::strlen(text);
        static_cast<void>(length);
        return;
      }
      case fs::answer_value:
        static_cast<void>(read_value(in_.small_int()));
        return;
      case fs::answer_bytes:
        return read_bytes();
      case fs::null_pointers:
        return null_pointers();
      case fs::call_scalars:
        return call_scalars();
      default:
        return;
    }
  }

  void begin() {
    const std::uint64_t id = in_.varint();
    int access_type = in_.small_int();
    const std::uint8_t choice = in_.byte();
    const auto tail = in_.text();
    // A shutdown ends the run; a few are kept to reach the field road of a
    // stopped engine and its restart.
    if (access_type == pb::FUNC_CALL_TYPE_SHUTDOWN && (id & 0xFF) != 0x5D) access_type = pb::FUNC_CALL_TYPE_FUNC;
    const std::string name = allowed_name(access_type, choice, tail);
    const int rc = checked(tavrik_field_begin_dpic(id, access_type, tail ? name.c_str() : nullptr));
    // The answer goes whatever becomes of the begin.
    answered_ = false;
    begun_ = rc == 0;
    depth_ = 0;
    request_id_ = id;
    request_type_ = access_type;
    current_type_ = access_type;
  }

  void path() {
    const std::uint64_t id = object_id(in_.varint());
    const int type = in_.small_int();
    const std::uint8_t module = in_.byte();
    const auto text = in_.text();
    // An import's path names a module of the allow-list; any other's is
    // any text (the engine reads it only for imports).
    std::optional<std::string> path = text;
    if (current_type_ == pb::FUNC_CALL_TYPE_IMPORT) {
      path = fuzz_allow_list::pick_module(module);
      if (text && !text->empty()) *path += '\0' + *text;
    }
    builder_step(tavrik_field_path_dpic(id, type, c_text(path)));
  }

  void child() {
    int access_type = in_.small_int();
    const std::uint8_t choice = in_.byte();
    const auto tail = in_.text();
    if (access_type == pb::FUNC_CALL_TYPE_SHUTDOWN) access_type = pb::FUNC_CALL_TYPE_FUNC;
    const std::string name = allowed_name(access_type, choice, tail);
    if (builder_step(tavrik_field_child_dpic(access_type, tail ? name.c_str() : nullptr)) == 0) {
      current_type_ = access_type;
    }
  }

  // A raw or int64s value from a buffer made here, kept from an answer, or
  // unknown; the buffer must be gone after the call, whatever it answered.
  void buffered_value(bool words) {
    const int at = in_.small_int();
    const int kind = in_.small_int();
    const auto source = static_cast<fs::buffer_source>(in_.byte() % fs::source_count);
    unsigned int buffer = fs::kUnknownBuffers;
    bool known = true;
    std::size_t length = 0;
    switch (source) {
      case fs::new_packed:
      case fs::new_bytewise: {
        const std::string bytes = in_.bytes(std::min<std::uint64_t>(in_.varint(), fs::kMaxBufferBytes));
        length = bytes.size();
        buffer = allocate_buffer_dpic(0, static_cast<unsigned int>(length));
        if (source == fs::new_packed) {
          fill_packed(buffer, bytes);
        } else {
          for (const char c : bytes) push_buffer_data_dpic(0, buffer, static_cast<unsigned char>(c));
        }
        break;
      }
      case fs::kept_answer:
        if (!kept_.empty()) {
          buffer = kept_.back();
          kept_.pop_back();
          length = get_buffer_size_dpic(0, buffer);
          break;
        }
        known = false;
        break;
      default:
        buffer = fs::kUnknownBuffers + in_.byte();
        known = false;
        break;
    }
    if (!known && is_buffer_exist_dpic(0, buffer) != 0) finding("an unknown buffer id holds a buffer");
    const int rc = builder_step(words ? tavrik_field_int64s_dpic(at, kind, buffer) : tavrik_field_raw_dpic(at, kind, buffer));
    if (is_buffer_exist_dpic(0, buffer) != 0) finding("a raw or int64s value left its buffer");
    if (rc == 0 && !known) finding("a value from an unknown buffer was accepted");
    if (rc == 0 && words && length % 8 != 0) finding("an int64 block of a partial word was accepted");
  }

  void call() {
    const bool complete = begun_ && depth_ == 0;
    const int rc = checked(tavrik_field_call_dpic());
    begun_ = false;
    depth_ = 0;
    if (rc != 0) {
      if (complete) finding("a complete request was refused");
      return;
    }
    if (!complete) finding("a call was served with no complete request");
    answered_ = true;
    const int access_type = served_head();
    if (request_type_ == pb::FUNC_CALL_TYPE_SHUTDOWN) shut_down_ = true;
    answer_sv_calls(access_type);
  }

  // A whole call in one import (tavrik_field_call_scalars_dpic): whatever
  // was begun is dropped; more than TAVRIK_FIELD_SCALARS scalars, NULL
  // arrays with some, or a kind that is no scalar are refused: the first
  // two leave the answer kept before, the last drops it, as a begin does.
  void call_scalars() {
    const std::uint64_t id = in_.varint();
    int access_type = in_.small_int();
    const std::uint8_t choice = in_.byte();
    const auto tail = in_.text();
    const std::uint64_t target = object_id(in_.varint());
    const unsigned int count = in_.byte() % (fs::kMaxScalarsOp + 1);
    const bool null_arrays = (in_.byte() & 1) != 0;
    std::vector<int> kinds(count);
    std::vector<std::uint64_t> bits(count);
    for (unsigned int i = 0; i < count; ++i) {
      kinds[i] = in_.small_int();
      bits[i] = in_.varint();
    }
    if (access_type == pb::FUNC_CALL_TYPE_SHUTDOWN && (id & 0xFF) != 0x5D) access_type = pb::FUNC_CALL_TYPE_FUNC;
    const std::string name = allowed_name(access_type, choice, tail);
    const int rc = checked(tavrik_field_call_scalars_dpic(id, access_type, tail ? name.c_str() : nullptr, target, count,
                                                          null_arrays ? nullptr : kinds.data(),
                                                          null_arrays ? nullptr : bits.data()));
    begun_ = false;
    depth_ = 0;
    const bool well_formed = count <= TAVRIK_FIELD_SCALARS && (count == 0 || !null_arrays);
    bool takes = well_formed;
    for (unsigned int i = 0; takes && i < count; ++i) takes = !holds_no_scalar(kinds[i]);
    if ((rc == 0) != takes) finding(takes ? "a call of scalars was refused" : "a call of scalars it cannot take was served");
    if (rc != 0) {
      // A request that was begun before its kinds were read leaves no answer.
      if (well_formed) answered_ = false;
      return;
    }
    answered_ = true;
    request_id_ = id;
    request_type_ = access_type;
    current_type_ = access_type;
    const int answer_type = served_head();
    if (request_type_ == pb::FUNC_CALL_TYPE_SHUTDOWN) shut_down_ = true;
    answer_sv_calls(answer_type);
  }

  // The served answer's head: a status and the request's id.
  int served_head() {
    std::uint64_t id = 0, path_id = 0;
    int access_type = 0, status_code = 0, path_type = 0;
    const int mask = tavrik_field_answer_dpic(&id, &access_type, &status_code, &path_id, &path_type);
    if (mask < 0) finding("no answer after a served call");
    if ((mask & 1) == 0) finding("an answer without a status");
    if (id != request_id_) finding("an answer with another request's id");
    if (kTrace) {
      std::fprintf(stderr, "field fuzz:   answer: mask %#x, type %d, status %d, '%s'\n", mask, access_type, status_code,
                   tavrik_field_answer_text_dpic(0));
    }
    return access_type;
  }

  // Python asking SystemVerilog for work: answered with a refusal, through
  // the field road too.
  void answer_sv_calls(int access_type) {
    for (int turn = 0; turn < 8 && (access_type == pb::FUNC_CALL_TYPE_SV_CALL || access_type == pb::FUNC_CALL_TYPE_SV_TASK);
         ++turn) {
      std::uint64_t id = 0, path_id = 0;
      int type = 0, status_code = 0, path_type = 0;
      tavrik_field_answer_dpic(&id, &type, &status_code, &path_id, &path_type);
      const int reply = access_type == pb::FUNC_CALL_TYPE_SV_CALL ? pb::FUNC_CALL_TYPE_SV_RETURN : pb::FUNC_CALL_TYPE_TASK_RESUME;
      if (tavrik_field_begin_dpic(request_id_, reply, "") != 0 || tavrik_field_path_dpic(path_id, path_type, "") != 0 ||
          tavrik_field_status_dpic(pb::STATUS_CODE_ERROR, "refused by the fuzzer") != 0 ||
          tavrik_field_call_dpic() != 0) {
        finding("a refusal of a call into SystemVerilog was not served");
      }
      request_type_ = reply;
      access_type = served_head();
    }
  }

  void read_head() {
    std::uint64_t id = 0, path_id = 0;
    int access_type = 0, status_code = 0, path_type = 0;
    const int mask = tavrik_field_answer_dpic(&id, &access_type, &status_code, &path_id, &path_type);
    if ((mask >= 0) != answered_) finding(answered_ ? "a served answer went missing" : "an answer read with none kept");
    if (mask < 0 && tavrik_field_error_dpic()[0] == '\0') finding("a missing answer left no error text");
    if (mask >= 0 && (mask & 1) == 0) finding("an answer without a status");
  }

  int read_value(int slot) {
    std::uint64_t bits = 0, id = 0;
    int core_type = 0;
    const int kind = tavrik_field_answer_value_dpic(slot, &bits, &id, &core_type);
    if (kind < -2 || (kind >= 0 && !is_scalar_kind(kind))) finding("the value reader answered an unknown kind");
    if (!answered_ && kind != -2) finding("the value reader gave a value with no answer");
    if (kind == pb::PARAM_TYPE_CORE_OBJECT) last_reference_ = id;
    if (kTrace) std::fprintf(stderr, "field fuzz:   value %d: kind %d, bits %#llx, id %llu\n", slot, kind,
                             static_cast<unsigned long long>(bits), static_cast<unsigned long long>(id));
    return kind;
  }

  // The bytes of a slot, checked against the value reader; kept for a
  // later raw or int64s value, or released at once.
  void read_bytes() {
    const int slot = in_.small_int();
    const bool keep = (in_.byte() & 1) != 0;
    const int kind = slot == 3 ? -1 : read_value(slot);
    unsigned int buffer = 0;
    // A reader: a refusal leaves the request being built as it was.
    const int rc = checked(tavrik_field_answer_bytes_dpic(slot, &buffer));
    if (!answered_ && rc == 0) finding("the bytes reader gave bytes with no answer");
    if (answered_ && (rc != 0) != (kind == -2)) finding("the bytes and value readers disagree on a slot");
    if (rc != 0) return;
    const std::string bytes = buffer_contents(buffer);
    if (slot == 3) {
      pb::FuncCallDescriptor whole;
      if (!whole.ParseFromString(bytes)) finding("the whole answer's bytes do not parse");
      if (answered_ && (!whole.has_status() || whole.id() != request_id_)) finding("the whole answer's bytes differ");
    } else {
      pb::ParamWrapper value;
      if (!value.ParseFromString(bytes)) finding("a value's bytes do not parse");
      if (answered_ && kind >= 0 && value.parameter_type() != kind) finding("a value's bytes hold another kind");
    }
    if (keep) {
      kept_.push_back(buffer);
    } else {
      release_buffer_dpic(0, buffer);
    }
  }

  void null_pointers() {
    std::uint64_t word = 0;
    int number = 0;
    switch (in_.byte() % 3) {
      case 0:
        if (tavrik_field_answer_dpic(&word, &number, nullptr, &word, &number) != -1) finding("a NULL answer pointer");
        return;
      case 1:
        if (tavrik_field_answer_value_dpic(0, &word, nullptr, &number) != -2) finding("a NULL value pointer");
        return;
      default:
        if (tavrik_field_answer_bytes_dpic(3, nullptr) != 1) finding("a NULL buffer pointer");
        return;
    }
  }

  // An answer of 0 or 1 whose error text agrees.
  static int checked(int rc) {
    if (rc != 0 && rc != 1) finding("a field call answered neither 0 nor 1");
    const char* error = tavrik_field_error_dpic();
    if (error == nullptr) finding("the error text is NULL");
    if ((rc == 0) != (error[0] == '\0')) finding("the error text disagrees with the answer");
    if (kTrace) std::fprintf(stderr, "field fuzz:   -> %d %s\n", rc, error);
    return rc;
  }

  // A call that adds to the request: refused when none is begun, and a
  // refusal drops the request.
  int builder_step(int rc) {
    checked(rc);
    if (rc == 0 && !begun_) finding("a field call was accepted with no request begun");
    if (rc != 0) drop();
    return rc;
  }

  void drop() {
    begun_ = false;
    depth_ = 0;
  }

  std::uint64_t object_id(std::uint64_t scripted) const {
    if (scripted == fs::kLastReference) return last_reference_;
    return scripted < fs::kFixtureIds ? session_.fixture(scripted) : scripted;
  }

  field_session& session_;
  fs::script_reader in_;
  bool begun_ = false;
  std::size_t depth_ = 0;
  bool answered_ = false;
  bool shut_down_ = false;
  std::uint64_t request_id_ = 0;
  int request_type_ = 0;
  int current_type_ = 0;
  std::uint64_t last_reference_ = 0;
  std::vector<unsigned int> kept_;
};

field_session the_session;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  // Python's own allocator hides its objects from LeakSanitizer, which
  // would then report what they hold as leaked.
  setenv("PYTHONMALLOC", "malloc", 0);
  // Every request with text that is not UTF-8 would log a line.
  google::protobuf::SetLogHandler(nullptr);
  std::ofstream(fuzz_allow_list::kHarmlessFile) << "harmless = [1, 2.5, 'three']\n";
  the_session.start();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  script_run(the_session, data, size).run();
  return 0;
}
