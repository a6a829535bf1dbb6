// Bit masks of character classes over blocks of 64 characters, for passes that only need to stop
// at a few kinds of position: the masks are computed without branches (the compiler turns the
// loops into vector code), and a pass then jumps from set bit to set bit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "text/unicode.h"

namespace vavedov {

inline constexpr size_t kBlock = 64;

// Bit i set when ascii_pred(p[i]), for i < n <= 64; when a character is not ASCII, other_pred
// decides instead. ascii_pred must hold for no character beyond ASCII.
template <typename AsciiPred, typename OtherPred>
uint64_t block_bits(const char32_t* p, size_t n, AsciiPred ascii_pred, OtherPred other_pred) {
  uint8_t flags[kBlock] = {};
  char32_t high = 0;
  if (n == kBlock) {
    for (size_t i = 0; i < kBlock; ++i) flags[i] = ascii_pred(p[i]), high |= p[i];
  } else {
    for (size_t i = 0; i < n; ++i) flags[i] = ascii_pred(p[i]), high |= p[i];
  }
  uint64_t bits = 0;
  for (size_t j = 0; j < kBlock / 8; ++j) {  // eight 0/1 bytes gather into one byte of bits
    uint64_t eight;
    std::memcpy(&eight, flags + 8 * j, 8);
    bits |= (eight * 0x0102040810204080u >> 56) << (8 * j);
  }
  if (high >= 128)
    for (size_t i = 0; i < n; ++i)
      if (p[i] >= 128 && other_pred(p[i])) bits |= uint64_t{1} << i;
  return bits;
}

// The host's whitespace.
inline uint64_t space_bits(const char32_t* p, size_t n) {
  return block_bits(
      p, n, [](char32_t c) { return static_cast<uint8_t>((c == U' ') | (c - 9 < 5) | (c - 0x1c < 4)); },
      text::is_space);
}

}  // namespace vavedov
