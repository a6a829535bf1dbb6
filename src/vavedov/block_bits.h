// Bit masks of character classes over blocks of 64 characters, for passes that only need to stop
// at a few kinds of position: the masks are computed without branches (the compiler turns the
// loops into vector code), and a pass then jumps from set bit to set bit.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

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

// Bit i set when pred(p[i]), for a class of ASCII characters only.
template <typename AsciiPred>
uint64_t block_bits(const char32_t* p, size_t n, AsciiPred pred) {
  return block_bits(p, n, pred, [](char32_t) { return false; });
}

// The host's whitespace.
inline uint64_t space_bits(const char32_t* p, size_t n) {
  return block_bits(
      p, n, [](char32_t c) { return static_cast<uint8_t>((c == U' ') | (c - 9 < 5) | (c - 0x1c < 4)); },
      text::is_space);
}

// Calls visit(k) for every set bit k, ascending, of the masks that select(block, n, carry)
// returns for the blocks of `s`; select also returns the carry for the next block (bit 0: what
// that block needs to know about the character before it).
template <typename Select, typename Visit>
void for_each_position(std::u32string_view s, Select select, Visit visit) {
  uint64_t carry = 0;
  for (size_t base = 0; base < s.size(); base += kBlock) {
    const auto [wanted, next_carry] = select(s.data() + base, std::min(kBlock, s.size() - base), carry);
    for (uint64_t at = wanted; at; at &= at - 1) visit(base + static_cast<size_t>(std::countr_zero(at)));
    carry = next_carry;
  }
}

}  // namespace vavedov
