#include "access/os_error.h"

#include <cstring>
#include <utility>

namespace vemora::access {

OsError::OsError(int number, std::optional<std::u32string> name, std::optional<std::u32string> name2)
    : std::runtime_error(std::strerror(number)),
      error_number(number),
      filename(std::move(name)),
      filename2(std::move(name2)) {}

}  // namespace vemora::access
