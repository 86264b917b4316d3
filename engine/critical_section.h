// The engine lock: a recursive lock that knows its owner thread, so that a
// caller can ask whether it already holds it.
#pragma once

#include <atomic>
#include <mutex>
#include <thread>

namespace miravo::engine {

class ICriticalSection {
 public:
  virtual ~ICriticalSection() = default;
  virtual void Lock() = 0;
  virtual void Unlock() = 0;
  virtual bool IsOwnedByCurrentThread() const = 0;
};

class CCriticalSection2 : public ICriticalSection {
 public:
  void Lock() override;
  void Unlock() override;
  bool IsOwnedByCurrentThread() const override;
  int RecursionCount() const { return count_; }

 private:
  std::recursive_mutex mutex_;
  std::atomic<std::thread::id> owner_{};
  int count_ = 0;  // touched only by the owner
};

// Locks on construction; on destruction unlocks as often as it locked.
class ScopedEngineLock {
 public:
  explicit ScopedEngineLock(ICriticalSection& section) : section_(section) { Lock(); }
  ~ScopedEngineLock() {
    while (locks_ > 0) Unlock();
  }
  ScopedEngineLock(const ScopedEngineLock&) = delete;
  ScopedEngineLock& operator=(const ScopedEngineLock&) = delete;

  void Lock() {
    section_.Lock();
    ++locks_;
  }
  void Unlock() {
    if (locks_ == 0) return;
    --locks_;
    section_.Unlock();
  }

 private:
  ICriticalSection& section_;
  int locks_ = 0;
};

}  // namespace miravo::engine
