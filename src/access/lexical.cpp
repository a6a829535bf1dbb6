/*
 * Implements POSIX join, split and normpath on text alone; normpath splits on slashes and rebuilds
 * the path from a stack of kept components.
 */
#include "access/lexical.h"

#include <vector>

namespace vemora::access::lexical {

void append(std::u32string& a, std::u32string_view b) {
  if (is_absolute(b)) {
    a.assign(b);
    return;
  }
  if (!a.empty() && a.back() != U'/') a.push_back(U'/');
  a.append(b);
}

std::pair<std::u32string_view, std::u32string_view> split(std::u32string_view p) {
  // With no slash, rfind's npos plus one wraps to 0, so the tail is all of p.
  return {p.substr(0, head_length(p)), p.substr(p.rfind(U'/') + 1)};
}

std::u32string normpath(std::u32string_view p) {
  if (p.empty()) return U".";
  std::size_t leading = 0;
  while (leading < p.size() && p[leading] == U'/') ++leading;
  // One leading slash, or three or more, becomes one; exactly two stay two, so "///a" gives "/a"
  // and "//a" stays "//a".
  const std::size_t initial_slashes = leading == 2 ? 2 : (leading ? 1 : 0);

  std::vector<std::u32string_view> parts;
  std::size_t start = 0;
  while (start <= p.size()) {
    std::size_t end = p.find(U'/', start);
    if (end == std::u32string_view::npos) end = p.size();
    const std::u32string_view part = p.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == U".") continue;
    // "a/../.." gives ".."; in an absolute path a ".." at the root is dropped, so "/../a" gives
    // "/a".
    const bool keep = part != U".." || (!initial_slashes && parts.empty()) || (!parts.empty() && parts.back() == U"..");
    if (keep) {
      parts.push_back(part);
    } else if (!parts.empty()) {
      parts.pop_back();
    }
  }

  std::u32string out(initial_slashes, U'/');
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out.push_back(U'/');
    out.append(parts[i]);
  }
  return out.empty() ? U"." : out;
}

}  // namespace vemora::access::lexical
