// libFuzzer target: mutated requests through the exported functions, moved
// one byte per call, in blocks or packed in words, as hosts send them, cut
// where the input's hash says. Each input is a serialised
// FuncCallDescriptor (or bytes that fail to parse as one). Mutation is both
// structure-aware (request_mutator) and byte-level (libFuzzer's own).
//
// What counts as a finding, besides the sanitizers' reports, a crash, a hang
// (-timeout) or a leak: an export answering a parsed request with anything
// but 0 and a response that parses, carries a status and the request's id;
// a response that reads differently through the block or packed exports
// than one byte at a time.
//
// The engine runs for the whole session; the objects a request registers are
// deleted after it, and a few fixtures (a list, a dict, modules ...) stand
// for the objects a testbench holds, renewed from time to time. Among them
// are hostile ones (hostile_fixtures.h), whose conversions run Python code
// that changes what the engine is walking, and typed call shapes of
// functions that answer them or hand their arguments back.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <google/protobuf/stubs/logging.h>

#include "allow_list.h"
#include "hostile_fixtures.h"
#include "param_builders.h"
#include "request_mutator.h"
#include "tavrik/tavrik.h"
#include "tavrik_python_func_param.pb.h"

namespace pb = tavrik_python_func_param_pkg;

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t max_size);

namespace {

[[noreturn]] void finding(const char* what) {
  std::fprintf(stderr, "tavrik fuzz finding: %s\n", what);
  std::abort();
}

struct exchange {
  int rc = -1;
  pb::FuncCallDescriptor response;
};

// Pushes bytes into buffer `in` through one of the three ways in, in pieces
// of at most `piece` bytes for the block and packed ways.
void push(unsigned int in, const std::string& bytes, std::size_t way, std::size_t piece) {
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t count = way == 0 ? 1 : std::min(piece, bytes.size() - at);
    if (way == 0) {
      push_buffer_data_dpic(0, in, static_cast<unsigned char>(bytes[at]));
    } else if (way == 1) {
      if (push_buffer_block_dpic(0, in, reinterpret_cast<const unsigned char*>(bytes.data() + at),
                                 static_cast<unsigned int>(count)) != 0) {
        finding("a block push within bounds was refused");
      }
    } else {
      std::uint64_t words[TAVRIK_PACKED_WORDS] = {};
      for (std::size_t i = 0; i < count; ++i) {
        words[i / 8] |= std::uint64_t{static_cast<unsigned char>(bytes[at + i])} << (8 * (i % 8));
      }
      if (push_buffer_packed_dpic(0, in, words, static_cast<unsigned int>(count)) != 0) {
        finding("a packed push within bounds was refused");
      }
    }
    at += count;
  }
}

// The response's bytes read through the block and the packed exports, from
// `index` on: each must match what the per-byte reads gave.
void check_bulk_reads(unsigned int out, const std::string& answer, unsigned int index) {
  std::string blocks(answer.substr(0, index));
  unsigned char block[TAVRIK_BLOCK_BYTES];
  for (unsigned int got; (got = get_buffer_block_dpic(0, out, static_cast<unsigned int>(blocks.size()),
                                                      block)) != 0;) {
    blocks.append(reinterpret_cast<const char*>(block), got);
  }
  if (blocks != answer) finding("the block exports read another response");
  std::string packed(answer.substr(0, index));
  std::uint64_t words[TAVRIK_PACKED_WORDS];
  for (unsigned int got; (got = get_buffer_packed_dpic(0, out, static_cast<unsigned int>(packed.size()),
                                                       words)) != 0;) {
    for (unsigned int i = 0; i < got; ++i) packed.push_back(static_cast<char>(words[i / 8] >> (8 * (i % 8))));
  }
  if (packed != answer) finding("the packed exports read another response");
}

exchange send_bytes(const std::string& bytes) {
  const std::size_t hash = std::hash<std::string>()(bytes);
  const unsigned int in = allocate_buffer_dpic(0, static_cast<unsigned int>(bytes.size()));
  push(in, bytes, hash % 3, 1 + (hash >> 8) % TAVRIK_PACKED_BYTES);
  unsigned int out = 0;
  exchange result;
  result.rc = py_request_dpic(in, &out);
  if (result.rc != 0) {
    release_buffer_dpic(0, in);
    return result;
  }
  const unsigned int size = get_buffer_size_dpic(0, out);
  std::string answer(size, '\0');
  for (unsigned int i = 0; i < size; ++i)
    answer[i] = static_cast<char>(get_buffer_data_dpic(0, out, i));
  check_bulk_reads(out, answer, static_cast<unsigned int>((hash >> 20) % (size + 1)));
  release_buffer_dpic(0, out);
  if (!result.response.ParseFromString(answer)) finding("response does not parse");
  if (!result.response.has_status()) finding("response without a status");
  return result;
}

