#include "access/durable_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "access/config.h"
#include "access/file_time.h"
#include "access/lexical.h"
#include "access/os_error.h"
#include "access/os_path.h"

namespace vemora::access {
namespace {

constexpr long long kNanosPerSecond = 1'000'000'000;

// Closes on every way out; close() itself is checked on the way that succeeds.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  void close() {
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) throw OsError(errno);
  }

 private:
  int fd_;
};

void write_all(int fd, std::string_view content) {
  while (!content.empty()) {
    const ssize_t n = ::write(fd, content.data(), content.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      throw OsError(errno);
    }
    content.remove_prefix(static_cast<std::size_t>(n));
  }
}

timespec plus_nanos(timespec t, long long nanos) {
  const long long total = t.tv_nsec + nanos;
  t.tv_sec += static_cast<time_t>(total / kNanosPerSecond);
  t.tv_nsec = static_cast<long>(total % kNanosPerSecond);
  return t;
}

// Times are compared as the doubles the cache and the signature see, whose step near today's
// date is about a quarter of a microsecond: one microsecond past is the smallest safe bump. A
// file system with coarser timestamps truncates it, so the step grows until one is kept.
void advance_past(int fd, const std::string& current_os) {
  struct stat current;
  if (::stat(current_os.c_str(), &current) != 0) return;  // nothing to be later than
  const double current_time = seconds(current.st_mtim);
  struct stat fresh;
  if (::fstat(fd, &fresh) != 0) throw OsError(errno);
  for (long long step = 1000; seconds(fresh.st_mtim) <= current_time && step <= 10 * kNanosPerSecond; step *= 10) {
    const timespec times[2] = {{0, UTIME_OMIT}, plus_nanos(current.st_mtim, step)};
    if (::futimens(fd, times) != 0 || ::fstat(fd, &fresh) != 0) throw OsError(errno);
  }
}

}  // namespace

void replace_file(std::u32string_view path, std::string_view content) {
  const std::u32string tmp = std::u32string(path) + std::u32string(kTempSuffix);
  const std::string path_os = to_os_path(path);
  const std::string tmp_os = to_os_path(tmp);
  FileDescriptor file(::open(tmp_os.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (file.get() < 0) throw OsError(errno, tmp);
  write_all(file.get(), content);
  advance_past(file.get(), path_os);
  if (::fsync(file.get()) != 0) throw OsError(errno);
  file.close();
  if (::rename(tmp_os.c_str(), path_os.c_str()) != 0) throw OsError(errno, tmp, std::u32string(path));
}

void sync_parent_directory(std::u32string_view path) {
  std::u32string_view parent = lexical::split(path).first;
  if (parent.empty()) parent = U".";
  const std::u32string parent_text(parent);
  FileDescriptor dir(::open(to_os_path(parent_text).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) throw OsError(errno, parent_text);
  if (::fsync(dir.get()) != 0 && errno != EINVAL && errno != ENOTSUP) throw OsError(errno);
  dir.close();
}

}  // namespace vemora::access
