// The Ogg Vorbis source on its own: opening, reading to the loop end, loop
// jumps inside a fill, the end of a track, fades, bad files.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <vector>

#include "engine/ogg_source.h"
#include "tests/support/ogg_fixtures.h"
#include "tests/support/temp_dir.h"

namespace miravo::engine {
namespace {

using test::MakeOggFixture;

// Drives the Ogg source directly, with no stream or feeder around it, and compares what it
// delivers with the samples each fixture file decodes to. The looping and end-of-track tests go
// the way a start does: Open fills in the format and length, ReadLoopTags sets the loop,
// PrepareLikeAStart chooses between looping and playing once and seeks to 0, and then Fill or Read
// delivers bytes. The source reports through the shared state and flags, so the tests read loop
// counts, gain, position and the end flag from there.
class OggSourceTest : public ::testing::Test {
 protected:
  // state and flags come before source because members are constructed in this order and the
  // source is built from both.
  EngineState state;
  FeederFlags flags;
  OggSource source{state, flags};

  // Fill `bytes` through the source in regions of `region` bytes.
  std::vector<int16_t> FillSamples(size_t bytes, uint32_t region) {
    std::vector<uint8_t> out(bytes);
    // The last region is cut to what is left: 28000 bytes in regions of 4096 make six full fills
    // and one of 3424.
    for (size_t at = 0; at < bytes; at += region) {
      source.Fill(out.data() + at, 0, static_cast<uint32_t>(std::min<size_t>(region, bytes - at)), 0);
    }
    // bytes must be even, because the copy below moves all of them into bytes / 2 samples.
    std::vector<int16_t> samples(bytes / 2);
    std::memcpy(samples.data(), out.data(), bytes);
    return samples;
  }

