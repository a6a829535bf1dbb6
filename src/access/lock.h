// `_LOCK`: a non-recursive lock that the host can hold as well as the core. Like the host's
// own lock type, any thread may release it, and taking it twice in one thread waits forever.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace vemora::access {

class Lock {
 public:
  void lock();
  bool try_lock();
  bool try_lock_for(std::chrono::duration<double> timeout);
  // False, changing nothing, when the lock was not held.
  bool unlock();
  bool locked() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable released_;
  bool held_ = false;
};

}  // namespace vemora::access
