#include "vavedov/nonprose.h"

#include <array>

#include "text/unicode.h"

namespace vavedov {

namespace {

bool is_code_symbol(char32_t c) {
  static constexpr auto kTable = [] {
    std::array<bool, 128> t{};
    for (char32_t s : kCodeSyms) t[s] = true;
    return t;
  }();
  return c < 128 && kTable[c];
}

}  // namespace

bool is_nonprose(std::u32string_view input) {
  const uint8_t* flags = text::char_flag_table();
  const std::u32string_view t = text::strip(input);
  if (t.empty()) return true;
  bool letter = false, blank = false;
  size_t non_space = 0, symbols = 0;
  for (size_t k = 0; k < t.size(); ++k) {
    const char32_t c = t[k];
    const uint8_t f = c <= text::kMaxCodePoint ? flags[c] : 0;
    letter = letter || (f & text::kAlpha);
    blank = blank || c == U' ' || c == U'\t';
    if (k + 1 < t.size() && (c == U'-' || c == U'&' || c == U'|') && t[k + 1] == c) return true;
    if (!(f & text::kSpace)) {
      ++non_space;
      symbols += is_code_symbol(c);
    }
  }
  if (!letter || !blank) return true;
  return static_cast<double>(symbols) / static_cast<double>(non_space) >= 0.1;
}

}  // namespace vavedov
