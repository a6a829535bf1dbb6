// Path text <-> the bytes the operating system takes. File names are bytes here; text holds
// undecodable bytes as lone surrogates (the host's "surrogateescape" file-name convention).
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace vemora::access {

// A path text the operating system cannot be given at all.
struct BadPath : std::invalid_argument {
  enum class Reason { EmbeddedNul, Unencodable };
  BadPath(Reason reason, std::u32string text, std::size_t start = 0, std::size_t end = 0);

  Reason reason;
  std::u32string text;
  // Unencodable: the first surrogate that stands for no byte, and the end of its run of
  // surrogates, which is the span the host reports.
  std::size_t start;
  std::size_t end;
};

// Throws BadPath for a surrogate that stands for no byte or, after that, for a NUL.
std::string to_os_path(std::u32string_view path);

std::u32string from_os_path(std::string_view bytes);

// The working directory as text; OsError when it is gone.
std::u32string current_directory();

// The host's abspath: a relative path joined to the working directory, then normalised.
std::u32string absolute_path(std::u32string_view p);

// The same with every run of separators collapsed, a leading "//" included.
std::u32string lexical_absolute(std::u32string_view p);

}  // namespace vemora::access
