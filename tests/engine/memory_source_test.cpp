// The memory PCM source on its own: the read that stops at the loop end, the
// jump, a track played once, seeks, and reads that never pass what the loader
// has published.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/memory_source.h"
#include "engine/fade.h"

namespace miravo::engine {
namespace {

// Frame i of the test track: left i mod 30,000, right i / 30,000 + 1.
int16_t Left(int64_t i) { return static_cast<int16_t>(i % 30000); }
// The + 1 keeps the right sample above zero, so no frame of the track can pass for silence. The
// pair also tells apart frames that share a left sample: frame 0 is (0, 1) and frame 30,000 is (0,
// 2).
int16_t Right(int64_t i) { return static_cast<int16_t>(i / 30000 + 1); }

class MemorySourceTest : public ::testing::Test {
 protected:
  // A track of `frames` frames, all published unless `published` says less.
  void MakeTrack(int64_t frames, int32_t loopStart, int32_t loopLength, int64_t published = -1) {
    ASSERT_TRUE(track.Allocate(static_cast<size_t>(frames) * 4));
    auto* s = reinterpret_cast<int16_t*>(track.data());
    // All frames are written even when fewer are published, so a read past the published bytes
    // would show as non-zero samples.
    for (int64_t i = 0; i < frames; ++i) s[i * 2] = Left(i), s[i * 2 + 1] = Right(i);
    track.Publish(published < 0 ? frames * 4 : published);
    track.totalBytes = static_cast<int32_t>(frames * 4);
    state.totalBytes = static_cast<int32_t>(frames * 4);
    state.loopStart = loopStart;
    state.loopLength = loopLength;
    state.playToEnd = loopLength == 0 ? 1 : 0;
    // Open comes before the seek, which puts the offset and position in `state` at frame 0.
    source.Open(&track);
    source.Seek(0);
  }

  std::vector<int16_t> Fill(uint32_t bytes) {
    // The 0xCD filler makes a byte that the fill leaves unwritten differ from both silence and the
    // expected samples.
    std::vector<uint8_t> out(bytes, 0xCD);
    source.Fill(out.data(), 0, bytes, 0);
    std::vector<int16_t> samples(bytes / 2);
    std::memcpy(samples.data(), out.data(), bytes);
    return samples;
  }

  // Checks that `samples` hold the frames first, first + 1, ...
  static void ExpectFrames(const std::vector<int16_t>& samples, size_t at, int64_t first, size_t count) {
    // `at` counts frames, not samples, so it is doubled to index the interleaved pairs.
    for (size_t k = 0; k < count; ++k) {
      ASSERT_EQ(samples[(at + k) * 2], Left(first + k)) << "frame " << at + k;
      ASSERT_EQ(samples[(at + k) * 2 + 1], Right(first + k)) << "frame " << at + k;
    }
  }

