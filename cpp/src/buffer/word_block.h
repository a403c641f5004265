// Bytes packed eight to a 64-bit word, the first byte in the least
// significant eight bits: the form in which messages and blocks of 64-bit
// integers cross the DPI boundary, fixed so that it does not depend on the
// host's byte order. On a little-endian host that is the words' own memory,
// copied whole.
#pragma once

#include <cstdint>
#include <cstring>

namespace word_block {

inline constexpr bool kHostIsLittleEndian = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;

// The first `count` bytes held in `words`.
inline void unpack(const std::uint64_t* words, unsigned int count, unsigned char* bytes) {
  if constexpr (kHostIsLittleEndian) {
    std::memcpy(bytes, words, count);
  } else {
    for (unsigned int i = 0; i < count; ++i) bytes[i] = static_cast<unsigned char>(words[i / 8] >> (8 * (i % 8)));
  }
}

// `count` bytes into (count + 7) / 8 words; the rest of the last word is 0.
inline void pack(const unsigned char* bytes, unsigned int count, std::uint64_t* words) {
  if (count % 8 != 0) words[count / 8] = 0;
  if constexpr (kHostIsLittleEndian) {
    std::memcpy(words, bytes, count);
  } else {
    for (unsigned int w = 0; 8 * w < count; ++w) {
      std::uint64_t word = 0;
      for (unsigned int b = 0; b < 8 && 8 * w + b < count; ++b) word |= std::uint64_t{bytes[8 * w + b]} << (8 * b);
      words[w] = word;
    }
  }
}

}  // namespace word_block
