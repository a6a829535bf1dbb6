// Modification times as the host reports them, and the signature text built from one.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace vemora::access {

// Whole seconds plus nanoseconds times 1e-9, in the host's order of operations.
inline double seconds(const timespec& t) {
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The time of the file `os_path` (links followed), or the error number of the status call
// when it cannot be had.
struct FileTime {
  std::optional<double> mtime;
  int error = 0;
};
FileTime modification_time(const std::string& os_path);

// `sig`: "0" when the configuration file's time cannot be had, else the shortest text that
// reads back as that time ("1700000000.25", "0.0" at the epoch). Throws BadPath.
std::string signature(std::u32string_view config_path);

}  // namespace vemora::access
