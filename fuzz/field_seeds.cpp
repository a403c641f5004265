/*
 * Writes the seed corpus of the field fuzzer into a directory, one file per script, named
 * field-seed-0, field-seed-1 and so on. Each seed is built by chaining methods of `script`, a
 * script_writer whose methods each emit one operation byte followed by its operands in the order
 * the header's op list gives. Names and modules are turned into choice bytes by searching the
 * allow-lists, and a seed that names anything off the list throws. The seeds cover well-formed
 * calls of each kind, then misuses and out-of-range numbers.
 */
#include "field_seeds.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>

#include "allow_list.h"
#include "field_fixtures.h"
#include "field_script.h"
#include "param_builders.h"
#include "tavrik_python_func_param.pb.h"

namespace pb = tavrik_python_func_param_pkg;
namespace fs = field_script;

namespace {

// Values for the `at` operand. The seeds open or fill a request's args, kwargs and locals with
// 0-2, and add each item inside a container opened last with kElement.
constexpr int kArgs = 0, kKwargs = 1, kLocals = 2, kElement = 3;

// The name byte that picks `wanted` for a descriptor of `access_type`.
std::uint8_t name_choice(int access_type, const char* wanted) {
  // Every byte below kEmptyName is tried, since 0xFF stands for the empty name. Exec, eval and
  // eval-file descriptors choose from the code list for their access type, and all others choose
  // from the attribute list. The first match is returned.
  for (unsigned int n = 0; n < fs::kEmptyName; ++n) {
    const bool code = access_type == pb::FUNC_CALL_TYPE_EXEC || access_type == pb::FUNC_CALL_TYPE_EVAL ||
                      access_type == pb::FUNC_CALL_TYPE_EVAL_FILE;
    const char* name = code ? fuzz_allow_list::pick_code(access_type, n) : fuzz_allow_list::pick_attribute(n);
    if (std::strcmp(name, wanted) == 0) return static_cast<std::uint8_t>(n);
  }
  throw std::invalid_argument(std::string("not on the allow-list: ") + wanted);
}

std::uint8_t module_choice(const char* wanted) {
  // All 256 byte values are tried, because a module byte has no reserved value.
  for (unsigned int n = 0; n < 256; ++n) {
    if (std::strcmp(fuzz_allow_list::pick_module(n), wanted) == 0) return static_cast<std::uint8_t>(n);
  }
  throw std::invalid_argument(std::string("not on the allow-list: ") + wanted);
}

// Script pieces, named after the field calls they make.
class script : public fs::script_writer {
 public:
  script& begin(std::uint64_t id, int access_type, const char* name = nullptr, const std::string& tail = "") {
    operation(fs::begin).varint(id).small_int(access_type);
    // A null `name` writes kEmptyName. Otherwise the allow-list index is written, with `tail` as
    // the text that follows it.
    this->name(name == nullptr ? fs::kEmptyName : name_choice(access_type, name), tail);
    return *this;
  }
  script& path(std::uint64_t object, int core_type = pb::OBJ, const std::string& text = "") {
    // The module byte is written as 0 even for non-module paths, so the operand layout stays the
    // same as in module().
    operation(fs::path).varint(object).small_int(core_type).byte(0).text(text);
    return *this;
  }
  script& module(const char* name, const std::string& tail = "") {
    // A module path uses object 0 and core type MODULE, and the allow-listed module is chosen by
    // its byte.
    operation(fs::path).varint(0).small_int(pb::MODULE).byte(module_choice(name)).text(tail);
    return *this;
  }
  script& child(int access_type, const char* name = nullptr) {
    operation(fs::child).small_int(access_type);
    this->name(name == nullptr ? fs::kEmptyName : name_choice(access_type, name));
    return *this;
  }
  script& status(int code, const std::string& message) {
    operation(fs::status).small_int(code).text(message);
    return *this;
  }
  script& scalar(int at, int kind, std::uint64_t bits) {
    operation(fs::scalar).small_int(at).small_int(kind).varint(bits);
    return *this;
  }
  script& string(int at, const std::string& value) {
    operation(fs::string).small_int(at).text(value);
    return *this;
  }
  script& ref(int at, std::uint64_t object, int core_type = pb::OBJ, const std::string& type_name = "") {
    operation(fs::ref).small_int(at).varint(object).small_int(core_type).text(type_name);
    return *this;
  }
  script& buffered(fs::op how, int at, int kind, fs::buffer_source source, const std::string& bytes) {
    // `how` is raw or int64s. new_buffer then writes the source byte, a varint length and the
    // bytes themselves.
    operation(how).small_int(at).small_int(kind).new_buffer(source, bytes);
    return *this;
  }
  script& kept(fs::op how, int at, int kind) {
    // Only the source byte is written. The buffer comes from an earlier answer_bytes with bit 0
    // set.
    operation(how).small_int(at).small_int(kind).byte(fs::kept_answer);
    return *this;
  }
  script& unknown_buffer(fs::op how, int at, int kind, std::uint8_t id) {
    // An unknown source takes one more byte, the id.
    operation(how).small_int(at).small_int(kind).byte(fs::unknown).byte(id);
    return *this;
  }
  script& open(int at, int kind) {
    operation(fs::open).small_int(at).small_int(kind);
    return *this;
  }
  script& close() {
    operation(fs::close);
    return *this;
  }
  script& call() {
    operation(fs::call);
    return *this;
  }
  // A whole call of scalars in one import, each a kind and its bits.
  script& call_scalars(std::uint64_t id, int access_type, const char* name, std::uint64_t object,
                       std::initializer_list<std::pair<int, std::uint64_t>> scalars, unsigned int count = ~0u,
                       bool null_arrays = false) {
    operation(fs::call_scalars).varint(id).small_int(access_type);
    this->name(name == nullptr ? fs::kEmptyName : name_choice(access_type, name));
    // With the default count, the byte holds the number of pairs actually written. An explicit
    // count can differ from them, for example 17 given with a single pair.
    varint(object).byte(static_cast<std::uint8_t>(count == ~0u ? scalars.size() : count)).byte(null_arrays ? 1 : 0);
    for (const auto& [kind, bits] : scalars) small_int(kind).varint(bits);
    return *this;
  }
  // Every reader of the answer, its bytes released.
  script& read_all() {
    operation(fs::answer);
    // The answer's readers are called in order: texts 0-5, values 0-2 and byte slots 0-3. Each
    // byte slot gets a flag of 0, so nothing is kept.
    for (int which = 0; which < 6; ++which) operation(fs::answer_text).small_int(which);
    for (int slot = 0; slot < 3; ++slot) operation(fs::answer_value).small_int(slot);
    for (int slot = 0; slot < 4; ++slot) operation(fs::answer_bytes).small_int(slot).byte(0);
    return *this;
  }
  script& keep_bytes(int slot) {
    // Bit 0 keeps this slot's buffer, so a later kept_answer source can hand it back.
    operation(fs::answer_bytes).small_int(slot).byte(1);
    return *this;
  }
};

std::uint64_t bits_of(double value) {
  std::uint64_t bits = 0;
  // This copies the IEEE-754 bit pattern. -0.0 gives 0x8000000000000000 (only the sign bit), and
  // 2.5 gives 0x4004000000000000.
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

std::string int64_words(std::initializer_list<std::int64_t> values) {
  std::string bytes;
  for (const std::int64_t value : values) {
    // Each value becomes eight little-endian bytes: -1 is eight 0xFF bytes, and 42 is 0x2A
    // followed by seven zeros.
    for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<char>(static_cast<std::uint64_t>(value) >> (8 * i)));
  }
  return bytes;
}

// A by-value call of the function answering its argument: what a request
// carries comes back as the answer's value.
script echo(std::uint64_t id, int access_type = pb::FUNC_CALL_TYPE_VALUE) {
  script s;
  // The args tuple is left open. Callers add elements, close it, and then call.
  s.begin(id, access_type).path(static_cast<std::uint64_t>(field_fixtures::echo_function()));
  s.open(kArgs, pb::PARAM_TYPE_TUPLE);
  return s;
}

}  // namespace

