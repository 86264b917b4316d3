// Game tracks held in memory, end to end: a loader on its own thread fills
// the track (here by decoding an MS ADPCM stream), the engine waits for its
// first part, and what the ring "hears" is compared frame by frame.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "engine/ms_adpcm.h"
#include "engine/playback_control.h"
#include "platform/manual_sound_device.h"
#include "tests/support/manual_playback.h"
#include "tests/support/recording_window.h"
#include "tests/support/ring_listening.h"
#include "tools/testdata/ms_adpcm_encoder.h"
#include "tools/testdata/tone.h"

namespace miravo::engine {
namespace {

using namespace std::chrono_literals;

constexpr uint32_t kLeadIn = AudioStream::FirstFillOffset;
constexpr SourceKind kDecGame = 10;  // a game whose tracks are ".dec" MS ADPCM files

class MemoryPlaybackTest : public test::ManualPlaybackTest {
 protected:
  void SetUp() override {
    ManualPlaybackTest::SetUp();
    engine.seams.prepareGameTrack = [](EngineState&) { return GameTrackPlan{GameTrackStart::kPlay, {}}; };
  }

  // A loader that decodes `stream` (form A) with the given loop points, as
  // the game-track loader does for ".dec" files.
  void UseDecodingLoader(const testdata::MsAdpcmStream& stream, int32_t loopStart, int32_t loopLength,
                         int32_t rate = 44100) {
    engine.seams.loadGameTrack = [this, &stream, loopStart, loopLength, rate](
                                     SourceKind kind, const std::u16string& target, MemoryTrack& track,
                                     const DecodeProgress& progress) {
      loaderKind = kind;
      loaderTarget = target;
      loaderThread = std::this_thread::get_id();
      track.totalBytes = static_cast<int32_t>(stream.decoded.size() * 2);
      track.rate = rate;
      track.loopStart = loopStart;
      track.loopLength = loopLength;
      if (!track.Allocate(stream.bytes.size() * 4)) return;
      DecodeMsAdpcmStream(stream.bytes, {track.data(), track.capacity()}, MsAdpcmForm::kA, 0, progress);
    };
  }

  void Play(SourceKind kind = kDecGame) { Start(u"BGM01.dec", kind); }

