#include "vavedov/nonprose.h"

#include "text/unicode.h"

namespace vavedov {

bool is_nonprose(std::u32string_view input) {
  const std::u32string_view t = text::strip(input);
  if (t.empty()) return true;
  bool letter = false, blank = false;
  size_t non_space = 0, symbols = 0;
  for (size_t k = 0; k < t.size(); ++k) {
    const char32_t c = t[k];
    letter = letter || text::is_alpha(c);
    blank = blank || c == U' ' || c == U'\t';
    if (k + 1 < t.size() && (c == U'-' || c == U'&' || c == U'|') && t[k + 1] == c) return true;
    if (!text::is_space(c)) {
      ++non_space;
      symbols += kCodeSyms.find(c) != std::u32string_view::npos;
    }
  }
  if (!letter || !blank) return true;
  return static_cast<double>(symbols) / static_cast<double>(non_space) >= 0.1;
}

}  // namespace vavedov
