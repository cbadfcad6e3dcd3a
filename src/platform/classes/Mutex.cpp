/*
 * A briefly held inner lock guards owner and count, and waiters sleep until the count is zero.
 */
#include "platform/classes/Mutex.h"

TMutex::TMutex(bool InitialOwner) {
  if (InitialOwner) Acquire();
}

void TMutex::Acquire() {
  const std::thread::id me = std::this_thread::get_id();
  std::unique_lock<std::mutex> g(lock_);
  if (count_ > 0 && owner_ == me) {
    ++count_;
    return;
  }
  freed_.wait(g, [this] { return count_ == 0; });
  owner_ = me;
  count_ = 1;
}

void TMutex::Release() {
  {
    std::lock_guard<std::mutex> g(lock_);
    if (count_ == 0 || owner_ != std::this_thread::get_id()) return;
    // Acquired twice, the first release leaves count 1 and wakes nobody.
    if (--count_ > 0) return;
    owner_ = std::thread::id();
  }
  freed_.notify_one();
}
