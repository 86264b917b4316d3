// The ring the device plays from: cursor, wrap, stop, volume, locking.
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "platform/manual_sound_device.h"
#include "platform/ring_buffer.h"

namespace miravo::platform {
namespace {

// Locking from offset 0 for the full size never wraps, so region a covers the whole ring and b can
// be ignored. Byte i holds i, which lets the tests read cursor positions straight from the bytes
// played.
void FillCounting(RingBuffer& ring) {
  SoundBuffer::Region a, b;
  ASSERT_TRUE(ring.Lock(0, ring.Size(), &a, &b));
  for (uint32_t i = 0; i < a.bytes; ++i) a.data[i] = static_cast<uint8_t>(i);
  ring.Unlock(a, b);
}

TEST(RingBuffer, PlayingRingHandsOutBytesFromTheCursorAndWraps) {
  ManualRing ring({2, 44100}, 16);
  FillCounting(ring);
  ring.Play();
  EXPECT_EQ(ring.Advance(12), (std::vector<uint8_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
  // The cursor stands at 12 of 16, so 8 bytes are the last four and then the first four. It ends
  // at (12 + 8) mod 16 = 4, while PlayedBytes keeps the unwrapped total, 20.
  EXPECT_EQ(ring.Advance(8), (std::vector<uint8_t>{12, 13, 14, 15, 0, 1, 2, 3}));
  // 99 lies outside the ring, so a call that left the outputs untouched could not pass.
  uint32_t play = 99, write = 99;
  ASSERT_TRUE(ring.GetCurrentPosition(&play, &write));
  EXPECT_EQ(play, 4u);
  EXPECT_EQ(write, play) << "nothing ahead of what the device took may be overwritten";
  EXPECT_EQ(ring.PlayedBytes(), 20u);
}

TEST(RingBuffer, StoppedRingIsSilentAndKeepsItsCursor) {
  ManualRing ring({2, 44100}, 16);
  FillCounting(ring);
  ring.Play();
  ring.Advance(4);
  ring.Stop();
  EXPECT_TRUE(ring.Advance(8).empty());
  // The 0xAA fill proves that Consume writes zeros over the output even though it reports 0 bytes
  // taken.
  std::vector<uint8_t> out(8, 0xAA);
  EXPECT_EQ(ring.Consume(out.data(), out.size()), 0u);
  EXPECT_EQ(out, std::vector<uint8_t>(8, 0));
  ring.Play();
  // Neither call made while stopped moved the cursor, so play resumes at byte 4.
  EXPECT_EQ(ring.Advance(4), (std::vector<uint8_t>{4, 5, 6, 7}));
}

TEST(RingBuffer, SetCurrentPositionMovesThePlayCursor) {
  ManualRing ring({2, 44100}, 16);
  FillCounting(ring);
  ring.Play();
  ring.SetCurrentPosition(8);
  EXPECT_EQ(ring.Advance(4), (std::vector<uint8_t>{8, 9, 10, 11}));
}

TEST(RingBuffer, VolumeScalesSamplesAndMinus10000IsSilence) {
  struct Case {
    int32_t volume;
    int16_t expected;
  };
  // Volume is in hundredths of a decibel: -600 gives 20000 * 10^(-6/20), about 10024. Anything at
  // or below -10000 is full silence.
  for (const Case& c : {Case{0, 20000}, Case{-600, 10024}, Case{-10000, 0}, Case{-20000, 0}}) {
    ManualRing ring({2, 44100}, 8);
    SoundBuffer::Region a, b;
    ASSERT_TRUE(ring.Lock(0, 8, &a, &b));
    auto* s = reinterpret_cast<int16_t*>(a.data);
    std::fill(s, s + 4, int16_t{20000});
    ring.Unlock(a, b);
    ring.SetVolume(c.volume);
    ring.Play();
    const auto heard = ring.Advance(4);
    const auto* h = reinterpret_cast<const int16_t*>(heard.data());
    EXPECT_NEAR(h[0], c.expected, 1) << "volume " << c.volume;
    EXPECT_EQ(h[0], h[1]);
  }
}

TEST(RingBuffer, LockGivesOneOrTwoRegions) {
  ManualRing ring({2, 44100}, 16);
  SoundBuffer::Region a, b;
  ASSERT_TRUE(ring.Lock(4, 8, &a, &b));
  EXPECT_EQ(a.bytes, 8u);
  EXPECT_EQ(b.data, nullptr);
  // 12 + 8 runs 4 bytes past the end, so the range splits into 4 bytes at the tail and 4 at the
  // start.
  ASSERT_TRUE(ring.Lock(12, 8, &a, &b));
  EXPECT_EQ(a.bytes, 4u);
  EXPECT_EQ(b.bytes, 4u);
  EXPECT_EQ(b.data + 12, a.data) << "the second region starts at the ring's beginning";
  // An offset equal to the size, a length above the size and a zero length are each refused.
  EXPECT_FALSE(ring.Lock(16, 4, &a, &b));
  EXPECT_FALSE(ring.Lock(0, 17, &a, &b));
  EXPECT_FALSE(ring.Lock(0, 0, &a, &b));
}

TEST(ManualSoundDevice, BuffersNeedAnOpenDeviceAtTheirRate) {
  ManualSoundDevice device;
  uint32_t error = 0;
  EXPECT_EQ(device.CreateBuffer({2, 44100}, 16, &error), nullptr);
  EXPECT_EQ(error, kBufferErrorUninitialized);
  ASSERT_EQ(device.Open(44100), DeviceOpenResult::kOk);
  EXPECT_EQ(device.CreateBuffer({2, 8000}, 16, &error), nullptr);
  EXPECT_EQ(error, kBufferErrorBadFormat);
  auto ring = device.CreateBuffer({1, 44100}, 16, &error);
  ASSERT_NE(ring, nullptr);
  EXPECT_EQ(device.ring(), ring.get());
  ring.reset();
  // The device's pointer to the ring must be cleared when its owner destroys it, or it would
  // dangle.
  EXPECT_EQ(device.ring(), nullptr);
}

}  // namespace
}  // namespace miravo::platform
