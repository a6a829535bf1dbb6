#include "vavedov/nonprose.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "text/unicode.h"
#include "vavedov/char_class.h"

namespace vavedov {

namespace {

// Per ASCII character, four 16-bit counters in one word: not whitespace, code symbol, letter,
// blank. Adding the words of a stretch of text adds the four counts at once.
constexpr std::array<uint64_t, 128> kCounts = [] {
  std::array<uint64_t, 128> t{};
  for (size_t c = 0; c < 128; ++c) {
    const uint8_t cls = kAsciiClass[c];
    t[c] = uint64_t{!(cls & kSpace)} | uint64_t{(cls & kCodeSymbol) != 0} << 16 | uint64_t{(cls & kLetter) != 0} << 32 |
           uint64_t{(cls & kBlank) != 0} << 48;
  }
  return t;
}();

}  // namespace

bool is_nonprose(std::u32string_view input) {
  const std::u32string_view t = text::strip(input);
  if (t.empty()) return true;
  // Shell-like doubled characters, "--", "&&" or "||": one sweep the compiler turns into vector code.
  unsigned doubled = 0;
  for (size_t k = 1; k < t.size(); ++k) {
    const char32_t c = t[k];
    doubled |= static_cast<unsigned>(c == t[k - 1]) & ((c == U'-') | (c == U'&') | (c == U'|'));
  }
  if (doubled) return true;
  size_t non_space = 0, symbols = 0, letters = 0, blanks = 0;
  for (size_t k = 0; k < t.size();) {
    // Count in chunks short enough that no 16-bit counter overflows.
    uint64_t counts = 0;
    const size_t end = std::min(t.size(), k + 0xFFFF);
    for (; k < end; ++k) {
      const char32_t c = t[k];
      if (c < 128) {
        counts += kCounts[c];
      } else {
        letters += text::is_alpha(c);
        non_space += !text::is_space(c);
      }
    }
    non_space += counts & 0xFFFF;
    symbols += counts >> 16 & 0xFFFF;
    letters += counts >> 32 & 0xFFFF;
    blanks += counts >> 48;
  }
  if (!letters || !blanks) return true;
  return static_cast<double>(symbols) / static_cast<double>(non_space) >= 0.1;
}

}  // namespace vavedov
