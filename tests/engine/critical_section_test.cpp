/*
 * Checks that one thread can take the engine's lock twice, that ownership is known per thread, and
 * that the guard gives back both locks when its scope ends.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "engine/critical_section.h"

namespace miravo::engine {
namespace {

TEST(CCriticalSection2, RecursiveWithOwnerAndGuardUnlocksAllItsLocks) {
  CCriticalSection2 section;
  EXPECT_FALSE(section.IsOwnedByCurrentThread());
  {
    ScopedEngineLock guard(section);
    guard.Lock();
    EXPECT_TRUE(section.IsOwnedByCurrentThread());
    EXPECT_EQ(section.RecursionCount(), 2);
    std::atomic<bool> otherOwns{true};
    std::thread([&] { otherOwns = section.IsOwnedByCurrentThread(); }).join();
    EXPECT_FALSE(otherOwns);
  }
  EXPECT_FALSE(section.IsOwnedByCurrentThread());
  // Another thread can take it now.
  std::atomic<bool> took{false};
  // If the guard had kept a lock, this thread would wait forever and the test would hang in join.
  std::thread([&] {
    section.Lock();
    took = true;
    section.Unlock();
  }).join();
  EXPECT_TRUE(took);
}

}  // namespace
}  // namespace miravo::engine
