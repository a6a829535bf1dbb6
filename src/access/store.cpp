#include "access/store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "access/durable_file.h"
#include "access/file_time.h"
#include "access/os_path.h"

namespace vemora::access {
namespace {

// The file's bytes, or nullopt when it cannot be read. Only a regular file is read: a FIFO
// would block, and a device might never end, while the lock is held.
std::optional<std::string> read_regular_file(const std::string& os_path) {
  const int fd = ::open(os_path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> content;
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    content.emplace();
    char buffer[16384];
    for (;;) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n > 0) {
        content->append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0) {
        break;
      } else if (errno != EINTR) {
        content.reset();
        break;
      }
    }
  }
  ::close(fd);
  return content;
}

Config read_file(const std::string& os_path) {
  const std::optional<std::string> bytes = read_regular_file(os_path);
  return bytes ? read_config(*bytes) : Config{};
}

}  // namespace

Store::Reading Store::load(std::u32string_view config_path, bool refresh) {
  std::string path = to_os_path(config_path);
  const std::optional<double> mtime = modification_time(path);
  const double mt = mtime.value_or(0);
  std::lock_guard guard(lock_);
  if (!refresh && cfg_ && mt != 0 && mtime_ == mt && path_ == path) return {cfg_, mtime, generation_};
  cfg_ = std::make_shared<const Config>(mt != 0 ? read_file(path) : Config{});
  mtime_ = mt;
  path_ = std::move(path);
  return {cfg_, mtime, ++generation_};
}

std::uint64_t Store::save(std::u32string_view config_path, const Config& record) {
  const std::string content = config_text(record);
  std::lock_guard turn(save_turn_);
  replace_file(config_path, content);
  sync_parent_directory(config_path);
  std::lock_guard guard(lock_);
  cfg_.reset();
  return ++generation_;
}

}  // namespace vemora::access
