/*
 * Turns a ring by hand while a real feeder refills it: wait for the first fill, take a step, wake
 * the feeder, wait again, so each step reads bytes already written.
 */
#include "tests/support/ring_listening.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace miravo::test {

std::vector<int16_t> HearThroughRing(platform::ManualRing& ring, platform::AutoResetEvent& wakeFeeder,
                                     size_t bytes, size_t step) {
  using namespace std::chrono_literals;
  std::vector<uint8_t> heard;
  EXPECT_TRUE(ring.WaitFilledToCursor(5s)) << "the first fill never came";
  for (size_t done = 0; done < bytes; done += step) {
    // The last step is cut to what is left: 40,000 bytes in steps of 16,384 end with 7,232.
    const auto part = ring.Advance(std::min(step, bytes - done));
    heard.insert(heard.end(), part.begin(), part.end());
    wakeFeeder.Set();
    EXPECT_TRUE(ring.WaitFilledToCursor(5s)) << "no fill after " << done;
  }
  std::vector<int16_t> samples(heard.size() / 2);
  // Halving the size drops an odd last byte; an empty vector is skipped because memcpy must not be
  // given a null pointer.
  if (!samples.empty()) std::memcpy(samples.data(), heard.data(), samples.size() * 2);
  return samples;
}

}  // namespace miravo::test
