/*
 * Builds and recognises masked-text placeholders: the index written in decimal between the open
 * and close markers, a regex pattern that matches any of them, and a scanner that tells where one
 * ends.
 */
#include "text/placeholder.h"

#include "text/unicode.h"

namespace text {

std::u32string placeholder(size_t index) {
  std::u32string digits;
  // The do-while writes at least one digit, so index 0 gives "0".
  do {
    digits.insert(digits.begin(), static_cast<char32_t>(U'0' + index % 10));
    index /= 10;
  } while (index);
  return std::u32string(kPlaceholderOpen) + digits + std::u32string(kPlaceholderClose);
}

std::u32string placeholder_pattern(bool capture) {
  return std::u32string(kPlaceholderOpen) + (capture ? U"(\\d+)" : U"\\d+") + std::u32string(kPlaceholderClose);
}

size_t placeholder_end(std::u32string_view s, size_t pos) {
  if (s.substr(pos, kPlaceholderOpen.size()) != kPlaceholderOpen) return pos;
  size_t i = pos + kPlaceholderOpen.size();
  const size_t digits = i;
  while (i < s.size() && is_decimal(s[i])) ++i;
  // Without at least one digit and the closing marker right after, pos comes back unchanged.
  if (i == digits || s.substr(i, kPlaceholderClose.size()) != kPlaceholderClose) return pos;
  return i + kPlaceholderClose.size();
}

}  // namespace text
