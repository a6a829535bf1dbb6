// Substring search on code points at the speed of the C library's wide-character search.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cwchar>
#include <string_view>

namespace text {

// The first position at or after `from` holding `c`, npos when there is none.
inline size_t find_char(std::u32string_view s, char32_t c, size_t from = 0) {
  if (from >= s.size()) return std::u32string_view::npos;
  const char32_t* begin = s.data() + from;
  const char32_t* hit;
  if constexpr (sizeof(wchar_t) == sizeof(char32_t)) {
    hit = reinterpret_cast<const char32_t*>(
        std::wmemchr(reinterpret_cast<const wchar_t*>(begin), static_cast<wchar_t>(c), s.size() - from));
  } else {
    hit = std::find(begin, s.data() + s.size(), c);
    if (hit == s.data() + s.size()) hit = nullptr;
  }
  return hit ? static_cast<size_t>(hit - s.data()) : std::u32string_view::npos;
}

// The first position at or after `from` where `needle` (not empty) begins, npos when there is none.
inline size_t find(std::u32string_view s, std::u32string_view needle, size_t from = 0) {
  for (size_t at = find_char(s, needle[0], from); at != std::u32string_view::npos; at = find_char(s, needle[0], at + 1))
    if (s.substr(at, needle.size()) == needle) return at;
  return std::u32string_view::npos;
}

}  // namespace text
