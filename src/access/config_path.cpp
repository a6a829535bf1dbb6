/*
 * Joins a data directory with the configuration file name, so "/data" gives
 * "/data/vemora_access.json" and "" gives the bare name.
 */
#include "access/config.h"

namespace vemora::access {

std::u32string config_path(std::u32string_view data_dir) {
  std::u32string path(data_dir);
  if (!path.empty() && path.back() != U'/') path.push_back(U'/');
  path.append(kConfigName);
  return path;
}

}  // namespace vemora::access
