/*
 * Set leaves a flag under the mutex and Wait consumes it, so an early Set still counts and
 * repeated Sets merge into one.
 */
#include "platform/auto_reset_event.h"

namespace miravo::platform {

void AutoResetEvent::Set() {
  {
    std::lock_guard lock(mutex_);
    signalled_ = true;
  }
  cv_.notify_one();
}

bool AutoResetEvent::Wait(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  if (!cv_.wait_for(lock, timeout, [&] { return signalled_; })) return false;
  signalled_ = false;
  return true;
}

}  // namespace miravo::platform
