/*
 * A held flag guarded by a mutex, with waiters sleeping on a condition variable until unlock
 * clears the flag and wakes one of them; no owner is recorded.
 */
#include "access/lock.h"

namespace vemora::access {

void Lock::lock() {
  std::unique_lock guard(mutex_);
  released_.wait(guard, [this] { return !held_; });
  held_ = true;
}

bool Lock::try_lock() {
  std::lock_guard guard(mutex_);
  if (held_) return false;
  held_ = true;
  return true;
}

bool Lock::try_lock_for(std::chrono::duration<double> timeout) {
  std::unique_lock guard(mutex_);
  if (!released_.wait_for(guard, timeout, [this] { return !held_; })) return false;
  held_ = true;
  return true;
}

bool Lock::unlock() {
  {
    std::lock_guard guard(mutex_);
    if (!held_) return false;
    held_ = false;
  }
  // Notified outside the mutex, so the woken waiter does not block on it again.
  released_.notify_one();
  return true;
}

bool Lock::locked() const {
  std::lock_guard guard(mutex_);
  return held_;
}

}  // namespace vemora::access