  SourceKind loaderKind = 0;
  std::u16string loaderTarget;
  std::thread::id loaderThread;
};

TEST_F(MemoryPlaybackTest, DecodedTrackLoopsSampleExactlyThroughTheRing) {
  static const auto stream = testdata::EncodeMsAdpcmStream(testdata::Melody(2, 300000, 2, 44100, 4410));
  UseDecodingLoader(stream, 44100, 200000);
  Play();
  ASSERT_EQ(engine.state.playing, 1);
  EXPECT_EQ(loaderKind, kDecGame);
  EXPECT_EQ(loaderTarget, u"BGM01.dec");
  EXPECT_NE(loaderThread, std::this_thread::get_id());
  EXPECT_EQ(engine.state.playToEnd, 0);
  EXPECT_EQ(window.seekMax, 300000);
  EXPECT_EQ(window.selectionStart, 44100);
  EXPECT_EQ(window.selectionEnd, 244100);

  const size_t frames = 244100 + 200000 * 2 + 20000;
  const auto heard = Hear(kLeadIn + frames * 4);
  for (size_t i = 0; i < kLeadIn / 2; ++i) ASSERT_EQ(heard[i], 0) << "lead-in sample " << i;
  for (size_t i = 0; i < frames; ++i) {
    const size_t src = i < 244100 ? i : 44100 + (i - 244100) % 200000;
    const size_t at = kLeadIn / 2 + i * 2;
    ASSERT_EQ(heard[at], stream.decoded[src * 2]) << "frame " << i;
    ASSERT_EQ(heard[at + 1], stream.decoded[src * 2 + 1]) << "frame " << i;
  }
  const int64_t delivered = (static_cast<int64_t>(heard.size()) * 2 + AudioStream::RingBytes - kLeadIn) / 4;
  EXPECT_EQ(engine.state.loopCount, (delivered - 244100 + 199999) / 200000);

  engine.StopPlayback();
  EXPECT_FALSE(engine.SourceOpen());
  EXPECT_EQ(engine.state.loaderDone, 1);
}

TEST_F(MemoryPlaybackTest, TrackWithoutLoopIsHeardWholeAndSeeksLandOnTheirFrame) {
  static const auto stream = testdata::EncodeMsAdpcmStream(testdata::Melody(4, 40000, 2, 22050, 2205));
  UseDecodingLoader(stream, 0, 0, 22050);
  Play();
  ASSERT_EQ(engine.state.playing, 1);
  EXPECT_EQ(engine.state.playToEnd, 1);
  EXPECT_EQ(device.openedRate(), 22050) << "the rate the loader found";
  EXPECT_EQ(engine.memory().header()[24] | (engine.memory().header()[25] << 8), 22050);

  Hear(kLeadIn);
  engine.SeekTo(30000);
  EXPECT_EQ(engine.state.position, 30000);
  ASSERT_TRUE(window.PumpUntil([&] { return engine.stream().flags.refillRequest == 0; }));
  const auto heard = Hear(AudioStream::RingBytes * 2, 4096);
  for (size_t i = 0; i < 10000 * 2; ++i) ASSERT_EQ(heard[i], stream.decoded[30000 * 2 + i]) << i;
  for (size_t i = 10000 * 2; i < heard.size(); ++i) ASSERT_EQ(heard[i], 0) << "after the end, " << i;
  ASSERT_TRUE(window.PumpUntil([&] { return window.pauseCaption == kResumeCaption; }));
}

TEST_F(MemoryPlaybackTest, StopWhileTheLoaderRunsWaitsUntilItHasSeenTheAbort) {
  std::atomic<bool> sawAbort{false};
  engine.seams.loadGameTrack = [&](SourceKind, const std::u16string&, MemoryTrack& track,
                                   const DecodeProgress& progress) {
    track.totalBytes = 4 * 1000000;
    track.loopLength = 1000000;
    if (!track.Allocate(4 * 1000000)) return;
    track.Publish(kLoaderReadyBytes);
    progress.SetReady();
    // A large track still decoding: it ends only when asked to.
    while (!progress.AbortRequested()) std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(20ms);
    sawAbort = true;
  };
  Play();
  ASSERT_EQ(engine.state.playing, 1);
  EXPECT_EQ(engine.state.loaderDone, 0);
  // As far as the published bytes reach: the ring's first fill and two steps.
  Hear(2 * 16384);
  engine.StopPlayback();
  EXPECT_TRUE(sawAbort) << "the stop returned before the loader ended";
  EXPECT_EQ(engine.state.loaderDone, 1);
  EXPECT_FALSE(engine.memory().IsOpen());
  EXPECT_EQ(device.ring(), nullptr);
}

// A loader slower than the device: after its first part it stalls, then
// publishes the rest in small steps. The feeder must wait for the bytes
// instead of playing silence in their place and moving past them.
TEST_F(MemoryPlaybackTest, AFeederAheadOfItsLoaderWaitsForTheDecodedBytes) {
  constexpr int64_t kFrames = 200000;
  std::vector<int16_t> pcm(kFrames * 2);
  for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<int16_t>(1 + i % 30000);
  engine.seams.loadGameTrack = [&](SourceKind, const std::u16string&, MemoryTrack& track,
                                   const DecodeProgress& progress) {
    track.totalBytes = static_cast<int32_t>(kFrames * 4);
    track.loopStart = 0;
    track.loopLength = 0;
    if (!track.Allocate(kFrames * 4)) return;
    auto publishUpTo = [&](int64_t bytes) {
      bytes = std::min<int64_t>(bytes, kFrames * 4);
      const int64_t from = track.published();
      std::memcpy(track.data() + from, reinterpret_cast<const uint8_t*>(pcm.data()) + from,
                  static_cast<size_t>(bytes - from));
      progress.Publish(bytes);
    };
    publishUpTo(kLoaderReadyBytes);
    progress.SetReady();
    std::this_thread::sleep_for(100ms);
    for (int64_t at = kLoaderReadyBytes; at < kFrames * 4 && !progress.AbortRequested(); at += 8192) {
      publishUpTo(at + 8192);
      std::this_thread::sleep_for(1ms);
    }
  };
  Play();
  ASSERT_EQ(engine.state.playing, 1);
  const size_t frames = 150000;
  const auto heard = Hear(kLeadIn + frames * 4);
  for (size_t i = 0; i < frames * 2; ++i) ASSERT_EQ(heard[kLeadIn / 2 + i], pcm[i]) << "sample " << i;
  engine.StopPlayback();
}

TEST_F(MemoryPlaybackTest, StartsThatCannotPlay) {
  // No loader in this build: the kind cannot be played yet.
  Play();
  EXPECT_EQ(engine.state.PlayTitle, kKindNotPlayableYet);
  EXPECT_EQ(engine.state.playing, 0);
  EXPECT_EQ(engine.state.loaderDone, 1);

  // A loader that finds nothing: the start ends with the replay button back.
  engine.seams.loadGameTrack = [](SourceKind, const std::u16string&, MemoryTrack&, const DecodeProgress&) {};
  window.replayEnabled = false;
  Play(-13);
  EXPECT_EQ(engine.state.playing, 0);
  EXPECT_TRUE(window.replayEnabled);
  EXPECT_EQ(engine.state.StatusEnabled, 1);
  EXPECT_EQ(device.ring(), nullptr);
  engine.StopPlayback();
  EXPECT_FALSE(engine.SourceOpen());

  // A track that could not be resolved never reaches the loader.
  engine.seams.prepareGameTrack = [](EngineState&) { return GameTrackPlan{}; };
  Play();
  EXPECT_EQ(engine.state.PlayTitle, kMissingFileOrFolder);
}

}  // namespace
}  // namespace miravo::engine