exchange send(const pb::FuncCallDescriptor& request) {
  exchange result = send_bytes(request.SerializeAsString());
  if (result.rc != 0) finding("a parsed request was refused");
  if (result.response.id() != request.id()) finding("response with another id");
  return result;
}

pb::FuncCallDescriptor simple(pb::AccessType type, const std::string& text, std::uint64_t id = 0) {
  pb::FuncCallDescriptor r;
  r.set_id(7);
  r.set_access_type(type);
  r.set_attr_name(text);
  r.mutable_attr_path()->set_id(id);
  return r;
}

// The id a registering request got, or -1.
long long registered_id(const exchange& e) {
  if (e.response.status().status_code() != pb::STATUS_CODE_SUCCESS) return -1;
  if (e.response.args().parameter_type() != pb::PARAM_TYPE_CORE_OBJECT) return -1;
  pb::CoreObjectParam core;
  if (!core.ParseFromString(e.response.args().payload())) return -1;
  return static_cast<long long>(core.id());
}

class session {
 public:
  void begin() {
    start_python_simulation_dpic();
    // What PRINT requests and user code write goes nowhere.
    send(simple(pb::FUNC_CALL_TYPE_EXEC, "import os, sys\nsys.stdout = open(os.devnull, 'w')"));
    make_fixtures();
  }

  void run(const uint8_t* data, size_t size) {
    pb::FuncCallDescriptor request;
    if (!request.ParseFromArray(data, static_cast<int>(size))) {
      const exchange e = send_bytes(std::string(reinterpret_cast<const char*>(data), size));
      if (e.rc == 0) finding("bytes that do not parse were answered as a request");
      return;
    }
    // A shutdown ends the run; a few are kept to exercise the restart.
    const bool allow_shutdown = (request.id() & 0xFF) == 0x5D;
    fuzz_allow_list::restrict(request, fixtures_.data(), static_cast<int>(fixtures_.size()),
                              allow_shutdown);
    // A typed call, not its set-up (which carries kinds).
    const bool typed_call =
        request.access_type() == pb::FUNC_CALL_TYPE_TYPED && request.typed_kinds().empty();
    pb::TupleParam buffered_args;
    if (typed_call) {
      buffered_args = take_buffered_args(request);
      put_argument_buffers(buffered_args, *request.mutable_typed_words());
    }
    exchange e = send(request);
    // Python asking SystemVerilog for work: answer it with a refusal.
    for (int turn = 0;
         turn < 8 && (e.response.access_type() == 25 || e.response.access_type() == 28); ++turn) {
      pb::FuncCallDescriptor answer;
      answer.set_id(request.id());
      answer.set_access_type(static_cast<pb::AccessType>(e.response.access_type() == 25 ? 26 : 29));
      answer.mutable_attr_path()->set_id(e.response.attr_path().id());
      answer.mutable_status()->set_status_code(pb::STATUS_CODE_ERROR);
      answer.mutable_status()->set_error_message("refused by the fuzzer");
      e = send(answer);
    }
    if (typed_call) {
      release_typed_result(e.response);
      call_typed_directly(request, buffered_args);
    }
    release_argument_buffers(buffered_args);
    if (request.access_type() == pb::FUNC_CALL_TYPE_SHUTDOWN) {
      wait_for_python_simulation_termination_dpic();
      begin();
      return;
    }
    release_new_objects();
    if (++inputs_ % 4096 == 0) renew_fixtures();
  }

 private:
  void make_fixtures() {
    fixtures_.clear();
    for (const char* code : {"[1, 2, 3]", "{'a': 1, 'b': [2]}", "(1, 'two', 3.5)", "{1, 2}",
                             "b'ab'", "object()", "[[1, 2], {'k': [3]}]"}) {
      add_fixture(send(simple(pb::FUNC_CALL_TYPE_EVAL, code)));
    }
    for (const char* module : {"math", "collections"}) {
      pb::FuncCallDescriptor r = simple(pb::FUNC_CALL_TYPE_IMPORT, "");
      r.mutable_attr_path()->set_path(module);
      add_fixture(send(r));
    }
    if (fixtures_.size() != fuzz_hostile::kFirstFixture) finding("an ordinary fixture was not made");
    define_hostile_classes();
    for (int i = 0; i < fuzz_hostile::kFixtureCount; ++i) {
      const exchange made = send(simple(pb::FUNC_CALL_TYPE_EVAL, fuzz_hostile::kFixtures[i]));
      if (registered_id(made) < 0) {
        std::fprintf(stderr, "%s: %s\n", fuzz_hostile::kFixtures[i],
                     made.response.status().error_message().c_str());
        finding("a hostile fixture was not made");
      }
      add_fixture(made);
    }
    make_typed_shapes();
    release_new_objects();
  }

