/*
 * Keeps the parsed configuration cached by path and modification time under lock_, and counts
 * generations so a caller can tell a new reading from an old one. load rereads only when the path
 * or time changes, or on refresh. On a system failure it answers with the last configuration read
 * from that path, or closed_. save replaces the file and then drops the cache, so the next load
 * rereads it.
 */
#include "access/store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "access/durable_file.h"
#include "access/file_time.h"
#include "access/os_error.h"
#include "access/os_path.h"

namespace vemora::access {
namespace {

// A file's bytes, or the error number of the failed call; error 0 with no bytes: the path
// names something other than a regular file.
struct FileBytes {
  std::optional<std::string> bytes;
  int error = 0;
};

// Only a regular file is read: a FIFO would block, and a device might never end, while the
// lock is held.
FileBytes read_regular_file(const std::string& os_path) {
  // O_NONBLOCK stops the open of a FIFO from waiting for a writer.
  const int fd = ::open(os_path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return {std::nullopt, errno};
  FileBytes file;
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    file.error = errno;
  } else if (S_ISREG(st.st_mode)) {
    file.bytes.emplace();
    char buffer[16384];
    for (;;) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n > 0) {
        file.bytes->append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0) {
        break;
      } else if (errno != EINTR) {
        file = {std::nullopt, errno};
        break;
      }
    }
  }
  ::close(fd);
  return file;
}

}  // namespace

Store::Reading Store::stand_in(const std::string& path) const {
  const bool known = last_read_ && last_read_path_ == path;
  return {known ? last_read_ : closed_, std::nullopt, generation_, false};
}

Store::Reading Store::load(std::u32string_view config_path, bool refresh) {
  std::string path = to_os_path(config_path);
  const FileTime time = modification_time(path);
  // A missing file gives mt 0, which selects the default configuration below.
  const double mt = time.mtime.value_or(0);
  std::lock_guard guard(lock_);
  if (is_system_failure(time.error)) return stand_in(path);
  // A hit needs a nonzero time equal to the cached one and the same path, and it keeps the
  // generation unchanged.
  if (!refresh && cfg_ && mt != 0 && mtime_ == mt && path_ == path) return {cfg_, time.mtime, generation_};
  std::shared_ptr<const Config> cfg;
  try {
    if (mt == 0) {
      cfg = std::make_shared<const Config>();
    } else {
      const FileBytes file = read_regular_file(path);
      if (!file.bytes) {
        if (is_system_failure(file.error)) return stand_in(path);
        // A path that is not a regular file, or that cannot be read for the file's own reasons,
        // gives the default configuration and leaves both the cache and the generation as they
        // are.
        return {std::make_shared<const Config>(), time.mtime, generation_, false};
      }
      cfg = std::make_shared<const Config>(read_config(*file.bytes));
      last_read_ = cfg;
      last_read_path_ = path;
    }
  } catch (const std::bad_alloc&) {
    return stand_in(path);
  }
  cfg_ = std::move(cfg);
  mtime_ = mt;
  path_ = std::move(path);
  return {cfg_, time.mtime, ++generation_};
}

std::uint64_t Store::save(std::u32string_view config_path, const Config& record) {
  replace_file(config_path, config_text(record));
  std::lock_guard guard(lock_);
  cfg_.reset();
  return ++generation_;
}

}  // namespace vemora::access
