// The buffer exports and the coding helpers, called through libtavrik.so as
// the simulator calls them. Every test uses buffer types of its own: the
// store is process-wide.
#include "tavrik/tavrik.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Fills a buffer with every byte value from 0 to 255 in order, so index i must read back as i.
// After release the id no longer exists.
TEST(BufferExports, MessageRoundTripsByteByByte) {
  const int type = 100;
  const unsigned int id = allocate_buffer_dpic(type, 256);
  for (int b = 0; b < 256; ++b) {
    ASSERT_EQ(push_buffer_data_dpic(type, id, static_cast<unsigned char>(b)), 0);
  }

  ASSERT_EQ(get_buffer_size_dpic(type, id), 256u);
  for (unsigned int i = 0; i < 256; ++i) {
    EXPECT_EQ(get_buffer_data_dpic(type, id, i), i) << "index " << i;
  }
  EXPECT_EQ(is_buffer_exist_dpic(type, id), 1);

  release_buffer_dpic(type, id);
  EXPECT_EQ(is_buffer_exist_dpic(type, id), 0);
}

// No other test uses type 101, so its ids start at 0. The hints, including 0 and the largest
// unsigned value, do not change the sequence 0 to 4.
TEST(BufferExports, AllocateCountsFromZeroWhateverHint) {
  const int type = 101;
  const unsigned int hints[] = {0, 5, 0, 4096, 0xffffffffu};
  for (unsigned int expected = 0; expected < 5; ++expected) {
    SCOPED_TRACE("hint " + std::to_string(hints[expected]));
    EXPECT_EQ(allocate_buffer_dpic(type, hints[expected]), expected);
  }
}

// Pushing to id 1 before any allocation creates that buffer. Allocation then hands out 0, skips 1
// and hands out 2, and the byte already pushed to 1 is kept.
TEST(BufferExports, AllocateSkipsStoredIds) {
  const int type = 102;
  push_buffer_data_dpic(type, 1, 0x5a);

  EXPECT_EQ(allocate_buffer_dpic(type, 0), 0u);
  EXPECT_EQ(allocate_buffer_dpic(type, 0), 2u);
  EXPECT_EQ(get_buffer_size_dpic(type, 1), 1u);
  EXPECT_EQ(get_buffer_data_dpic(type, 1, 0), 0x5a);
}

// Asking whether a buffer exists never creates it, but reading its size creates it as an empty
// buffer. Releasing it twice is accepted and leaves it gone.
TEST(BufferExports, UnknownIdReadsAsEmptyBufferAndThenExists) {
  const int type = 103;
  EXPECT_EQ(is_buffer_exist_dpic(type, 7), 0);
  EXPECT_EQ(is_buffer_exist_dpic(type, 7), 0);

  EXPECT_EQ(get_buffer_size_dpic(type, 7), 0u);
  EXPECT_EQ(is_buffer_exist_dpic(type, 7), 1);

  release_buffer_dpic(type, 7);
  release_buffer_dpic(type, 7);
  EXPECT_EQ(is_buffer_exist_dpic(type, 7), 0);
}

// Indices at or past the size, up to the largest unsigned value, read as 0 instead of failing, and
// the 0xff at index 0 is still there.
TEST(BufferExports, ReadPastEndReturnsZero) {
  const int type = 104;
  const unsigned int id = allocate_buffer_dpic(type, 0);
  push_buffer_data_dpic(type, id, 0xff);
  for (unsigned int index : {1u, 2u, 0xffffffffu}) {
    SCOPED_TRACE("index " + std::to_string(index));
    EXPECT_EQ(get_buffer_data_dpic(type, id, index), 0);
  }
  EXPECT_EQ(get_buffer_data_dpic(type, id, 0), 0xff);
}