  EngineState state;
  FeederFlags flags;
  MemoryTrack track;
  // The source works on `state` and `flags`, so it is declared after them: they are built first
  // and destroyed last.
  MemorySource source{state, flags};
};

TEST_F(MemorySourceTest, ReadStopsAtTheLoopEndAndTheFillJumpsToTheLoopStart) {
  MakeTrack(60000, 1000, 50000);
  // The loop ends at frame 1,000 + 50,000 = 51,000, so 1,000 frames or 4,000 bytes are left from
  // here, fewer than the 16,384 asked for.
  source.Seek(50000);
  std::vector<uint8_t> out(16384);
  EXPECT_EQ(source.Read(out.data(), 16384), 4000u) << "stops at byte 204,000";
  EXPECT_EQ(state.memoryOffset, 204000);
  EXPECT_EQ(state.position, 51000);

  source.Seek(50000);
  const auto samples = Fill(16384);
  ExpectFrames(samples, 0, 50000, 1000);
  ExpectFrames(samples, 1000, 1000, 3096);  // from byte 4,000 on
  EXPECT_EQ(state.loopCount, 1);
  // The jump goes to byte 1,000 * 4 = 4,000 and 3,096 frames follow, which ends at byte 16,384.
  EXPECT_EQ(state.memoryOffset, 4000 + 3096 * 4);
  EXPECT_EQ(state.position, 1000 + 3096);
}

TEST_F(MemorySourceTest, LoopShorterThanARegionWrapsAsOftenAsNeeded) {
  MakeTrack(1000, 10, 100);
  const auto samples = Fill(4000);  // frames 0 ... 109, then 890 more from frame 10
  ExpectFrames(samples, 0, 0, 110);
  for (size_t k = 110; k < 1000; ++k) ASSERT_EQ(samples[k * 2], Left(10 + (k - 110) % 100)) << k;
  // The jumps fall at output frames 110, 210 and so on up to 910, which makes nine; the tenth pass
  // is cut off after 90 frames.
  EXPECT_EQ(state.loopCount, 9);
}

TEST_F(MemorySourceTest, TrackPlayedOnceEndsWithSilenceAndTheEndFlag) {
  MakeTrack(10000, 0, 0);
  auto samples = Fill(36000);
  // 36,000 bytes are 9,000 frames, so 1,000 are still to come and the flag must stay clear.
  EXPECT_EQ(flags.endOfTrack, 0);
  ExpectFrames(samples, 0, 0, 9000);
  samples = Fill(16384);
  ExpectFrames(samples, 0, 9000, 1000);
  for (size_t i = 2000; i < samples.size(); ++i) ASSERT_EQ(samples[i], 0) << i;
  EXPECT_EQ(flags.endOfTrack, 1);
  std::vector<uint8_t> out(64);
  EXPECT_EQ(source.Read(out.data(), 64), 0u);
  EXPECT_EQ(state.position, 10000);
  EXPECT_EQ(state.OutputBytes, 10000u * 4) << "what the reads delivered, not the silence after it";
}

TEST_F(MemorySourceTest, OutputCountStopsAtItsLimit) {
  MakeTrack(60000, 0, 60000);
  // Four bytes below the limit, so the first read starts under it and ends far over it.
  state.OutputBytes = kOutputBytesLimit - 4;
  std::vector<uint8_t> out(16384);
  ASSERT_EQ(source.Read(out.data(), 16384), 16384u);
  EXPECT_EQ(state.OutputBytes, kOutputBytesLimit - 4 + 16384) << "a read that starts below the limit counts whole";
  ASSERT_EQ(source.Read(out.data(), 16384), 16384u);
  EXPECT_EQ(state.OutputBytes, kOutputBytesLimit - 4 + 16384) << "from the limit on nothing is counted";
}

TEST_F(MemorySourceTest, EmptyTrackEndsAtTheFirstRead) {
  MakeTrack(1, 0, 0);
  // Only the track's own length is cleared; `state` still says 4 bytes. Frame 0 is (0, 1), so
  // hearing it would break the check for silence.
  track.totalBytes = 0;
  const auto samples = Fill(4096);
  for (int16_t s : samples) ASSERT_EQ(s, 0);
  EXPECT_EQ(flags.endOfTrack, 1);
}

TEST_F(MemorySourceTest, ATrackPlayedOnceEndsAtTheLengthItsLoaderGaveItLast) {
  // The state still holds the estimate; the loader has since decoded 1,000
  // frames, and the feeder must not wait for the state to learn it.
  MakeTrack(1000, 0, 0);
  // 3,600 bytes in the state against 4,000 in the track: going by the state would lose the last
  // 100 frames.
  state.totalBytes = 900 * 4;
  std::vector<uint8_t> out(8192);
  ASSERT_EQ(source.Read(out.data(), 8192), 4000u);
  std::vector<int16_t> samples(2000);
  std::memcpy(samples.data(), out.data(), 4000);
  ExpectFrames(samples, 0, 0, 1000);
  EXPECT_EQ(source.Read(out.data(), 8192), 0u);
}

TEST_F(MemorySourceTest, SeekSetsOffsetAndPosition) {
  MakeTrack(40000, 0, 40000);
  source.Seek(12345);
  EXPECT_EQ(state.memoryOffset, 12345 * 4);
  EXPECT_EQ(state.position, 12345);
  ExpectFrames(Fill(8000), 0, 12345, 2000);
}

TEST_F(MemorySourceTest, BytesNotYetPublishedAreSilenceAndNeverRead) {
  MakeTrack(20000, 0, 0, 20000);  // the loader has published 5,000 frames so far
  auto samples = Fill(40000);
  ExpectFrames(samples, 0, 0, 5000);
  for (size_t i = 10000; i < samples.size(); ++i) ASSERT_EQ(samples[i], 0) << i;
  EXPECT_EQ(state.position, 10000) << "playback goes on regardless";
  // The next fill starts at frame 10,000, not 5,000: the frames replaced by silence are passed
  // over, not played late.
  track.Publish(80000);
  ExpectFrames(Fill(8000), 0, 10000, 2000);
}

TEST_F(MemorySourceTest, LoopEndBeyondTheBufferPlaysSilenceUpToIt) {
  MakeTrack(1000, 0, 1500);
  const auto samples = Fill(8000);  // 2,000 frames: 1,000, 500 of silence, 500 again
  ExpectFrames(samples, 0, 0, 1000);
  for (size_t i = 2000; i < 3000; ++i) ASSERT_EQ(samples[i], 0) << i;
  // Output frame 1,500 is where the loop end falls, so the jump back to frame 0 is heard from
  // there.
  ExpectFrames(samples, 1500, 0, 500);
  EXPECT_EQ(state.loopCount, 1);
}

TEST_F(MemorySourceTest, HeaderDescribesTheStream) {
  // Open builds the header from the state, so channels and rate must be set before it.
  state.channels = 2;
  state.rate = 22050;
  source.Open(&track);
  const StreamHeader& h = source.header();
  EXPECT_EQ(std::memcmp(h.data(), "RIFF", 4), 0);
  EXPECT_EQ(h[22] | (h[23] << 8), 2);
  EXPECT_EQ(h[24] | (h[25] << 8), 22050);
  // The size of one frame in bytes: two channels of 16 bits.
  EXPECT_EQ(h[32], 4);
  source.Close();
  EXPECT_FALSE(source.IsOpen());
}

}  // namespace
}  // namespace miravo::engine
