#include "access/durable_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <string>

#include "access/config.h"
#include "access/file_time.h"
#include "access/lexical.h"
#include "access/os_error.h"
#include "access/os_path.h"

namespace vemora::access {
namespace {

constexpr long long kNanosPerSecond = 1'000'000'000;
// Names taken by files of other saves (or planted ones) are skipped; this many in a row means
// something other than chance is at work.
constexpr int kNameAttempts = 100;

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

std::uint64_t random_bits() {
  std::uint64_t bits;
  if (::getentropy(&bits, sizeof bits) == 0) return bits;
  // No entropy to be had: a clock and a counter still differ from save to save.
  static std::atomic<std::uint64_t> counter{0};
  const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
  return static_cast<std::uint64_t>(now) * 0x9E3779B97F4A7C15ull + counter.fetch_add(1);
}

// A temporary file created by this save alone. Unless it was renamed into place, it is closed
// and removed on the way out.
class TempFile {
 public:
  explicit TempFile(std::u32string_view target) : file_(create(target, name_, os_name_)) {}
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile() {
    if (!renamed_) ::unlink(os_name_.c_str());
  }

  int fd() const { return file_.get(); }
  void close() { file_.close(); }
  void rename_to(std::u32string_view target, const std::string& target_os) {
    if (::rename(os_name_.c_str(), target_os.c_str()) != 0) throw OsError(errno, name_, std::u32string(target));
    renamed_ = true;
  }

 private:
  // The target's name + ".tmp." + process id + "." + random hex, created exclusively and never
  // through a link: a name another save holds, or anything planted there, is passed over.
  static int create(std::u32string_view target, std::u32string& name, std::string& os_name) {
    for (int attempt = 1;; ++attempt) {
      char suffix[48];
      std::snprintf(suffix, sizeof suffix, ".%ld.%016" PRIx64, static_cast<long>(::getpid()), random_bits());
      name = std::u32string(target) + std::u32string(kTempSuffix);
      name.append(suffix, suffix + std::char_traits<char>::length(suffix));
      os_name = to_os_path(name);
      const int fd = ::open(os_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
      if (fd >= 0) return fd;
      if (errno != EEXIST || attempt == kNameAttempts) throw OsError(errno, name);
    }
  }

  std::u32string name_;
  std::string os_name_;
  FileDescriptor file_;
  bool renamed_ = false;
};

// An exclusive lock on the directory that holds the file, released when closed. The lock
// itself is advisory: it orders the saves of every process that takes it.
class DirectoryLock {
 public:
  explicit DirectoryLock(std::u32string_view file) : name_(parent_of(file)), dir_(open_directory(name_)) {
    while (::flock(dir_.get(), LOCK_EX) != 0) {
      if (errno == EINTR) continue;
      // A file system without locks: saves still replace the file whole, only their order
      // and times are left to chance.
      if (errno == ENOLCK || errno == EOPNOTSUPP || errno == EINVAL) break;
      throw OsError(errno, name_);
    }
  }

  // Flushes the directory entries (after a rename). A file system that cannot sync
  // directories is no error.
  void sync() {
    if (::fsync(dir_.get()) != 0 && errno != EINVAL && errno != ENOTSUP) throw OsError(errno);
    dir_.close();
  }

 private:
  static std::u32string parent_of(std::u32string_view file) {
    const std::u32string_view parent = lexical::split(file).first;
    return parent.empty() ? U"." : std::u32string(parent);
  }
  static int open_directory(const std::u32string& name) {
    const int fd = ::open(to_os_path(name).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) throw OsError(errno, name);
    return fd;
  }

  std::u32string name_;
  FileDescriptor dir_;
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
  const std::string path_os = to_os_path(path);
  TempFile tmp(path);
  write_all(tmp.fd(), content);
  DirectoryLock turn(path);
  advance_past(tmp.fd(), path_os);
  if (::fsync(tmp.fd()) != 0) throw OsError(errno);
  tmp.close();
  tmp.rename_to(path, path_os);
  turn.sync();
}

}  // namespace vemora::access
