// A failed system call, carried out of the core so the binding can raise the host's OSError.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>

namespace vemora::access {

struct OsError : std::runtime_error {
  OsError(int error_number, std::optional<std::u32string> filename = std::nullopt,
          std::optional<std::u32string> filename2 = std::nullopt);

  int error_number;
  // The paths the host would name in its report, as text.
  std::optional<std::u32string> filename;
  std::optional<std::u32string> filename2;
};

// A failure of the process or the system (out of descriptors, memory or buffers, an I/O error,
// an interruption) rather than of the file asked for: it passes, and says nothing about what
// the file holds.
bool is_system_failure(int error_number);

}  // namespace vemora::access
