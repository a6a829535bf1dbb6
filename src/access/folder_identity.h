// A directory's identity, the same under every name it has: a bind mount, another letter case
// on a case-insensitive volume, any other alias.
#pragma once

#include <sys/types.h>

namespace vemora::access {

struct FolderIdentity {
  dev_t device;
  ino_t inode;

  bool operator==(const FolderIdentity&) const = default;
};

// What finding a canonical path saw of the folders on it, when that came at no extra walk: the
// identity of the path itself when it is a folder, else of the folder holding it.
struct FolderSighting {
  bool seen = false;
  bool of_path_itself = false;
  FolderIdentity identity{};
};

}  // namespace vemora::access
