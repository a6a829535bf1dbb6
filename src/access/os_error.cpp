/*
 * Builds OsError with strerror's text as its message, and sorts error numbers into failures of the
 * process or system and facts about the file.
 */
#include "access/os_error.h"

#include <cerrno>
#include <cstring>
#include <utility>

namespace vemora::access {

OsError::OsError(int number, std::optional<std::u32string> name, std::optional<std::u32string> name2)
    : std::runtime_error(std::strerror(number)),
      error_number(number),
      filename(std::move(name)),
      filename2(std::move(name2)) {}

bool is_system_failure(int error_number) {
  switch (error_number) {
    case EMFILE:
    case ENFILE:
    case ENOMEM:
    case EIO:
    case EINTR:
    case EAGAIN:
    case ENOBUFS:
      return true;
    // Any other number, such as ENOENT or EACCES, counts as a fact about the file.
    default:
      return false;
  }
}

}  // namespace vemora::access
