/*
 * Pairs a recursive mutex with an owner id and a depth, both written only while the mutex is held.
 */
#include "engine/critical_section.h"

namespace miravo::engine {

void CCriticalSection2::Lock() {
  mutex_.lock();
  owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
  ++count_;
}

void CCriticalSection2::Unlock() {
  // Must come before the unlock, or it could erase the next owner's id.
  if (--count_ == 0) owner_.store(std::thread::id{}, std::memory_order_relaxed);
  mutex_.unlock();
}

bool CCriticalSection2::IsOwnedByCurrentThread() const {
  return owner_.load(std::memory_order_relaxed) == std::this_thread::get_id();
}

}  // namespace miravo::engine
