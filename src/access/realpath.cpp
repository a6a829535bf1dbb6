#include "access/realpath.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#ifdef SYS_openat2
#include <linux/openat2.h>
#endif

#include <cerrno>
#include <optional>
#include <stdexcept>
#include <vector>

#include "access/lexical.h"
#include "access/os_error.h"
#include "access/os_path.h"

namespace vemora::access {
namespace {

// The host gives up with a RecursionError somewhat below its limit of 1000 frames.
constexpr std::size_t kMaxNestedLinks = 900;

// The path resolved so far, as text and as the bytes lstat takes, kept in step so that each
// component is encoded once, when it is appended.
struct DualPath {
  std::u32string text;
  std::string os;

  // Throws BadPath, where the host's lstat of the longer path would fail.
  void append(std::u32string_view name) {
    const std::string name_os = to_os_path(name);
    if (!text.empty() && text.back() != U'/') {
      text.push_back(U'/');
      os.push_back('/');
    }
    text.append(name);
    os.append(name_os);
  }

  void assign(std::u32string_view t, std::string_view o) {
    text.assign(t);
    os.assign(o);
  }

  // ".." against a non-empty path: drop the last component; a relative path made only of
  // ".." components grows by one instead.
  void go_up() {
    const std::size_t text_head = lexical::head_length<char32_t>(text);
    const bool tail_is_parent = std::u32string_view(text).substr(text.rfind(U'/') + 1) == U"..";
    text.resize(text_head);
    os.resize(lexical::head_length<char>(os));
    if (tail_is_parent) {
      append(U"..");
      append(U"..");
    }
  }
};

struct SeenLink {
  std::u32string path;
  std::optional<DualPath> resolved;  // empty while its target is being walked
};

// One level of the walk: the input itself, or the target of a link being resolved.
struct Level {
  std::u32string text;
  std::size_t pos = 0;   // start of what is left to walk
  std::size_t link = 0;  // the entry in `seen` this level resolves (unused at the top)

  std::u32string_view rest() const { return std::u32string_view(text).substr(pos); }
};

bool is_link(const std::string& os_path) {
  struct stat st;
  return lstat(os_path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

std::u32string read_link(const DualPath& link) {
  std::string target(256, '\0');
  for (;;) {
    const ssize_t n = readlink(link.os.c_str(), target.data(), target.size());
    if (n < 0) throw OsError(errno, link.text);
    if (static_cast<std::size_t>(n) < target.size()) {
      target.resize(static_cast<std::size_t>(n));
      return from_os_path(target);
    }
    target.resize(target.size() * 2);
  }
}

// True when the kernel walks `path` to an existing file without meeting a symbolic link: the
// host's walk would then find no link either and the real path is the lexical absolute one,
// from one walk instead of one walk per component. The folder holding the last component is
// opened without following links, and the last component looked at without following it;
// what that shows of the folders goes into `sighting`.
bool resolves_without_links(std::u32string_view path, FolderSighting& sighting) {
#ifdef SYS_openat2
  std::string os;
  try {
    os = to_os_path(path);
  } catch (const BadPath&) {
    return false;  // the walk decides where the host would fail
  }
  while (os.size() > 1 && os.back() == '/') os.pop_back();
  const std::size_t head = lexical::head_length<char>(os);
  const std::string folder = head == 0 ? "." : os.substr(0, head);
  std::string last = os.substr(os.rfind('/') + 1);
  if (last.empty()) last = ".";  // the root itself
  open_how how{};
  how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
  how.resolve = RESOLVE_NO_SYMLINKS;
  const long fd = syscall(SYS_openat2, AT_FDCWD, folder.c_str(), &how, sizeof how);
  if (fd < 0) return false;
  struct stat st;
  const bool found = fstatat(static_cast<int>(fd), last.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISLNK(st.st_mode);
  if (found && S_ISDIR(st.st_mode)) {
    sighting = {true, true, {st.st_dev, st.st_ino}};
  } else if (found && fstat(static_cast<int>(fd), &st) == 0) {
    sighting = {true, false, {st.st_dev, st.st_ino}};
  }
  close(static_cast<int>(fd));
  return found;
#else
  (void)path;
  (void)sighting;
  return false;
#endif
}

class Resolver {
 public:
  // The path with every link resolved, relative when the input was and no link made it
  // absolute; after a loop, the part resolved up to the looping link joined with every
  // level's unread rest.
  std::u32string run(std::u32string_view input) {
    enter(std::u32string(input), 0);
    for (;;) {
      Level& level = levels_.back();
      if (level.pos >= level.text.size()) {
        if (levels_.size() == 1) return std::move(path_.text);
        seen_[level.link].resolved = path_;
        levels_.pop_back();
        continue;
      }
      const std::u32string_view name = next_component(level);
      if (name.empty() || name == U".") continue;
      if (name == U"..") {
        if (path_.text.empty()) {
          path_.assign(U"..", "..");
        } else {
          path_.go_up();
        }
        continue;
      }
      const std::size_t text_before = path_.text.size();
      const std::size_t os_before = path_.os.size();
      path_.append(name);
      if (!is_link(path_.os)) continue;
      if (std::optional<std::u32string> looped = follow(text_before, os_before)) return std::move(*looped);
    }
  }

 private:
  // Starts walking `text`; an absolute one restarts from the root.
  void enter(std::u32string text, std::size_t link) {
    if (levels_.size() > kMaxNestedLinks) throw std::length_error("links nested too deeply");
    Level level{std::move(text), 0, link};
    if (lexical::is_absolute(level.text)) {
      level.pos = 1;
      path_.assign(U"/", "/");
    }
    levels_.push_back(std::move(level));
  }

  static std::u32string_view next_component(Level& level) {
    const std::u32string_view rest = level.rest();
    const std::size_t slash = rest.find(U'/');
    const std::u32string_view name = rest.substr(0, slash);
    level.pos = slash == std::u32string_view::npos ? level.text.size() : level.pos + slash + 1;
    return name;
  }

  // path_ ends in a link: continue with what it resolves to. Returns the final text when the
  // link is already being resolved further up, which is a loop.
  std::optional<std::u32string> follow(std::size_t text_before, std::size_t os_before) {
    for (const SeenLink& link : seen_) {
      if (link.path != path_.text) continue;
      if (link.resolved) {
        path_ = *link.resolved;
        return std::nullopt;
      }
      std::u32string out = path_.text;
      for (auto level = levels_.rbegin(); level != levels_.rend(); ++level) lexical::append(out, level->rest());
      return out;
    }
    seen_.push_back({path_.text, std::nullopt});
    std::u32string target = read_link(path_);
    path_.text.resize(text_before);
    path_.os.resize(os_before);
    enter(std::move(target), seen_.size() - 1);
    return std::nullopt;
  }

  DualPath path_;
  std::vector<SeenLink> seen_;
  std::vector<Level> levels_;
};

}  // namespace

std::u32string realpath(std::u32string_view path, FolderSighting* sighting) {
  FolderSighting seen;
  if (resolves_without_links(path, seen)) {
    if (sighting) *sighting = seen;
    return lexical_absolute(path);
  }
  return absolute_path(Resolver().run(path));
}

}  // namespace vemora::access
