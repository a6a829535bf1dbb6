/*
 * Reads a file's modification time with stat, following links, and formats that time as the
 * configuration signature.
 */
#include "access/file_time.h"

#include <sys/stat.h>

#include <cerrno>

#include "access/os_path.h"
#include "text/float_format.h"

namespace vemora::access {

FileTime modification_time(const std::string& os_path) {
  struct stat st;
  if (stat(os_path.c_str(), &st) != 0) return {std::nullopt, errno};
  return {seconds(st.st_mtim)};
}

std::string signature(std::u32string_view config_path) {
  const std::optional<double> mtime = modification_time(to_os_path(config_path)).mtime;
  // A failed stat gives "0", which stays distinct from the epoch because float_repr writes the
  // epoch as "0.0".
  return mtime ? text::float_repr(*mtime) : "0";
}

}  // namespace vemora::access
