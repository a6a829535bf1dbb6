// What the vavedov command line asks for; reading files and standard input is the caller's.
#pragma once

#include <string>
#include <vector>

namespace commands {

struct VavedovRequest {
  std::u32string level = U"balanced";
  bool stats = false;
  bool from_file = false;  // `source` names a file
  bool from_stdin = false;
  std::u32string source;  // the text itself, or the file name
};

// Level flags and "--stats" may stand anywhere; "--file NAME" only first. Throws
// std::out_of_range for "--file" without a name.
VavedovRequest parse_vavedov_args(std::vector<std::u32string> args);

}  // namespace commands