  // The function answering hostile results, with a typed call shape of it
  // for every kind of result; then the function answering its argument,
  // with shapes that take a fixture as their obj argument.
  void make_typed_shapes() {
    if (typed_answer_count() != fuzz_hostile::kTypedResultCount) {
      finding("the typed calls' function has another number of answers than the seeds name");
    }
    make_shapes(fuzz_hostile::kTypedResultFunction, fuzz_hostile::kTypedResultKinds,
                fuzz_hostile::kTypedResultKindCount);
    make_shapes(fuzz_hostile::kTypedEchoFunction, fuzz_hostile::kTypedEchoKinds,
                fuzz_hostile::kTypedEchoKindCount);
  }

  void make_shapes(const char* function_code, const char* const* kinds, int kind_count) {
    const exchange function = send(simple(pb::FUNC_CALL_TYPE_EVAL, function_code));
    const long long function_id = registered_id(function);
    if (function_id < 0) finding("a typed calls' function was not made");
    add_fixture(function);
    for (int i = 0; i < kind_count; ++i) {
      std::uint64_t shape = 0;
      if (tavrik_typed_shape_dpic(static_cast<std::uint64_t>(function_id), "", kinds[i], &shape) != 0) {
        std::fprintf(stderr, "%s: %s\n", kinds[i], tavrik_typed_error_dpic());
        finding("a typed call shape was not set up");
      }
      fixtures_.push_back(static_cast<unsigned long>(shape));
    }
  }

  int typed_answer_count() {
    const exchange e = send(simple(pb::FUNC_CALL_TYPE_EVAL, fuzz_hostile::kTypedResultCountCode));
    pb::UintParam count;
    if (e.response.status().status_code() != pb::STATUS_CODE_SUCCESS ||
        e.response.args().parameter_type() != pb::PARAM_TYPE_UINT ||
        !count.ParseFromString(e.response.args().payload())) {
      finding("the typed calls' answers were not counted");
    }
    return static_cast<int>(count.param_value());
  }

  // A typed call's argument of a kind held in a buffer (str, bytes, a wide
  // integer, a list kind, obj) is the id of a buffer that the call
  // consumes. A typed call that carries args (a tuple, its object
  // references already mapped onto fixtures) has each of them sent as one:
  // its serialised ParamWrapper, what an obj argument holds (and bytes of
  // some sort for the other kinds), in a buffer whose id stands in for the
  // word at its place. The args themselves leave the request, as a host
  // sends none with a typed call.
  static pb::TupleParam take_buffered_args(pb::FuncCallDescriptor& request) {
    pb::TupleParam items;
    if (request.has_args() && request.args().parameter_type() == pb::PARAM_TYPE_TUPLE &&
        !items.ParseFromString(request.args().payload())) {
      items.Clear();
    }
    request.clear_args();
    while (items.param_value_size() > TAVRIK_TYPED_WORDS) items.mutable_param_value()->RemoveLast();
    return items;
  }

  // The buffers' ids are the harness's own, not allocated: the engine
  // allocates ids from a counter that every request moves on, and a word
  // that depends on what ran before (when the kind at its place reads it as
  // a number) would make an input that fails mean something else when
  // replayed alone. The engine's counter does not reach these.
  static unsigned int argument_buffer(int place) { return 0xFFFFFF00u + static_cast<unsigned int>(place); }

  // Pushes the buffers (anew: a call that was refused leaves them) and
  // writes their ids into `words`.
  static void put_argument_buffers(const pb::TupleParam& items,
                                   google::protobuf::RepeatedField<std::uint64_t>& words) {
    for (int i = 0; i < items.param_value_size(); ++i) {
      static const unsigned char nothing = 0;
      release_buffer_dpic(0, argument_buffer(i));
      push_buffer_block_dpic(0, argument_buffer(i), &nothing, 0);  // made, even when empty
      push(argument_buffer(i), items.param_value(i).SerializeAsString(), 1, TAVRIK_BLOCK_BYTES);
      while (words.size() <= i) words.Add(0);
      words.Set(i, argument_buffer(i));
    }
  }

  static void release_argument_buffers(const pb::TupleParam& items) {
    for (int i = 0; i < items.param_value_size(); ++i) release_buffer_dpic(0, argument_buffer(i));
  }

  // A typed result of a kind held in a buffer names a new one, which the
  // testbench reads and releases; so does the fuzzer, or a long run would
  // keep every one. The word of another kind names no live buffer, or by
  // chance an argument buffer, which is released after the input anyway.
  static void release_typed_result(const pb::FuncCallDescriptor& response) {
    if (response.status().status_code() != pb::STATUS_CODE_SUCCESS || response.typed_words_size() != 1) {
      return;
    }
    release_typed_result_word(response.typed_words(0));
  }

