/*
 * One forward pass rewrites line ends; a CR followed by LF consumes both, so "\r\r\n" becomes two
 * LFs.
 */
#include "text/newlines.h"

namespace text {

std::u32string universal_newlines(std::u32string_view s) {
  std::u32string out;
  out.reserve(s.size());
  for (size_t k = 0; k < s.size(); ++k) {
    if (s[k] != U'\r') {
      out.push_back(s[k]);
      continue;
    }
    out.push_back(U'\n');
    if (k + 1 < s.size() && s[k + 1] == U'\n') ++k;
  }
  return out;
}

}  // namespace text
