/*
 * Converts path text to and from the bytes the system takes, and builds absolute paths. Text that
 * is all ASCII is copied byte for byte; anything else goes through UTF-8 with surrogate escapes. A
 * failure to encode is located and reported before any NUL is. absolute_path joins a relative path
 * to getcwd's directory and normalises the result lexically.
 */
#include "access/os_path.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <vector>

#include "access/lexical.h"
#include "access/os_error.h"
#include "text/utf8.h"

namespace vemora::access {

BadPath::BadPath(Reason why, std::u32string path, std::size_t first, std::size_t last)
    : std::invalid_argument(why == Reason::EmbeddedNul ? "embedded null byte" : "surrogates not allowed"),
      reason(why),
      text(std::move(path)),
      start(first),
      end(last) {}

namespace {

bool is_surrogate(char32_t c) {
  return c >= 0xD800 && c <= 0xDFFF;
}
bool escapes_a_byte(char32_t c) {
  return c >= 0xDC80 && c <= 0xDCFF;
}

[[noreturn]] void throw_unencodable(std::u32string_view path) {
  std::size_t start = 0;
  while (start < path.size() && (!is_surrogate(path[start]) || escapes_a_byte(path[start]))) ++start;
  std::size_t end = start;
  while (end < path.size() && is_surrogate(path[end])) ++end;
  throw BadPath(BadPath::Reason::Unencodable, std::u32string(path), start, end);
}

}  // namespace

std::string to_os_path(std::u32string_view path) {
  bool plain = true;
  bool nul = false;
  for (char32_t c : path) {
    plain = plain && c < 0x80;
    nul = nul || c == 0;
  }
  std::string bytes;
  if (plain) {
    bytes.assign(path.begin(), path.end());
  } else {
    std::optional<std::string> encoded = text::encode_utf8_surrogateescape(path);
    if (!encoded) throw_unencodable(path);
    bytes = std::move(*encoded);
  }
  // The host encodes first, so an unencodable path reports that even when it also holds a NUL.
  if (nul) throw BadPath(BadPath::Reason::EmbeddedNul, std::u32string(path));
  return bytes;
}

std::u32string from_os_path(std::string_view bytes) {
  return text::decode_utf8_surrogateescape(bytes);
}

std::u32string current_directory() {
  std::vector<char> buffer(PATH_MAX);
  while (getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) throw OsError(errno);
    // ERANGE means the buffer was too small; doubling it from PATH_MAX retries until the directory
    // fits.
    buffer.resize(buffer.size() * 2);
  }
  return from_os_path(buffer.data());
}

std::u32string absolute_path(std::u32string_view p) {
  if (lexical::is_absolute(p)) return lexical::normpath(p);
  std::u32string joined = current_directory();
  lexical::append(joined, p);
  return lexical::normpath(joined);
}

std::u32string lexical_absolute(std::u32string_view p) {
  std::u32string out = absolute_path(p);
  // normpath keeps exactly two leading slashes; dropping one turns "//a" into "/a".
  if (out.starts_with(U"//")) out.erase(0, 1);
  return out;
}

}  // namespace vemora::access
