// The calling thread's field-road levels: the request each builds, the
// answer each keeps, and the serving of a built request.
#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/fields/answer_fields.h"
#include "engine/fields/field_calls.h"
#include "engine/fields/plain_call.h"
#include "engine/fields/request_builder.h"

namespace pb = tavrik_python_func_param_pkg;

namespace {

// One nesting level's state: the request it is building and the answer it last kept. Levels live
// behind unique_ptr so that a level& held across a served request stays valid while nested calls
// push new levels.
struct level {
  request_builder builder;
  answer_fields answer;
};

// Per thread: several simulator threads may call at once, and each level
// is one request in flight on that thread.
struct thread_road {
  // Levels are added on demand and never removed, so a later request at the same depth reuses that
  // level's builder and answer.
  std::vector<std::unique_ptr<level>> levels;
  // Index of the level in use: 0 for a top-level request. nested_level raises it only while a
  // request is being served.
  std::size_t depth = 0;
  // Text of this thread's last misuse. A successful guarded call clears it, so error() answers ""
  // after a success.
  std::string error;

  // Creates every missing level up to depth. For example, with one level and depth 2, it pushes
  // two levels and returns the third.
  level& current() {
    while (levels.size() <= depth) levels.push_back(std::make_unique<level>());
    return *levels[depth];
  }
};

// Per thread, so each simulator thread has its own levels and its own error text.
thread_local thread_road road;

// As TAVRIK_FIELD_SCALARS of tavrik.h.
constexpr unsigned int kMaxScalars = 16;

// The level below stays untouched while the request is served.
class nested_level {
 public:
  // RAII around serving. Depth is restored even when serving throws, so this level is current
  // again whenever control comes back.
  nested_level() { ++road.depth; }
  ~nested_level() { --road.depth; }
  nested_level(const nested_level&) = delete;
  nested_level& operator=(const nested_level&) = delete;
};

// The exports may pass NULL. It reads as an empty string, so the builder never sees a null
// pointer.
const char* or_empty(const char* text) { return text == nullptr ? "" : text; }

enum class on_misuse { drop_request, keep_request };

// Runs one field call; a misuse of a building call drops the request being
// built, a reader's leaves it.
template <class Step>
int guarded(const char* name, Step step, on_misuse misuse = on_misuse::drop_request) {
  // One look-up of the thread's road per call: a thread_local of a shared
  // library costs a call into the dynamic linker each time.
  thread_road& r = road;
  // The level is fetched before the step runs. If the step nests (as call() does), the misuse
  // handling below still drops the request on the caller's own level.
  level& l = r.current();
  try {
    step(l);
    if (!r.error.empty()) r.error.clear();
    return 0;
  } catch (const std::exception& e) {
    r.error = std::string(name) + ": " + e.what() + ".";
  } catch (...) {
    r.error = std::string(name) + ": failed.";
  }
  // After a dropped request, every building call throws "no request has been begun" until the next
  // begin. Readers pass keep_request, so a failed read leaves a request under construction intact.
  if (misuse == on_misuse::drop_request) l.builder.drop();
  return 1;
}

std::string buffer_bytes(py_entry& engine, unsigned int buffer) {
  // The payload is taken out of the type-0 store, so the buffer is consumed even when building
  // then fails.
  auto bytes = engine.buffers().take_payload(0, buffer);
  if (!bytes) throw field_misuse("no buffer " + std::to_string(buffer));
  return std::string(bytes->begin(), bytes->end());
}

// The request as py_request_dpic serves it, for the traces' sake.
py_entry::FuncCallDescriptor served_as_bytes(py_entry& engine, const py_entry::FuncCallDescriptor& request) {
  const std::string bytes = request.SerializeAsString();
  const std::uint32_t in = engine.context().store_in_new_buffer(std::vector<unsigned char>(bytes.begin(), bytes.end()));
  unsigned int out = 0;
  if (engine.execute_request_buffer(in, &out) != 0) {
    // On refusal the input buffer is removed here, so it does not stay in the store.
    engine.buffers().remove_payload(0, in);
    throw field_misuse("the engine refused the request");
  }
  // Both a missing answer buffer and bytes that do not parse are reported as misuse.
  auto answer = engine.buffers().take_payload(0, out);
  py_entry::FuncCallDescriptor response;
  if (!answer || !response.ParseFromArray(answer->data(), static_cast<int>(answer->size()))) {
    throw field_misuse("the engine's answer did not read");
  }
  return response;
}

}  // namespace

