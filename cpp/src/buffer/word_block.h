// 64-bit words to buffer bytes and back, eight bytes per word, least
// significant first: the byte order of every integer block that crosses,
// fixed so that it does not depend on the host's.
#pragma once

#include <cstdint>

namespace word_block {

inline void to_bytes(const std::uint64_t* words, unsigned int count, unsigned char* bytes) {
  for (unsigned int w = 0; w < count; ++w) {
    for (unsigned int b = 0; b < 8; ++b) bytes[8 * w + b] = static_cast<unsigned char>(words[w] >> (8 * b));
  }
}

inline void from_bytes(const unsigned char* bytes, unsigned int count, std::uint64_t* words) {
  for (unsigned int w = 0; w < count; ++w) {
    std::uint64_t word = 0;
    for (unsigned int b = 0; b < 8; ++b) word |= std::uint64_t{bytes[8 * w + b]} << (8 * b);
    words[w] = word;
  }
}

}  // namespace word_block
