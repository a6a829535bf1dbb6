#include "access/denied_folders.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "access/lexical.h"
#include "access/os_error.h"
#include "access/os_path.h"

namespace vemora::access {
namespace {

// Bounds what is remembered: an engine walks millions of folders, and forgetting costs only a
// walk up again.
constexpr std::size_t kMaxKnownFolders = 16384;

enum class Look { Folder, Other, Failed };

// What `os_path` names now, links followed: a folder (its identity in `identity`), anything
// else or nothing (`Other`), or no answer for a reason of the process or the system.
Look look(const std::string& os_path, FolderIdentity& identity) {
  struct stat st;
  if (::stat(os_path.c_str(), &st) != 0) return is_system_failure(errno) ? Look::Failed : Look::Other;
  if (!S_ISDIR(st.st_mode)) return Look::Other;
  identity = {st.st_dev, st.st_ino};
  return Look::Folder;
}

// The name one level up, in place; false at the root or for a name without a folder part.
bool go_up(std::string& path) {
  const std::size_t head = lexical::head_length<char>(path);
  if (head == 0 || head == path.size()) return false;
  path.resize(head);
  return true;
}

}  // namespace

std::shared_ptr<const DeniedFolders> DeniedFolders::of(const std::vector<std::u32string>& deny_roots) {
  std::vector<FolderIdentity> roots;
  for (const std::u32string& root : deny_roots) {
    FolderIdentity identity;
    try {
      if (look(to_os_path(root), identity) == Look::Folder) roots.push_back(identity);
    } catch (const BadPath&) {
      // no system call can reach such a name: it is judged by name alone
    }
  }
  if (roots.empty()) return nullptr;
  return std::make_shared<const DeniedFolders>(std::move(roots));
}

bool DeniedFolders::is_root(const FolderIdentity& folder) const {
  return std::find(roots_.begin(), roots_.end(), folder) != roots_.end();
}

std::optional<bool> DeniedFolders::recall(const std::string& folder, const FolderIdentity& identity) const {
  std::lock_guard guard(mutex_);
  const auto found = known_.find(folder);
  if (found == known_.end() || !(found->second.identity == identity)) return std::nullopt;
  return found->second.denied;
}

void DeniedFolders::remember(Chain& chain, bool denied) const {
  std::lock_guard guard(mutex_);
  if (known_.size() + chain.size() > kMaxKnownFolders) known_.clear();
  for (auto& [folder, identity] : chain) known_.insert_or_assign(std::move(folder), Known{identity, denied});
}

bool DeniedFolders::covers(std::u32string_view path_nc, const FolderSighting& sighting) const {
  std::string folder;
  try {
    folder = to_os_path(path_nc);
  } catch (const BadPath&) {
    return false;  // nothing on the system has such a name
  }
  // The path itself when it is a folder, else its nearest existing ancestor.
  FolderIdentity identity = sighting.identity;
  if (sighting.seen) {
    if (!sighting.of_path_itself) go_up(folder);
  } else {
    for (Look found = look(folder, identity); found != Look::Folder; found = look(folder, identity)) {
      if (found == Look::Failed) return true;
      if (!go_up(folder)) return false;
    }
  }
  // Up by name until a denied folder, a folder already judged, or the root.
  Chain unjudged;
  bool denied = false;
  for (;;) {
    if (is_root(identity)) {
      denied = true;
      break;
    }
    if (const std::optional<bool> judged = recall(folder, identity)) {
      denied = *judged;
      break;
    }
    unjudged.emplace_back(folder, identity);
    if (!go_up(folder)) break;
    // The folder above an existing one exists: anything else means the tree is changing.
    if (look(folder, identity) != Look::Folder) return true;
  }
  remember(unjudged, denied);
  return denied;
}

}  // namespace vemora::access
