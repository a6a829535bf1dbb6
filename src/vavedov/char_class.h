// One table lookup answers every question the compressor's passes ask about an ASCII character;
// other characters take the general Unicode tables.
#pragma once

#include <array>
#include <cstdint>

#include "text/unicode.h"
#include "vavedov/nonprose.h"

namespace vavedov {

enum AsciiClass : uint8_t {
  kSpace = 1,        // the host's whitespace within ASCII
  kBlank = 2,        // space or tab
  kMark = 4,         // , . ; : ! ?
  kJoinerMark = 8,   // , ; :
  kCodeSymbol = 16,  // counts towards the code-symbol share of the non-prose test
  kLetter = 32,      // A-Z a-z
};

inline constexpr std::array<uint8_t, 128> kAsciiClass = [] {
  std::array<uint8_t, 128> t{};
  for (char32_t c : {9, 10, 11, 12, 13, 0x1c, 0x1d, 0x1e, 0x1f, 32}) t[c] |= kSpace;
  t[' '] |= kBlank;
  t['\t'] |= kBlank;
  for (char c : {',', '.', ';', ':', '!', '?'}) t[c] |= kMark;
  for (char c : {',', ';', ':'}) t[c] |= kJoinerMark;
  for (char32_t c : kCodeSyms) t[c] |= kCodeSymbol;
  for (char c = 'a'; c <= 'z'; ++c) t[c] |= kLetter, t[c - 32] |= kLetter;
  return t;
}();

inline bool has_class(char32_t c, uint8_t cls) {
  return c < 128 && (kAsciiClass[c] & cls);
}
inline bool is_space(char32_t c) {
  return c < 128 ? (kAsciiClass[c] & kSpace) : text::is_space(c);
}

}  // namespace vavedov