  static void release_typed_result_word(std::uint64_t word) {
    if (word <= UINT32_MAX && is_buffer_exist_dpic(0, static_cast<unsigned int>(word)) != 0) {
      release_buffer_dpic(0, static_cast<unsigned int>(word));
    }
  }

  // A typed call also through its own export, which serves it in place
  // where the serving mode can, with no message: it must answer one of the
  // three statuses and a text. Its argument buffers are sent anew: the
  // call through the request consumed the first ones.
  static void call_typed_directly(const pb::FuncCallDescriptor& request, const pb::TupleParam& buffered_args) {
    google::protobuf::RepeatedField<std::uint64_t> given = request.typed_words();
    put_argument_buffers(buffered_args, given);
    std::uint64_t words[TAVRIK_TYPED_WORDS] = {};
    const int count = std::min(given.size(), TAVRIK_TYPED_WORDS);
    for (int i = 0; i < count; ++i) words[i] = given.Get(i);
    std::uint64_t result = 0;
    const int status = tavrik_typed_call_dpic(request.id(), request.attr_path().id(), words,
                                              static_cast<unsigned int>(count), &result);
    if (status < pb::STATUS_CODE_SUCCESS || status > pb::STATUS_CODE_EXCEPTION) {
      finding("a typed call answered an unknown status");
    }
    if (tavrik_typed_error_dpic() == nullptr) finding("a typed call left no error text");
    if (status == pb::STATUS_CODE_SUCCESS) release_typed_result_word(result);
  }

  // Anew at every renewal: fuzzed requests may have changed __main__. Run
  // as module-level code of __main__, so that the fixtures find the classes.
  void define_hostile_classes() {
    const long long main_dict = registered_id(send(simple(pb::FUNC_CALL_TYPE_GLOBALS, "")));
    if (main_dict < 0) finding("no namespace for the hostile fixtures");
    pb::FuncCallDescriptor definitions = simple(pb::FUNC_CALL_TYPE_EXEC, fuzz_hostile::kDefinitions);
    *definitions.mutable_kwargs() =
        param_builders::core_object_param(static_cast<unsigned long>(main_dict));
    *definitions.mutable_locals() = definitions.kwargs();
    const exchange defined = send(definitions);
    if (defined.response.status().status_code() != pb::STATUS_CODE_SUCCESS) {
      std::fprintf(stderr, "%s\n", defined.response.status().error_message().c_str());
      finding("the hostile fixtures' classes did not load");
    }
  }

  void add_fixture(const exchange& e) {
    const long long id = registered_id(e);
    if (id >= 0) fixtures_.push_back(static_cast<unsigned long>(id));
  }

  // Ids are handed out in order and never reused: everything between the
  // last one released and a fresh probe's is what the last input left.
  void release_new_objects() {
    const long long probe = registered_id(send(simple(pb::FUNC_CALL_TYPE_EVAL, "[]")));
    if (probe < 0) finding("no object could be registered");
    for (long long id = next_unreleased_; id <= probe; ++id) {
      bool fixture = false;
      for (unsigned long f : fixtures_) fixture = fixture || f == static_cast<unsigned long>(id);
      if (!fixture) send(simple(pb::FUNC_CALL_TYPE_DEL, "", static_cast<std::uint64_t>(id)));
    }
    next_unreleased_ = probe + 1;
  }

  void renew_fixtures() {
    for (unsigned long id : fixtures_) send(simple(pb::FUNC_CALL_TYPE_DEL, "", id));
    make_fixtures();
  }

  std::vector<unsigned long> fixtures_;
  long long next_unreleased_ = 0;
  unsigned long long inputs_ = 0;
};

session the_session;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  // Python's own allocator hides its objects from LeakSanitizer, which
  // would then report what they hold as leaked.
  setenv("PYTHONMALLOC", "malloc", 0);
  // Every request with text that is not UTF-8 would log a line.
  google::protobuf::SetLogHandler(nullptr);
  std::ofstream(fuzz_allow_list::kHarmlessFile) << "harmless = [1, 2.5, 'three']\n";
  the_session.begin();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  the_session.run(data, size);
  return 0;
}

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t max_size,
                                          unsigned int seed) {
  request_mutator::rng random(seed);
  pb::FuncCallDescriptor request;
  if (random() % 3 == 0 || !request.ParseFromArray(data, static_cast<int>(size))) {
    return LLVMFuzzerMutate(data, size, max_size);
  }
  request_mutator::mutate(request, random);
  const std::string bytes = request.SerializeAsString();
  if (bytes.size() > max_size) return LLVMFuzzerMutate(data, size, max_size);
  std::memcpy(data, bytes.data(), bytes.size());
  return bytes.size();
}