namespace field_calls {

int begin(std::uint64_t request_id, int access_type, const char* attr_name) {
  return guarded("tavrik_field_begin_dpic", [&](level& l) {
    // The previous answer is forgotten first, so readers report "no answer" until this request is
    // served.
    l.answer.forget();
    l.builder.begin(request_id, access_type, or_empty(attr_name));
  });
}

int attr_path(std::uint64_t id, int type, const char* path) {
  return guarded("tavrik_field_path_dpic", [&](level& l) { l.builder.attr_path(id, type, or_empty(path)); });
}

int status(int code, const char* message) {
  return guarded("tavrik_field_status_dpic", [&](level& l) { l.builder.status(code, or_empty(message)); });
}

int child(int access_type, const char* attr_name) {
  return guarded("tavrik_field_child_dpic", [&](level& l) { l.builder.child(access_type, or_empty(attr_name)); });
}

int scalar(int at, int kind, std::uint64_t bits) {
  return guarded("tavrik_field_scalar_dpic", [&](level& l) { l.builder.scalar(at, kind, bits); });
}

int text(int at, const char* value) {
  return guarded("tavrik_field_string_dpic", [&](level& l) { l.builder.text(at, or_empty(value)); });
}

int reference(int at, std::uint64_t id, int core_type, const char* type_name) {
  return guarded("tavrik_field_ref_dpic",
                 [&](level& l) { l.builder.reference(at, id, core_type, or_empty(type_name)); });
}

int raw(py_entry& engine, int at, int kind, unsigned int buffer) {
  return guarded("tavrik_field_raw_dpic", [&](level& l) {
    // The buffer is consumed whatever becomes of the request.
    const std::string bytes = buffer_bytes(engine, buffer);
    l.builder.raw(at, kind, bytes);
  });
}

int int64s(py_entry& engine, int at, int kind, unsigned int buffer) {
  return guarded("tavrik_field_int64s_dpic", [&](level& l) {
    const std::string bytes = buffer_bytes(engine, buffer);
    l.builder.int64s(at, kind, bytes);
  });
}

int open(int at, int kind) {
  return guarded("tavrik_field_open_dpic", [&](level& l) { l.builder.open(at, kind); });
}

int close() {
  return guarded("tavrik_field_close_dpic", [&](level& l) { l.builder.close(); });
}

int call(py_entry& engine) {
  return guarded("tavrik_field_call_dpic", [&](level& l) {
    // finished() throws when nothing was begun or a container is still open. The guard then drops
    // the request, so nothing half-built is served.
    py_entry::FuncCallDescriptor& request = l.builder.finished();
    const trace_switches& trace = engine.context().trace;
    // Either trace switch sends the request through bytes, so the log shows what py_request_dpic
    // would show.
    const bool traced = trace.request_debug_mode || trace.py_debug_mode;
    py_entry::FuncCallDescriptor response;
    {
      // Requests that Python's calls into SystemVerilog make meanwhile on
      // this thread are built and read on the next level.
      const nested_level nested;
      response = traced ? served_as_bytes(engine, request) : engine.submit_py_request(std::move(request));
    }
    // The arena is reset only after serving has returned, and after the nested scope has restored
    // this level.
    l.builder.drop();
    l.answer.keep(std::move(response));
  });
}

int call_with_scalars(py_entry& engine, std::uint64_t request_id, int access_type, const char* attr_name,
                      std::uint64_t target, unsigned int count, const int* kinds, const std::uint64_t* bits) {
  // Set when plain_call answered in place; in that case no message is built or served.
  bool served = false;
  const int built = guarded("tavrik_field_call_scalars_dpic", [&](level& l) {
    if (count > kMaxScalars) {
      throw field_misuse(std::to_string(count) + " scalars, more than the " + std::to_string(kMaxScalars) +
                         " a call takes");
    }
    // Null arrays are accepted only with a count of 0. This check comes before takes(), which
    // reads kinds.
    if (count != 0 && (kinds == nullptr || bits == nullptr)) throw field_misuse("kinds or bits is NULL");
    l.answer.forget();
    const plain_call::scalar_call plain{request_id, access_type, or_empty(attr_name), target, count, kinds, bits};
    if (plain_call::takes(plain)) {
      // Whatever was begun on this level is dropped, as a begin drops it.
      if (l.builder.begun()) l.builder.drop();
      const nested_level nested;
      served = plain_call::serve(engine, plain, l.answer);
      // When serve() returns false (the mode serves messages only), execution falls through to
      // build the same call as a message.
      if (served) return;
    }
    l.builder.begin(request_id, access_type, or_empty(attr_name));
    // The target is given with type 0 and an empty path.
    l.builder.attr_path(target, 0, "");
    l.builder.open(request_builder::args, pb::PARAM_TYPE_TUPLE);
    for (unsigned int i = 0; i < count; ++i) l.builder.scalar(request_builder::element, kinds[i], bits[i]);
    l.builder.close();
  });
  // A non-zero built means a misuse, already recorded with the request dropped. Otherwise call()
  // serves the message as a separate guarded call, with its own error handling.
  if (built != 0 || served) return built;
  return call(engine);
}

int answer(std::uint64_t* id, int* access_type, int* status_code, std::uint64_t* path_id, int* path_type) {
  level& l = road.current();
  if (!l.answer.has_answer()) {
    // Readers bypass guarded(). They set the error and answer -1, which is neither a mask nor the
    // 1 of a misuse, and a successful read leaves error untouched.
    road.error = "tavrik_field_answer_dpic: no answer: no request has been served on this level.";
    return -1;
  }
  return l.answer.head(id, access_type, status_code, path_id, path_type);
}

int answer_args(std::uint64_t* id, int* access_type, int* status_code, int* kind, std::uint64_t* bits,
                std::uint64_t* ref_id, int* core_type) {
  level& l = road.current();
  if (!l.answer.has_answer()) {
    road.error = "tavrik_field_answer_args_dpic: no answer: no request has been served on this level.";
    return -1;
  }
  std::uint64_t path_id = 0;
  int path_type = 0;
  // The path fields are read and discarded; this reader gives the args slot instead.
  const int mask = l.answer.head(id, access_type, status_code, &path_id, &path_type);
  *kind = l.answer.value(answer_fields::args, bits, ref_id, core_type);
  return mask;
}

const char* answer_text(int which) { return road.current().answer.text(which); }

int answer_value(int slot, std::uint64_t* bits, std::uint64_t* id, int* core_type) {
  return road.current().answer.value(slot, bits, id, core_type);
}

int answer_bytes(py_entry& engine, int slot, unsigned int* buffer) {
  return guarded(
      "tavrik_field_answer_bytes_dpic",
      [&](level& l) {
        // bytes() throws field_misuse for an empty slot. keep_request leaves a request being built
        // on this level in place.
        std::string bytes = l.answer.bytes(slot);
        *buffer = engine.context().store_in_new_buffer(std::vector<unsigned char>(bytes.begin(), bytes.end()));
      },
      on_misuse::keep_request);
}

// Points into the thread's string and stays valid until the next call on this thread that sets or
// clears it.
const char* error() { return road.error.c_str(); }

}  // namespace field_calls
