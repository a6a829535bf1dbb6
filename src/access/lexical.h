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

// (head, tail) around the last "/"; the head loses its trailing slashes unless it is all slashes.
std::pair<std::u32string_view, std::u32string_view> split(std::u32string_view p);

// "." and empty components dropped, ".." taking back the component before it; exactly two
// leading slashes survive as two, as the host keeps them.
std::u32string normpath(std::u32string_view p);

}  // namespace vemora::access::lexical
