#include "vavedov/nonprose.h"

#include "text/unicode.h"
#include "vavedov/char_class.h"

namespace vavedov {

bool is_nonprose(std::u32string_view input) {
  const std::u32string_view t = text::strip(input);
  if (t.empty()) return true;
  bool letter = false, blank = false;
  size_t non_space = 0, symbols = 0;
  for (size_t k = 0; k < t.size(); ++k) {
    const char32_t c = t[k];
    if (c < 128) {
      const uint8_t cls = kAsciiClass[c];
      letter = letter || (cls & kLetter);
      blank = blank || (cls & kBlank);
      non_space += !(cls & kSpace);
      symbols += (cls & kCodeSymbol) != 0;
      if ((c == U'-' || c == U'&' || c == U'|') && k + 1 < t.size() && t[k + 1] == c) return true;
    } else {
      letter = letter || text::is_alpha(c);
      non_space += !text::is_space(c);
    }
  }
  if (!letter || !blank) return true;
  return static_cast<double>(symbols) / static_cast<double>(non_space) >= 0.1;
}

}  // namespace vavedov