// A message larger than one block crosses in blocks, mixed freely with the
// byte-wise calls on the same buffer; the last block is short.
TEST(BufferExports, BlocksAndBytesMixOnOneBuffer) {
  const int type = 105;
  const unsigned int id = allocate_buffer_dpic(type, 0);
  std::vector<unsigned char> sent(2 * TAVRIK_BLOCK_BYTES + 3);
  // The i / 256 term shifts the pattern every 256 bytes so it does not simply repeat, and
  // misplaced data would differ from what was sent.
  for (std::size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<unsigned char>(i * 7 + i / 256);
  // Pushes one full block, one byte, two bytes and one full block, 2 * TAVRIK_BLOCK_BYTES + 3 in
  // all, so the later block pushes start off a block boundary.
  ASSERT_EQ(push_buffer_block_dpic(type, id, sent.data(), TAVRIK_BLOCK_BYTES), 0);
  ASSERT_EQ(push_buffer_data_dpic(type, id, sent[TAVRIK_BLOCK_BYTES]), 0);
  ASSERT_EQ(push_buffer_block_dpic(type, id, sent.data() + TAVRIK_BLOCK_BYTES + 1, 2), 0);
  ASSERT_EQ(push_buffer_block_dpic(type, id, sent.data() + TAVRIK_BLOCK_BYTES + 3,
                                   TAVRIK_BLOCK_BYTES),
            0);
  ASSERT_EQ(get_buffer_size_dpic(type, id), sent.size());

  std::vector<unsigned char> block(TAVRIK_BLOCK_BYTES, 0xee);
  std::vector<unsigned char> got;
  // Each call copies up to one block from the given offset, here the count read so far, and
  // returns how many bytes it copied, with 0 at the end. With these sizes that is two full blocks
  // and then 3 bytes.
  for (unsigned int n; (n = get_buffer_block_dpic(type, id, got.size(), block.data())) != 0;) {
    ASSERT_LE(n, TAVRIK_BLOCK_BYTES);
    got.insert(got.end(), block.begin(), block.begin() + n);
  }
  EXPECT_EQ(got, sent);
  EXPECT_EQ(get_buffer_data_dpic(type, id, 5), sent[5]);
  release_buffer_dpic(type, id);
}

// Nothing is written or created for what a block call cannot do.
TEST(BufferExports, BlockCallsRefuseWhatTheyCannotDo) {
  const int type = 106;
  const unsigned int id = allocate_buffer_dpic(type, 0);
  std::vector<unsigned char> bytes(TAVRIK_BLOCK_BYTES + 1, 1);
  // One byte over the block size and a null source are each refused with 1 and write nothing, so
  // the size stays 0. A zero-length push succeeds.
  EXPECT_EQ(push_buffer_block_dpic(type, id, bytes.data(), TAVRIK_BLOCK_BYTES + 1), 1);
  EXPECT_EQ(push_buffer_block_dpic(type, id, nullptr, 1), 1);
  EXPECT_EQ(get_buffer_size_dpic(type, id), 0u);
  EXPECT_EQ(push_buffer_block_dpic(type, id, bytes.data(), 0), 0);

  ASSERT_EQ(push_buffer_block_dpic(type, id, bytes.data(), 2), 0);
  unsigned char block[TAVRIK_BLOCK_BYTES] = {};
  // Reading at the offset equal to the size, past it, into a null destination or from an unknown
  // id all return 0 bytes. Unlike get_buffer_size_dpic, the unknown-id read does not create the
  // buffer.
  EXPECT_EQ(get_buffer_block_dpic(type, id, 2, block), 0u);
  EXPECT_EQ(get_buffer_block_dpic(type, id, 0xffffffffu, block), 0u);
  EXPECT_EQ(get_buffer_block_dpic(type, id, 0, nullptr), 0u);
  EXPECT_EQ(get_buffer_block_dpic(type, 4711, 0, block), 0u);
  EXPECT_EQ(is_buffer_exist_dpic(type, 4711), 0);
  release_buffer_dpic(type, id);
}

// Packed bytes go in and come out eight to a word, least significant first,
// any count of them, and mix with byte-wise calls.
TEST(BufferExports, PackedBytesAreLittleEndianInTheirWords) {
  const int type = 107;
  const unsigned int id = allocate_buffer_dpic(type, 0);
  // The low three bytes of word 1 are 0x0b, 0x0c and 0x0d and its five high bytes are 0xff. With a
  // count of 11 only 8 + 3 bytes are taken, so the 0xff bytes never enter the buffer, which then
  // holds 1 + 11 = 12 bytes.
  const std::vector<std::uint64_t> words = {0x0807060504030201ull, 0xffffffffff0d0c0bull};
  ASSERT_EQ(push_buffer_data_dpic(type, id, 0xaa), 0);
  ASSERT_EQ(push_buffer_packed_dpic(type, id, words.data(), 11), 0);
  ASSERT_EQ(get_buffer_size_dpic(type, id), 12u);
  for (unsigned int b = 0; b < 8; ++b) EXPECT_EQ(get_buffer_data_dpic(type, id, 1 + b), b + 1);
  EXPECT_EQ(get_buffer_data_dpic(type, id, 9), 0x0b);
  EXPECT_EQ(get_buffer_data_dpic(type, id, 11), 0x0d);

  std::vector<std::uint64_t> got(TAVRIK_PACKED_WORDS, 0xeeee);
  // Reading from offset 1 skips the 0xaa byte, so the bytes line up with the pushed words again
  // and 11 of them come back.
  ASSERT_EQ(get_buffer_packed_dpic(type, id, 1, got.data()), 11u);
  EXPECT_EQ(got[0], words[0]);
  EXPECT_EQ(got[1], 0x0d0c0bull) << "the rest of the last word is zero";
  EXPECT_EQ(got[2], 0xeeeeull) << "words after the last are left alone";
  // From offset 0 every byte moves up one place: 0xaa lands in the lowest byte of word 0, and byte
  // 0x08 moves into word 1.
  ASSERT_EQ(get_buffer_packed_dpic(type, id, 0, got.data()), 12u);
  EXPECT_EQ(got[0], 0x07060504030201aaull);
  release_buffer_dpic(type, id);
}

TEST(BufferExports, PackedCallsCrossManyBlocksAndRefuseWhatTheyCannotDo) {
  const int type = 108;
  const unsigned int id = allocate_buffer_dpic(type, 0);
  // 2 * TAVRIK_PACKED_BYTES + 5 bytes make two full packed transfers and a short third one.
  std::vector<unsigned char> sent(2 * TAVRIK_PACKED_BYTES + 5);
  for (std::size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<unsigned char>(i * 13 + i / 256);
  std::vector<std::uint64_t> block(TAVRIK_PACKED_WORDS + 1);
  for (std::size_t at = 0; at < sent.size(); at += TAVRIK_PACKED_BYTES) {
    const auto n = static_cast<unsigned int>(std::min<std::size_t>(TAVRIK_PACKED_BYTES, sent.size() - at));
    // The block is cleared before each chunk because bytes are ORed in. Byte i goes to word i / 8
    // at bit 8 * (i % 8), so byte 10 lands in word 1 at bits 16 to 23.
    std::fill(block.begin(), block.end(), 0);
    for (unsigned int i = 0; i < n; ++i) block[i / 8] |= std::uint64_t{sent[at + i]} << (8 * (i % 8));
    ASSERT_EQ(push_buffer_packed_dpic(type, id, block.data(), n), 0);
  }
  std::vector<unsigned char> got;
  // Reads packed chunks from offset got.size() until 0 comes back, and unpacks them with the same
  // layout.
  for (unsigned int n; (n = get_buffer_packed_dpic(type, id, got.size(), block.data())) != 0;) {
    ASSERT_LE(n, TAVRIK_PACKED_BYTES);
    for (unsigned int i = 0; i < n; ++i) got.push_back(static_cast<unsigned char>(block[i / 8] >> (8 * (i % 8))));
  }
  EXPECT_EQ(got, sent);

  const unsigned int size = get_buffer_size_dpic(type, id);
  // As with blocks, an oversize count or a null source returns 1 and leaves the size unchanged,
  // and a zero count succeeds. Reads at the end, into null or from unknown id 4712 return 0 and
  // create nothing.
  EXPECT_EQ(push_buffer_packed_dpic(type, id, block.data(), TAVRIK_PACKED_BYTES + 1), 1);
  EXPECT_EQ(push_buffer_packed_dpic(type, id, nullptr, 1), 1);
  EXPECT_EQ(get_buffer_size_dpic(type, id), size);
  EXPECT_EQ(push_buffer_packed_dpic(type, id, block.data(), 0), 0);
  EXPECT_EQ(get_buffer_packed_dpic(type, id, size, block.data()), 0u);
  EXPECT_EQ(get_buffer_packed_dpic(type, id, 0, nullptr), 0u);
  EXPECT_EQ(get_buffer_packed_dpic(type, 4712, 0, block.data()), 0u);
  EXPECT_EQ(is_buffer_exist_dpic(type, 4712), 0);
  release_buffer_dpic(type, id);
}

TEST(CodingHelpers, VarintDecodingStep) {
  struct row {
    std::uint64_t value;
    unsigned char group;
    std::uint64_t acc;
    std::uint64_t expected;
  };
  // The rows fit acc | (value with bit 7 cleared) << (7 * group mod 64). In row two, 0x01 << 7 is
  // 0x80, and ORing in 0x16 gives 0x96. In the last row, 0x7F << 14 is 0x1FC000, plus the kept
  // 0x1. The fourth argument is 0xdead in every row.
  const row rows[] = {
      {0x96, 0, 0, 0x16},
      {0x01, 1, 0x16, 0x96},    // 0x96 0x01 decodes to 150
      {0x1FF, 0, 0, 0x17F},     // only bit 7 is cleared
      {0x01, 10, 0, 1u << 6},   // shift is 70 mod 64
      {0x01, 9, 0, 1ull << 63},
      {0x00, 3, 0xF0F0, 0xF0F0},  // the accumulator is kept
      {0x7F, 2, 0x1, 0x1FC001},
  };
  for (const row& r : rows) {
    SCOPED_TRACE("value " + std::to_string(r.value) + " group " + std::to_string(r.group));
    EXPECT_EQ(ysATEbXuFf8XxS9jY6ydkbppjywU46WZ(r.value, r.group, r.acc, 0xdead), r.expected);
  }
}

// Feeding a varint's bytes in order, as the testbench does, rebuilds it.
TEST(CodingHelpers, VarintDecodingRebuildsEncodedValues) {
  const std::uint64_t values[] = {0, 1, 127, 128, 150, 300, 0xFFFFFFFFull, 1ull << 63,
                                  0xFFFFFFFFFFFFFFFFull};
  for (std::uint64_t value : values) {
    SCOPED_TRACE("value " + std::to_string(value));
    std::vector<unsigned char> encoded;
    std::uint64_t rest = value;
    do {
      // Each byte carries the low 7 bits and sets bit 7 while more follows, which per the encoding
      // rows below means the rest exceeds 127. For example, 300 gives 0xAC 0x02, and do-while
      // makes 0 a single byte.
      const bool more = rk8mXMB6huoYEs7SpsHq2P09NcDwIIm89(rest, 1, 0) == 1;
      encoded.push_back(static_cast<unsigned char>((rest & 0x7F) | (more ? 0x80 : 0)));
      rest >>= 7;
    } while (rest != 0);

    std::uint64_t acc = 0;
    unsigned char group = 0;
    for (unsigned char byte : encoded) {
      acc = ysATEbXuFf8XxS9jY6ydkbppjywU46WZ(byte, group, acc, 0);
      // A limit of 10 covers the longest 64-bit varint, the ten bytes of the all-ones value, so
      // only the final byte's clear bit 7 ends the loop.
      const int goes_on = bpSFjAD7A0oa568HJBVxWHW2oW8j3Aoa(byte, group, 10, 1);
      ++group;
      EXPECT_EQ(goes_on, group < encoded.size() ? 1 : 0) << "byte " << int(group - 1);
    }
    EXPECT_EQ(acc, value);
  }
}

TEST(CodingHelpers, VarintDecodingContinues) {
  struct row {
    unsigned char byte, count, limit, flag;
    int expected;
  };
  // A result of 1 needs bit 7 of the byte set, a count below the limit and a nonzero flag, and the
  // rows break each condition in turn. Because the limit 200 is held unsigned, a count of 1 is
  // below it. A flag of 0x80 counts as set.
  const row rows[] = {
      {0x96, 0, 10, 1, 1},
      {0x01, 0, 10, 1, 0},   // bit 7 clear
      {0x96, 10, 10, 1, 0},  // count reached the limit
      {0x96, 0, 10, 0, 0},   // flag off
      {0x80, 11, 10, 1, 0},
      {0x80, 1, 200, 1, 1},  // compared unsigned
      {0xFF, 0, 1, 0x80, 1},
  };
  for (const row& r : rows) {
    SCOPED_TRACE("byte " + std::to_string(r.byte) + " count " + std::to_string(r.count) +
                 " limit " + std::to_string(r.limit) + " flag " + std::to_string(r.flag));
    EXPECT_EQ(bpSFjAD7A0oa568HJBVxWHW2oW8j3Aoa(r.byte, r.count, r.limit, r.flag), r.expected);
  }
}

TEST(CodingHelpers, VarintEncodingContinues) {
  struct row {
    std::uint64_t value;
    unsigned char flag;
    int expected;
  };
  // The result is 1 only when the value exceeds 127 and the flag is nonzero. The all-ones value
  // must compare as a large unsigned number.
  const row rows[] = {
      {128, 1, 1},
      {127, 1, 0},
      {128, 0, 0},
      {0, 1, 0},
      {0xFFFFFFFFFFFFFFFFull, 1, 1},  // compared unsigned
      {200, 0xFF, 1},
  };
  for (const row& r : rows) {
    SCOPED_TRACE("value " + std::to_string(r.value) + " flag " + std::to_string(r.flag));
    EXPECT_EQ(rk8mXMB6huoYEs7SpsHq2P09NcDwIIm89(r.value, r.flag, 0xdead), r.expected);
  }
}

TEST(CodingHelpers, Tag) {
  struct row {
    int field, wire_type, expected;
  };
  // The rows fit field << 3 | wire_type, so 201 * 8 + 2 = 1610. For the largest field number the
  // result 0xFFFFFFFD does not fit a positive int and is compared as that bit pattern. The
  // argument 77 shows in no result.
  const row rows[] = {
      {1, 0, 8},
      {201, 2, 1610},
      {15, 5, 125},
      {0x1FFFFFFF, 5, static_cast<int>(0xFFFFFFFDu)},  // largest field number
  };
  for (const row& r : rows) {
    SCOPED_TRACE("field " + std::to_string(r.field) + " wire " + std::to_string(r.wire_type));
    EXPECT_EQ(q4k9cdbvBlnB0(r.field, r.wire_type, 77), r.expected);
  }
}

TEST(CodingHelpers, HashIsIdentity) {
  // Every value, the top bit and all-ones included, must come back unchanged.
  for (std::uint64_t value : {0ull, 1ull, 0x0123456789ABCDEFull, 1ull << 63, 0xFFFFFFFFFFFFFFFFull}) {
    SCOPED_TRACE("value " + std::to_string(value));
    EXPECT_EQ(get_hash_dpic(value), value);
  }
}

TEST(CodingHelpers, NanosecondsFollowTheSystemClock) {
  auto now_ns = [] {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  };
  // A millisecond of slack allows for a different but equivalent clock read.
  constexpr std::int64_t slack = 1000000;
  // The reported time must fall between two reads of the system clock taken around the call,
  // widened by the slack on each side.
  const std::int64_t before = now_ns();
  const std::int64_t reported = get_nanoseconds();
  const std::int64_t after = now_ns();
  EXPECT_GE(reported, before - slack);
  EXPECT_LE(reported, after + slack);
}

// The exact set of function symbols the library may export. The test below checks for equality, so
// adding or removing an export needs the same change here.
std::set<std::string> exported_names() {
  return {"allocate_buffer_dpic",
          "push_buffer_data_dpic",
          "get_buffer_size_dpic",
          "get_buffer_data_dpic",
          "release_buffer_dpic",
          "is_buffer_exist_dpic",
          "push_buffer_block_dpic",
          "get_buffer_block_dpic",
          "push_buffer_packed_dpic",
          "get_buffer_packed_dpic",
          "get_hash_dpic",
          "get_nanoseconds",
          "ysATEbXuFf8XxS9jY6ydkbppjywU46WZ",
          "bpSFjAD7A0oa568HJBVxWHW2oW8j3Aoa",
          "rk8mXMB6huoYEs7SpsHq2P09NcDwIIm89",
          "q4k9cdbvBlnB0",
          "initialize_python_env_dpic",
          "start_python_simulation_dpic",
          "py_request_dpic",
          "is_python_interpreter_running_dpic",
          "is_python_simulation_completed_dpic",
          "wait_for_python_simulation_termination_dpic",
          "stop_python_simulation_dpic",
          "set_serve_mode_dpic",
          "get_serve_mode_dpic",
          "get_start_error_dpic",
          "bind_sv_scope_dpic",

          "tavrik_typed_shape_dpic",
          "tavrik_typed_call_dpic",
          "tavrik_typed_error_dpic",

          "tavrik_field_begin_dpic",
          "tavrik_field_path_dpic",
          "tavrik_field_status_dpic",
          "tavrik_field_child_dpic",
          "tavrik_field_scalar_dpic",
          "tavrik_field_string_dpic",
          "tavrik_field_ref_dpic",
          "tavrik_field_raw_dpic",
          "tavrik_field_int64s_dpic",
          "tavrik_field_open_dpic",
          "tavrik_field_close_dpic",
          "tavrik_field_call_dpic",
          "tavrik_field_call_scalars_dpic",
          "tavrik_field_answer_dpic",
          "tavrik_field_answer_args_dpic",
          "tavrik_field_answer_text_dpic",
          "tavrik_field_answer_value_dpic",
          "tavrik_field_answer_bytes_dpic",
          "tavrik_field_error_dpic"};
}

// Symbols the linker defines in every shared object.
bool is_linker_symbol(const std::string& name) {
  static const std::set<std::string> linker = {"_init", "_fini", "_edata", "_end", "__bss_start"};
  return linker.count(name) != 0;
}

// The library lives in the simulator's process: any other symbol of ours
// could bind to, or override, one of the simulator's.
TEST(LibrarySymbols, ExportsAreTheOnlyVisibleSymbols) {
  // nm -D --defined-only lists the library's defined dynamic symbols. Its stderr is merged into
  // the output so an error shows in the failure message.
  const std::string command = std::string(TAVRIK_NM) + " -D --defined-only '" +
                              TAVRIK_LIBRARY_FILE + "' 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr) << command;
  std::string output;
  char chunk[4096];
  for (size_t n; (n = fread(chunk, 1, sizeof chunk, pipe)) > 0;) output.append(chunk, n);
  ASSERT_EQ(pclose(pipe), 0) << command << "\n" << output;

  std::set<std::string> functions;
  std::string others;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string address, kind, name;
    // Lines that lack an address, a kind and a name are skipped.
    if (!(fields >> address >> kind >> name)) continue;
    // Versioned names are compared without the part from '@' on, both here and against the linker
    // names.
    const std::string symbol = name.substr(0, name.find('@'));
    if (is_linker_symbol(symbol)) continue;
    // Only kind T, a defined function in the text section, counts as an export. Any other kind is
    // collected and must be absent.
    if (kind == "T") {
      functions.insert(symbol);
    } else {
      others += kind + " " + name + "\n";
    }
  }
  EXPECT_EQ(functions, exported_names()) << output;
  EXPECT_EQ(others, "") << "only the exported functions may be visible";
}

}  // namespace
