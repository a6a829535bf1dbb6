// Path text operations that never touch the file system, with the host's POSIX rules
// (posixpath.join, split, normpath, abspath).
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace vemora::access::lexical {

inline bool is_absolute(std::u32string_view p) {
  return !p.empty() && p.front() == U'/';
}

// join(a, b) in place: b replaces a when absolute, else one "/" goes between them unless a is
// empty or already ends with one.
void append(std::u32string& a, std::u32string_view b);

// Length of split()'s head: up to the last "/", without trailing slashes unless it is nothing
// but slashes. The same for text and for the bytes the system takes, since "/" encodes as itself
// and no other character produces that byte.
template <class Char>
std::size_t head_length(std::basic_string_view<Char> p) {
  const std::size_t cut = p.rfind(Char('/')) + 1;  // 0 when there is no slash
  const std::size_t last = p.substr(0, cut).find_last_not_of(Char('/'));
  return last == std::basic_string_view<Char>::npos ? cut : last + 1;
}

// (head, tail) around the last "/"; the head loses its trailing slashes unless it is all slashes.
std::pair<std::u32string_view, std::u32string_view> split(std::u32string_view p);

// "." and empty components dropped, ".." taking back the component before it; exactly two
// leading slashes survive as two, as the host keeps them.
std::u32string normpath(std::u32string_view p);

}  // namespace vemora::access::lexical
