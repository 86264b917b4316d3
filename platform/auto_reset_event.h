// An event that wakes one wait per Set and then resets itself.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace miravo::platform {

class AutoResetEvent {
 public:
  void Set();
  // True when the event was set (and is now reset), false on time-out.
  bool Wait(std::chrono::milliseconds timeout);

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool signalled_ = false;
};

}  // namespace miravo::platform
