#include "access/file_time.h"

#include <sys/stat.h>

#include "access/os_path.h"
#include "text/float_format.h"

namespace vemora::access {

std::optional<double> modification_time(const std::string& os_path) {
  struct stat st;
  if (stat(os_path.c_str(), &st) != 0) return std::nullopt;
  return seconds(st.st_mtim);
}

std::string signature(std::u32string_view config_path) {
  const std::optional<double> mtime = modification_time(to_os_path(config_path));
  return mtime ? text::float_repr(*mtime) : "0";
}

}  // namespace vemora::access