  // Call this after ReadLoopTags: playToEnd is derived from loopLength, so an earlier call would
  // settle the mode before the tags are known.
  void PrepareLikeAStart() {
    state.playToEnd = state.loopLength == 0 ? 1 : 0;
    state.position = 0;
    source.Seek(0);
  }
};

TEST_F(OggSourceTest, MissingAndForeignFilesDoNotOpen) {
  test::TempDir dir;
  EXPECT_EQ(source.Open(dir.File("missing.ogg")), -1);
  std::ofstream(dir.File("text.ogg")) << "this is not an ogg file at all, just words";
  // Capturing begins after the missing file was tried, so the exact comparison below covers only
  // the text file's message.
  testing::internal::CaptureStderr();
  EXPECT_EQ(source.Open(dir.File("text.ogg")), -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Input does not appear to be an Ogg bitstream.\n");
  EXPECT_FALSE(source.IsOpen());
}

TEST_F(OggSourceTest, OpenReportsFormatLengthAndHeader) {
  const auto f = MakeOggFixture("format.ogg", 30000, 2, 22050, {"A=1", "B=2"});
  ASSERT_FALSE(f.decoded.empty());
  // Open returns the decoded length in bytes: 30000 frames of two 16-bit samples are 120000.
  EXPECT_EQ(source.Open(f.path), 30000 * 4);
  EXPECT_EQ(state.channels, 2);
  EXPECT_EQ(state.rate, 22050);
  EXPECT_EQ(state.totalBytes, 120000);
  const StreamHeader& h = source.header();
  EXPECT_EQ(std::memcmp(h.data(), "RIFF", 4), 0);
  EXPECT_EQ(h[22], 2);                                     // channels
  EXPECT_EQ(h[24] | h[25] << 8 | h[26] << 16, 22050);      // rate
  // The header is little-endian. 88200 does not fit in 16 bits, so the third byte matters here.
  EXPECT_EQ(h[28] | h[29] << 8 | h[30] << 16, 22050 * 4);  // bytes per second
  EXPECT_EQ(h[32], 4);                                     // block align
}

TEST_F(OggSourceTest, LoopShorterThanARegionWrapsAsOftenAsNeeded) {
  const auto f = MakeOggFixture("shortloop.ogg", 20000, 2, 44100, {"LOOPSTART=1000", "LOOPLENGTH=700"});
  ASSERT_GT(source.Open(f.path), 0);
  source.ReadLoopTags();
  PrepareLikeAStart();
  // The loop ends at frame 1700 and a region holds 4096 frames, so the first region alone jumps
  // back at frames 1700, 2400, 3100 and 3800.
  const auto got = FillSamples(16384 * 2, 16384);  // 8192 frames: many loops
  std::vector<int16_t> expected;
  for (size_t frame = 0; expected.size() < got.size(); ++frame) {
    const size_t src = frame < 1700 ? frame : 1000 + (frame - 1700) % 700;
    expected.push_back(f.decoded[src * 2]);
    expected.push_back(f.decoded[src * 2 + 1]);
  }
  EXPECT_EQ(got, expected);
  // Adding 699 rounds up, because a jump counts as soon as it is made: 6492 frames follow the
  // first loop end, which is 9.27 laps and so 10 jumps.
  EXPECT_EQ(state.loopCount, (8192 - 1700 + 699) / 700);
}

TEST_F(OggSourceTest, LoopEndBeyondTheFilePlaysSilenceUpToIt) {
  const auto f = MakeOggFixture("longloop.ogg", 4000, 2, 44100, {"LOOPSTART=0", "LOOPLENGTH=6000"});
  ASSERT_GT(source.Open(f.path), 0);
  source.ReadLoopTags();
  PrepareLikeAStart();
  const auto got = FillSamples(7000 * 4, 4096);
  for (size_t i = 0; i < 4000 * 2; ++i) ASSERT_EQ(got[i], f.decoded[i]) << i;
  for (size_t i = 4000 * 2; i < 6000 * 2; ++i) ASSERT_EQ(got[i], 0) << "silence at " << i;
  for (size_t i = 6000 * 2; i < 7000 * 2; ++i) ASSERT_EQ(got[i], f.decoded[i - 6000 * 2]) << i;
  EXPECT_EQ(state.loopCount, 1);
}

TEST_F(OggSourceTest, TrackPlayedOnceEndsWithSilenceAndTheEndFlag) {
  const auto f = MakeOggFixture("once.ogg", 5000, 2, 44100, {"A=1", "B=2"});
  ASSERT_GT(source.Open(f.path), 0);
  source.ReadLoopTags();
  PrepareLikeAStart();
  // The first fill takes 4096 of the 5000 frames and must not raise the end flag; the second has
  // 904 left and pads the rest with silence.
  std::vector<int16_t> got = FillSamples(4096 * 4, 4096 * 4);
  EXPECT_EQ(flags.endOfTrack, 0);
  const auto tail = FillSamples(4096 * 4, 4096 * 4);
  EXPECT_EQ(flags.endOfTrack, 1);
  got.insert(got.end(), tail.begin(), tail.end());
  for (size_t i = 0; i < f.decoded.size(); ++i) ASSERT_EQ(got[i], f.decoded[i]) << i;
  for (size_t i = f.decoded.size(); i < got.size(); ++i) ASSERT_EQ(got[i], 0) << i;
  EXPECT_EQ(source.Read(reinterpret_cast<uint8_t*>(got.data()), 400), 0u);
}

TEST_F(OggSourceTest, MonoCountsFramesOfOneSampleAndLoopsOnSamples) {
  // The odd loop start lies at byte 6002, which is not a multiple of four, so code that assumed
  // stereo frames would land on the wrong sample.
  const auto f = MakeOggFixture("mono8k.ogg", 16000, 1, 8000, {"LOOPSTART=3001", "LOOPLENGTH=5000"});
  ASSERT_EQ(source.Open(f.path), 16000 * 2);
  EXPECT_EQ(source.frameBytes(), 2u);
  EXPECT_EQ(state.channels, 1);
  EXPECT_EQ(state.rate, 8000);
  source.ReadLoopTags();
  PrepareLikeAStart();
  const auto got = FillSamples(10000 * 2, 2048);
  for (size_t i = 0; i < 8001; ++i) ASSERT_EQ(got[i], f.decoded[i]) << i;
  for (size_t i = 8001; i < 10000; ++i) ASSERT_EQ(got[i], f.decoded[3001 + i - 8001]) << i;
}

TEST_F(OggSourceTest, FadeReachesSilenceAfter200ReadsAndScalesByGainSquared) {
  const auto f = MakeOggFixture("fade.ogg", 44100, 2, 44100, {"LOOPSTART=0", "LOOPLENGTH=44100"});
  ASSERT_GT(source.Open(f.path), 0);
  source.ReadLoopTags();
  PrepareLikeAStart();
  state.gainStep = -0.005f;
  std::vector<uint8_t> buffer(64);
  source.Read(buffer.data(), 64);
  // The step is applied before the samples are scaled, so the first read already uses 0.995 and a
  // sample of 10000 becomes 9900.
  const float g = 1.0f + -0.005f;
  const auto* s = reinterpret_cast<const int16_t*>(buffer.data());
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(s[i], static_cast<int16_t>(static_cast<float>(f.decoded[i]) * (g * g))) << i;
  }
  // After 199 steps of 0.005 about 0.005 of the gain is left; the 200th read must bring it to
  // exactly 0 and clear the step.
  for (int read = 2; read < 200; ++read) {
    source.Read(buffer.data(), 64);
    ASSERT_GT(state.gain, 0.0f) << "read " << read;
  }
  source.Read(buffer.data(), 64);
  EXPECT_EQ(state.gain, 0.0f);
  EXPECT_EQ(state.gainStep, 0.0f);
  source.Read(buffer.data(), 64);
  for (int i = 0; i < 32; ++i) EXPECT_EQ(s[i], 0);
}

TEST_F(OggSourceTest, TruncatedFilesEndLikeTheEndOfTheStream) {
  const auto f = MakeOggFixture("whole.ogg", 88200, 2, 44100, {"A=1", "B=2"});
  std::ifstream in(f.path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
  test::TempDir dir;
  for (size_t keep : {bytes.size() / 2, bytes.size() / 10, size_t{60}}) {
    const std::string cut = dir.File("cut" + std::to_string(keep) + ".ogg");
    std::ofstream(cut, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(keep));
    testing::internal::CaptureStderr();
    const int32_t total = source.Open(cut);
    testing::internal::GetCapturedStderr();
    if (total < 0) continue;  // cut inside the headers: refused like any non-Ogg file
    source.ReadLoopTags();
    PrepareLikeAStart();
    // The previous cut leaves this flag at 1. If it were still set, the loop below would not run
    // and the check after it would prove nothing.
    flags.endOfTrack = 0;
    size_t fills = 0;
    std::vector<uint8_t> region(16384);
    // One hundred fills cover 409600 frames, over four times the whole file, so the limit is
    // reached only if the end is never reported.
    while (flags.endOfTrack == 0 && fills < 100) {
      source.Fill(region.data(), 0, 16384, 0);
      ++fills;
    }
    EXPECT_EQ(flags.endOfTrack, 1) << "cut at " << keep;
    EXPECT_LE(state.position, int64_t{88200});
  }
}

}  // namespace
}  // namespace miravo::engine