// `written` numbers the files and also counts them, so its final value is the number of seeds put.
// Each ofstream is a temporary that is flushed and closed at the end of its statement.
int field_seeds::write(const std::string& dir) {
  int written = 0;
  const auto put = [&](const fs::script_writer& s) {
    std::ofstream(dir + "/field-seed-" + std::to_string(written++), std::ios::binary) << s.bytes();
  };
  using param_builders::object_param;
  // The fixture numbers are written as object ids, which the header says name fixtures when below
  // kFixtureIds.
  const auto list = static_cast<std::uint64_t>(field_fixtures::kList);
  const auto dict = static_cast<std::uint64_t>(field_fixtures::kDict);

  // A call with a tuple argument: list.count(1), and the function handed a
  // scalar of each kind.
  put(script().begin(1, pb::FUNC_CALL_TYPE_ATTR, "count").path(list)
          .open(kArgs, pb::PARAM_TYPE_TUPLE).scalar(kElement, pb::PARAM_TYPE_INT, 1).close().call().read_all());
  // -5 is cast to its 64-bit two's-complement bits, 2^64 - 5, which take ten varint bytes.
  put(echo(2).scalar(kElement, pb::PARAM_TYPE_INT, static_cast<std::uint64_t>(-5)).close().call().read_all());
  put(echo(3).scalar(kElement, pb::PARAM_TYPE_REAL, bits_of(-0.0)).close().call().read_all());
  // UINT64_MAX fills all ten varint bytes, and the last one carries a single bit.
  put(echo(4).scalar(kElement, pb::PARAM_TYPE_UINT, std::numeric_limits<std::uint64_t>::max()).close().call().read_all());
  put(echo(5).scalar(kElement, pb::PARAM_TYPE_BOOL, 1).close().call().read_all());
  put(echo(6).scalar(kElement, pb::PARAM_TYPE_NONE, 0).close().call().read_all());
  put(echo(7).string(kElement, "text").close().call().read_all());

  // A dict, as an argument and as kwargs: dict.get('a'), and the function
  // handed {'k': [1, None], 2: True}.
  put(script().begin(10, pb::FUNC_CALL_TYPE_ATTR, "get").path(dict)
          .open(kArgs, pb::PARAM_TYPE_TUPLE).string(kElement, "a").close()
          .open(kKwargs, pb::PARAM_TYPE_DICT).close().call().read_all());
  put(echo(11).open(kElement, pb::PARAM_TYPE_DICT)
          .string(kElement, "k").open(kElement, pb::PARAM_TYPE_LIST).scalar(kElement, pb::PARAM_TYPE_INT, 1)
          .scalar(kElement, pb::PARAM_TYPE_NONE, 0).close()
          .scalar(kElement, pb::PARAM_TYPE_INT, 2).scalar(kElement, pb::PARAM_TYPE_BOOL, 1)
          .close().close().call().read_all());
  // The eval text goes in as the name. A locals dict binds x as a key and "abc" as its value.
  put(script().begin(12, pb::FUNC_CALL_TYPE_EVAL, "len(x)")
          .open(kLocals, pb::PARAM_TYPE_DICT).string(kElement, "x").string(kElement, "abc").close().call().read_all());

  // A nested list: [[1, [2.5, 's']], [], (True,)].
  put(echo(20).open(kElement, pb::PARAM_TYPE_LIST)
          .open(kElement, pb::PARAM_TYPE_LIST).scalar(kElement, pb::PARAM_TYPE_INT, 1)
          .open(kElement, pb::PARAM_TYPE_LIST).scalar(kElement, pb::PARAM_TYPE_REAL, bits_of(2.5))
          .string(kElement, "s").close().close()
          .open(kElement, pb::PARAM_TYPE_LIST).close()
          .open(kElement, pb::PARAM_TYPE_TUPLE_AUX).scalar(kElement, pb::PARAM_TYPE_BOOL, 1).close()
          .close().close().call().read_all());

  // References: a fixture as an argument, taken by value and by reference,
  // and the reference an answer held used in the next request.
  put(script().begin(30, pb::FUNC_CALL_TYPE_ATTR, "count").path(list)
          .open(kArgs, pb::PARAM_TYPE_TUPLE).ref(kElement, list, pb::LIST, "list").close().call().read_all());
  put(echo(31).ref(kElement, dict, pb::DICT).close().call().read_all());
  put(echo(32, pb::FUNC_CALL_TYPE_ATTR).ref(kElement, list).close().call().read_all());
  // Seed 33 evaluates a list. Seed 34 then passes kLastReference (64) as its object, which names
  // the reference that answer held.
  put(script().begin(33, pb::FUNC_CALL_TYPE_EVAL, "[1, 2, 3]").call().read_all()
          .begin(34, pb::FUNC_CALL_TYPE_LEN).path(fs::kLastReference).call().read_all());
  // An import of math, with sqrt reached as a child attribute and called with 2.0.
  put(script().begin(35, pb::FUNC_CALL_TYPE_IMPORT).module("math")
          .child(pb::FUNC_CALL_TYPE_ATTR, "sqrt").open(kArgs, pb::PARAM_TYPE_TUPLE)
          .scalar(kElement, pb::PARAM_TYPE_REAL, bits_of(2.0)).close().call().read_all());

  // Raw bytes: a bytes value and a wide integer, in buffers filled either
  // way; an answer's bytes handed back as a value.
  put(echo(40).buffered(fs::raw, kElement, pb::PARAM_TYPE_OBJECT, fs::new_packed,
                        object_param("bytes", std::string("\x00\xff\x00tail", 7)).payload())
          .close().call().read_all());
  put(echo(41).buffered(fs::raw, kElement, pb::PARAM_TYPE_OBJECT, fs::new_bytewise,
                        object_param("int", std::string(17, '\x7f')).payload())
          .close().call().read_all());
  // Slot 0 of the answer is kept. The next request passes it back as its whole args tuple through
  // the kept source.
  put(echo(42).string(kElement, "round trip").close().call().keep_bytes(0)
          .begin(43, pb::FUNC_CALL_TYPE_VALUE).path(static_cast<std::uint64_t>(field_fixtures::echo_function()))
          .kept(fs::raw, kArgs, pb::PARAM_TYPE_TUPLE).call().read_all());

  // An int64 block, by value and as a block again.
  put(echo(50).buffered(fs::int64s, kElement, pb::PARAM_TYPE_OBJECT, fs::new_packed,
                        int64_words({0, -1, std::numeric_limits<std::int64_t>::min(), 42}))
          .close().call().read_all());
  put(echo(51, pb::FUNC_CALL_TYPE_VALUE_INT64S)
          .buffered(fs::int64s, kElement, pb::PARAM_TYPE_OBJECT, fs::new_bytewise, int64_words({7, 8, 9}))
          .close().call().read_all());
  // An int64s-by-value call on the list fixture, with no arguments at all.
  put(script().begin(52, pb::FUNC_CALL_TYPE_VALUE_INT64S).path(list).call().read_all());

  // Misuses: readers and calls with nothing begun or answered, begins in a
  // row, containers left open, closed twice, or closed on a dict's key.
  put(script().close().call().read_all().operation(fs::null_pointers).byte(0)
          .operation(fs::null_pointers).byte(1).operation(fs::null_pointers).byte(2));
  // Three begins with nothing between them, the first with an empty name, then a call made twice.
  put(script().begin(60, pb::FUNC_CALL_TYPE_ATTR).begin(61, pb::FUNC_CALL_TYPE_EVAL, "1 + 1")
          .begin(62, pb::FUNC_CALL_TYPE_LEN).path(list).call().call().read_all());
  put(script().begin(63, pb::FUNC_CALL_TYPE_FUNC).path(list).open(kArgs, pb::PARAM_TYPE_TUPLE)
          .open(kElement, pb::PARAM_TYPE_LIST).call().read_all());
  // A dict holding only a key is closed, closed once more, and then given a scalar, all with no
  // object path.
  put(script().begin(64, pb::FUNC_CALL_TYPE_FUNC).open(kArgs, pb::PARAM_TYPE_DICT).string(kElement, "key").close()
          .close().scalar(kElement, pb::PARAM_TYPE_INT, 1).call());
  // A child descriptor arrives inside an open tuple. Field 7 is outside the four used above, a
  // scalar carries the TUPLE kind, and an open uses the INT kind.
  put(script().begin(65, pb::FUNC_CALL_TYPE_FUNC).open(kArgs, pb::PARAM_TYPE_TUPLE)
          .child(pb::FUNC_CALL_TYPE_ATTR, "count").scalar(7, pb::PARAM_TYPE_INT, 1)
          .begin(66, pb::FUNC_CALL_TYPE_FUNC).scalar(kArgs, pb::PARAM_TYPE_TUPLE, 0)
          .begin(67, pb::FUNC_CALL_TYPE_FUNC).open(kArgs, pb::PARAM_TYPE_INT).call().read_all());

  // A new request is begun after the call, and then the answer readers run.
  put(echo(68).string(kElement, "stale").close().call().begin(69, pb::FUNC_CALL_TYPE_LEN).read_all());

  // Texts cut by NUL bytes, and NULL texts.
  put(script().begin(70, pb::FUNC_CALL_TYPE_ATTR, "count", std::string("\0evil", 5)).path(list, pb::LIST, std::string("p\0q", 3))
          .status(1, std::string("message\0more", 12))
          .open(kArgs, pb::PARAM_TYPE_TUPLE).string(kElement, std::string("a\0b", 3))
          .ref(kElement, list, pb::LIST, std::string("t\0x", 3)).close().call().read_all());
  // "os" is written as the tail that follows "math".
  put(script().begin(71, pb::FUNC_CALL_TYPE_IMPORT).module("math", "os").call().read_all());
  script nulls;
  // The script is written by hand because the helpers take only std::string texts. The name byte 0
  // is followed by a NULL tail, and a string and a status also carry NULL texts.
  nulls.operation(fs::begin).varint(72).small_int(pb::FUNC_CALL_TYPE_EVAL).byte(0).null_text();
  nulls.operation(fs::string).small_int(kArgs).null_text();
  nulls.operation(fs::status).small_int(0).null_text();
  nulls.call().read_all();
  put(nulls);

  // Buffers: unknown ids, an int64 block of a partial word, empty and
  // long buffers, a kept buffer when none was kept.
  put(script().begin(80, pb::FUNC_CALL_TYPE_FUNC).unknown_buffer(fs::raw, kArgs, pb::PARAM_TYPE_OBJECT, 3)
          .begin(81, pb::FUNC_CALL_TYPE_FUNC).buffered(fs::int64s, kArgs, pb::PARAM_TYPE_OBJECT, fs::new_packed, "1234567")
          .begin(82, pb::FUNC_CALL_TYPE_FUNC).kept(fs::int64s, kArgs, pb::PARAM_TYPE_OBJECT).call());
  // This covers an empty buffer, a payload of 5000 bytes, and 4096 0xFF bytes, which make 512
  // int64 words of -1. The buffers are filled both ways.
  put(echo(83).buffered(fs::raw, kElement, pb::PARAM_TYPE_STRING, fs::new_bytewise, "")
          .buffered(fs::raw, kElement, pb::PARAM_TYPE_OBJECT, fs::new_packed,
                    object_param("bytes", std::string(5000, '\x01')).payload())
          .buffered(fs::int64s, kElement, pb::PARAM_TYPE_OBJECT, fs::new_packed, std::string(4096, '\xff'))
          .buffered(fs::raw, kElement, pb::PARAM_TYPE_OBJECT, fs::new_bytewise, std::string(300, '\x01'))
          .close().call().read_all());

  // Whole calls of scalars: served in place in caller mode; of every kind,
  // none, an unknown kind, on an unknown object, more than the import
  // takes, with NULL arrays, after a half-built request.
  const auto echo_object = static_cast<std::uint64_t>(field_fixtures::echo_function());
  // A null name writes kEmptyName. One INT scalar goes to the echo fixture.
  put(script().call_scalars(100, pb::FUNC_CALL_TYPE_ATTR, nullptr, echo_object, {{pb::PARAM_TYPE_INT, 7}}).read_all());
  put(script().call_scalars(101, pb::FUNC_CALL_TYPE_ATTR, "count", list,
                            {{pb::PARAM_TYPE_UINT, 1}, {pb::PARAM_TYPE_REAL, bits_of(-0.0)}, {pb::PARAM_TYPE_BOOL, 1},
                             {pb::PARAM_TYPE_NONE, 0}})
          .read_all());
  // A call with no scalars, then a STRING kind among the scalars, then object 63, the highest id
  // below kFixtureIds.
  put(script().call_scalars(102, pb::FUNC_CALL_TYPE_ATTR, nullptr, echo_object, {}).read_all()
          .call_scalars(103, pb::FUNC_CALL_TYPE_ATTR, nullptr, echo_object, {{pb::PARAM_TYPE_STRING, 0}}).read_all()
          .call_scalars(104, pb::FUNC_CALL_TYPE_ATTR, "count", fs::kFixtureIds - 1, {{pb::PARAM_TYPE_INT, 1}}).read_all());
  // A request is left half built with its args open when three whole calls of scalars arrive. The
  // first claims 17 scalars but gives one, the second sets the NULL-arrays bit, and the third is
  // an eval on object 0.
  put(script().begin(105, pb::FUNC_CALL_TYPE_ATTR, "count").path(list).open(kArgs, pb::PARAM_TYPE_TUPLE)
          .call_scalars(106, pb::FUNC_CALL_TYPE_ATTR, nullptr, echo_object, {{pb::PARAM_TYPE_INT, 1}}, 17)
          .call_scalars(107, pb::FUNC_CALL_TYPE_VALUE, nullptr, echo_object, {{pb::PARAM_TYPE_INT, 1}}, 1, true)
          .call().read_all()
          .call_scalars(108, pb::FUNC_CALL_TYPE_EVAL, "1 + 1", 0, {}).read_all());

  // Unknown numbers: access types, kinds, fields, statuses, slots.
  put(script().begin(90, 99).call().read_all().begin(91, -1).call().begin(92, std::numeric_limits<int>::max()).call());
  // Core type 99, kind 77 at the args field and status code 7 with an empty message, then element
  // kinds -3 and 42.
  put(script().begin(93, pb::FUNC_CALL_TYPE_VALUE).path(static_cast<std::uint64_t>(field_fixtures::echo_function()), 99)
          .scalar(kArgs, 77, 1).status(7, "").call().read_all()
          .begin(94, pb::FUNC_CALL_TYPE_VALUE).path(static_cast<std::uint64_t>(field_fixtures::echo_function()))
          .open(kArgs, pb::PARAM_TYPE_TUPLE).scalar(kElement, -3, 0).scalar(kElement, 42, 0).close().call().read_all());
  script slots = echo(95);
  slots.string(kElement, "x").close().call();
  // The slots lie outside those read_all uses. -1 is one byte, and INT_MAX takes five.
  for (const int slot : {-1, 4, 99, std::numeric_limits<int>::max()}) {
    slots.operation(fs::answer_text).small_int(slot).operation(fs::answer_value).small_int(slot);
    slots.operation(fs::answer_bytes).small_int(slot).byte(0);
  }
  put(slots);
  return written;
}
