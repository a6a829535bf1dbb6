// What the access command line asks for: the summary of a data directory, or one path checked.
#pragma once

#include <string>
#include <vector>

namespace commands {

struct AccessRequest {
  bool check = false;
  std::u32string data_dir = U".";
  std::u32string path;  // the path to check
};

// Positional only: a form word ("check", compared exactly; anything else means the summary),
// the data directory, the path. A lone argument is the form word, never the directory; more
// than three are ignored. Throws std::out_of_range for "check" without a path.
AccessRequest parse_access_args(const std::vector<std::u32string>& args);

}  // namespace commands
