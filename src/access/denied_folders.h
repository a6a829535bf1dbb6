// Deny by identity. A denied folder can be reached under names that a comparison of canonical
// paths never sees: a bind mount of it or of a folder above it, another letter case on a
// case-insensitive volume. Under every such name it is the same directory, by device and inode.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "access/folder_identity.h"

namespace vemora::access {

class DeniedFolders {
 public:
  // The folders of those deny roots that are existing directories now; null when none is.
  static std::shared_ptr<const DeniedFolders> of(const std::vector<std::u32string>& deny_roots);

  explicit DeniedFolders(std::vector<FolderIdentity> roots) : roots_(std::move(roots)) {}

  // Whether `path_nc` (canonical) or one of its existing ancestors, taken by name, is one of
  // the denied folders. A hard link to a single file elsewhere is a file, not a folder, and
  // stays unseen. When the look fails for a reason of the process or the system, or the
  // folders change under it, the answer is yes.
  //
  // What is found for a folder is remembered under its name together with its identity, so a
  // query costs a status call of the path and of its folder once that folder is known; a name
  // that has come to stand for another directory is looked at again.
  // `sighting`, when seen, spares the status calls that would find the first folder.
  bool covers(std::u32string_view path_nc, const FolderSighting& sighting = {}) const;

 private:
  struct Known {
    FolderIdentity identity;
    bool denied;
  };

  using Chain = std::vector<std::pair<std::string, FolderIdentity>>;

  bool is_root(const FolderIdentity& folder) const;
  std::optional<bool> recall(const std::string& folder, const FolderIdentity& identity) const;
  void remember(Chain& chain, bool denied) const;

  std::vector<FolderIdentity> roots_;
  mutable std::mutex mutex_;
  mutable std::unordered_map<std::string, Known> known_;
};

}  // namespace vemora::access
