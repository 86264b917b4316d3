// The engine end to end on a sound device whose clock the test turns: what
// is "heard" is compared byte for byte with what must be heard.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/fade.h"
#include "engine/playback_control.h"
#include "platform/manual_sound_device.h"
#include "platform/utf.h"
#include "tests/support/ogg_fixtures.h"
#include "tests/support/manual_playback.h"
#include "tests/support/recording_window.h"
#include "tests/support/ring_listening.h"

namespace miravo::engine {
namespace {

using namespace std::chrono_literals;
using test::MakeOggFixture;
using test::OggFixture;

// Plays generated files through the whole engine and checks the samples that come out of the ring,
// together with the engine state and what the window was told. Play hands a file to Start, a
// feeder thread decodes it into the ring, and Hear turns the device's clock and returns the
// samples played. Nothing ticks by itself: a test calls StatusTick where the periodic check
// matters and pumps window events where it waits for the feeder. A newly started track is heard
// only after kLeadIn bytes of silence, so its first sample has index kLeadIn / 2.
constexpr uint32_t kLeadIn = AudioStream::FirstFillOffset;

class PlaybackTest : public test::ManualPlaybackTest {
 protected:
  // Each byte of the path becomes one UTF-16 unit, which is right only for ASCII paths.
  void Play(const std::string& path) { Start(std::u16string(path.begin(), path.end()), kind::kOggFile); }
};

// Frame `i` of what a looping file must deliver.
size_t LoopedFrame(size_t i, size_t loopStart, size_t loopLength) {
  // With a loop start of 44100 and a length of 441000, frame 485099 is still itself, while 485100
  // and 926100 both map to 44100. loopLength must not be 0, or the remainder is undefined.
  const size_t end = loopStart + loopLength;
  return i < end ? i : loopStart + (i - end) % loopLength;
}

TEST_F(PlaybackTest, TaggedFileLoopsSampleExactlyThroughTheRing) {
  static const OggFixture f =
      MakeOggFixture("loop44100.ogg", 500000, 2, 44100, {"TITLE=Loop", "LOOPSTART=44100", "LOOPLENGTH=441000"});
  ASSERT_FALSE(f.decoded.empty());
  Play(f.path);
  ASSERT_EQ(engine.state.playing, 1);
  EXPECT_EQ(engine.state.playToEnd, 0);
  EXPECT_EQ(window.selectionStart, 44100);
  // The selection ends at the loop end, not at the loop length: 44100 + 441000 = 485100.
  EXPECT_EQ(window.selectionEnd, 485100);
  EXPECT_EQ(window.pauseCaption, kPauseCaption);
  EXPECT_TRUE(window.replayEnabled);

  // This reaches the loop end once, plays the loop twice more and goes 30000 frames into another
  // lap, so three jumps are heard.
  const size_t frames = 485100 + 441000 * 2 + 30000;
  const auto heard = Hear(kLeadIn + frames * 4);
  for (size_t i = 0; i < kLeadIn / 2; ++i) ASSERT_EQ(heard[i], 0) << "lead-in sample " << i;
  for (size_t i = 0; i < frames; ++i) {
    const size_t src = LoopedFrame(i, 44100, 441000);
    const size_t at = kLeadIn / 2 + i * 2;
    ASSERT_EQ(heard[at], f.decoded[src * 2]) << "frame " << i;
    ASSERT_EQ(heard[at + 1], f.decoded[src * 2 + 1]) << "frame " << i;
  }
  // The feeder runs one ring ahead of what was heard.
  const int64_t delivered = (static_cast<int64_t>(heard.size()) * 2 + AudioStream::RingBytes - kLeadIn) / 4;
  // Adding 440999 rounds up, because a jump counts when it is made and not when its lap is
  // complete. The heard frames alone give 912000 / 441000, rounded up to 3.
  EXPECT_EQ(engine.state.loopCount, (delivered - 485100 + 440999) / 441000);
  EXPECT_EQ(engine.state.OutputBytes, delivered * 4) << "every delivered frame counts, the loops' too";
}

// The first fill of a track comes as soon as it has started, before the
// device reaches the end of the lead-in silence, however long the feeder
// otherwise waits between fills or pauses before copying.
class SlowFeederTest : public test::ManualPlaybackTest {
 protected:
  // Thirty seconds is longer than Start waits for the first fill, so a fill that depended on
  // either delay would not arrive in time.
  SlowFeederTest() : ManualPlaybackTest(engine::FeederTiming{30s, 30s}) {}
};

TEST_F(SlowFeederTest, TheFirstFillComesAtOnceWhateverTheFeedersPeriod) {
  static const OggFixture f = MakeOggFixture("first.ogg", 100000, 2, 44100, {"A=1", "B=2"});
  for (int round = 0; round < 2; ++round) {
    Start(std::u16string(f.path.begin(), f.path.end()), engine::kind::kOggFile);  // waits up to 10 s for it
    ASSERT_EQ(engine.state.playing, 1);
    // The position moves only when frames are read, so a value above 0 shows that the first fill
    // has really happened.
    EXPECT_GT(engine.state.position.load(), 0);
    engine.StopPlayback();
  }
}

// A track shorter than the first fill ends inside it, possibly before the
// start has returned; the end must still be seen by the end-of-track check.
TEST_F(PlaybackTest, AShortTracksEndIsNeverLostToItsOwnStart) {
  static const OggFixture f = MakeOggFixture("short-end.ogg", 2000, 2, 44100, {"A=1", "B=2"});
  // Whether the feeder reaches the end before or after Start returns varies from run to run, so
  // many rounds are needed to meet both orders.
  for (int round = 0; round < 100; ++round) {
    Start(std::u16string(f.path.begin(), f.path.end()), engine::kind::kOggFile);
    ASSERT_EQ(engine.state.playing, 1);
    // A start that cleared the flag after the feeder had set it would lose the end for good, and
    // this wait would then run out after two seconds.
    ASSERT_TRUE(
        window.PumpUntil([&] { return engine.stream().flags.endOfTrack.load() == 1; }, std::chrono::seconds(2)))
        << "round " << round;
  }
  engine.StopPlayback();
}

TEST_F(PlaybackTest, PauseKeepsTheCursorAndDecodesNothingUntilResumed) {
  static const OggFixture f = MakeOggFixture("pause.ogg", 200000, 2, 44100, {"A=1", "B=2"});
  Play(f.path);
  auto heard = Hear(kLeadIn + 40000 * 4);
  engine.TogglePause();
  EXPECT_EQ(window.pauseCaption, kResumeCaption);
  const int64_t position = engine.state.position;
  const uint64_t unlocks = ring().Unlocks();
  for (int i = 0; i < 10; ++i) {
    EXPECT_TRUE(ring().Advance(4096).empty()) << "a paused stream is silent and does not move";
    // The feeder is woken on purpose in each round. Without that, an unchanged position could
    // simply mean that it had slept through the pause.
    engine.stream().wakeEvent.Set();
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_EQ(engine.state.position, position);
  // The position covers decoding and the unlock count covers writing, so together they also rule
  // out a feeder that writes silence while paused.
  EXPECT_EQ(ring().Unlocks(), unlocks);
  engine.TogglePause();
  EXPECT_EQ(window.pauseCaption, kPauseCaption);
  const auto more = Hear(60000 * 4);
  heard.insert(heard.end(), more.begin(), more.end());
  // The 40000 frames before the pause and the 60000 after it are compared as one run, so a frame
  // lost or repeated at the join would show.
  for (size_t i = 0; i < 100000 * 2; ++i) ASSERT_EQ(heard[kLeadIn / 2 + i], f.decoded[i]) << i;
}

TEST_F(PlaybackTest, SeekBeyondTheLoopEndLandsThereAndJumpsAtOnce) {
  static const OggFixture f =
      MakeOggFixture("seek.ogg", 120000, 2, 44100, {"LOOPSTART=20000", "LOOPLENGTH=80000"});
  Play(f.path);
  Hear(kLeadIn);
  engine.SeekTo(110000);
  // The loop ends at 20000 + 80000 = 100000, so the request for 110000 is held there. The next
  // read is already at the loop end and jumps to 20000, which is the one jump counted below.
  EXPECT_EQ(window.seekPosition, 100000);
  // The feeder clears the request once it has refilled the ring. Advancing the device earlier
  // could still play what was there before the seek.
  ASSERT_TRUE(window.PumpUntil([&] { return engine.stream().flags.refillRequest == 0; }));
  EXPECT_EQ(engine.state.loopCount, 1);
  // play starts at 1 so that the 0 expected below must have been written by the call.
  uint32_t play = 1;
  ring().GetCurrentPosition(&play, nullptr);
  EXPECT_EQ(play, 0u) << "output restarts at ring offset 0";
  const auto heard = ring().Advance(8000 * 4);
  const auto* s = reinterpret_cast<const int16_t*>(heard.data());
  // No lead-in is skipped after a seek: the first sample heard is already frame 20000.
  for (size_t i = 0; i < 8000 * 2; ++i) ASSERT_EQ(s[i], f.decoded[20000 * 2 + i]) << i;
}

TEST_F(PlaybackTest, SeekByTenSecondsStaysWithinTheTrack) {
  static const OggFixture f = MakeOggFixture("seekby.ogg", 100000, 2, 44100, {"A=1", "B=2"});
  Play(f.path);
  Hear(kLeadIn);
  engine.SeekBy(-1);
  // Ten seconds back from near the start would be negative, so the seek is held at 0.
  EXPECT_EQ(window.seekPosition, 0);
  engine.SeekBy(+1);
  // One step is 10 * 44100 = 441000 frames. That is past the 100000 frames of this file, and both
  // the seek bar and the position take it unchanged.
  EXPECT_EQ(window.seekPosition, 441000);
  EXPECT_EQ(engine.state.position, 441000) << "a file played once is not clamped to a loop";
}

TEST_F(PlaybackTest, FadeOutTwiceFadesOnceAndTheTrackStopsAtSilence) {
  static const OggFixture f =
      MakeOggFixture("fadeloop.ogg", 100000, 2, 44100, {"LOOPSTART=0", "LOOPLENGTH=100000"});
  Play(f.path);
  Hear(kLeadIn + 20000 * 4);
  engine.FadeOut();
  Hear(40000);  // a few reads into the fade
  // The gain is copied here and compared after the second press without turning the device in
  // between, since another read would lower it.
  const float gain = engine.state.gain;
  EXPECT_LT(gain, 1.0f);
  engine.FadeOut();
  EXPECT_EQ(engine.state.gain, gain) << "the second press must not restart the fade";
  EXPECT_EQ(engine.state.gainStep, kFadeStep);
  // 200 reads: with one region per fill, 200 steps after the fade began.
  Hear(16384 * 200, 16384);
  EXPECT_EQ(engine.state.gain, 0.0f);
  // A whole ring is heard, so a region still holding sound from before the silence would show up.
  const auto tail = Hear(AudioStream::RingBytes);
  for (int16_t s : tail) ASSERT_EQ(s, 0);
  // The feeder only brings the gain down to 0. It is the tick that sees the finished fade, stops
  // the track, releases the ring and puts the gain back to 1 for the next one.
  engine.StatusTick();
  EXPECT_EQ(engine.state.playing, 0) << "a finished fade stops the track";
  EXPECT_EQ(device.ring(), nullptr);
  EXPECT_EQ(engine.state.gain, 1.0f);
}

TEST_F(PlaybackTest, TrackWithoutLoopIsHeardWholeThenOutputStopsOnResume) {
  static const OggFixture f = MakeOggFixture("short.ogg", 30000, 2, 44100, {"A=1", "B=2"});
  Play(f.path);
  EXPECT_EQ(engine.state.playToEnd, 1);
  // Two rings are heard so that each region comes round again after the track has ended; old
  // samples left in one would be heard a second time.
  const auto heard = Hear(kLeadIn + AudioStream::RingBytes * 2, 4096);
  for (size_t i = 0; i < f.decoded.size(); ++i) ASSERT_EQ(heard[kLeadIn / 2 + i], f.decoded[i]) << i;
  for (size_t i = kLeadIn / 2 + f.decoded.size(); i < heard.size(); ++i) {
    ASSERT_EQ(heard[i], 0) << "nothing stale after the end, sample " << i;
  }
  // The caption changes through window events after the feeder has ended, so they must be pumped
  // before the final state is checked.
  ASSERT_TRUE(window.PumpUntil([&] { return window.pauseCaption == kResumeCaption; }));
  // decoded counts samples of two bytes, so 30000 stereo frames make 120000 bytes of output.
  EXPECT_EQ(engine.state.OutputBytes, f.decoded.size() * 2) << "the silence after the end is not output";
  EXPECT_EQ(engine.state.trackInProgress, 0);
  EXPECT_EQ(engine.stream().flags.feederDone, 1);
  EXPECT_EQ(engine.state.playing, 1) << "an ended track stays until the next stop";
  EXPECT_FALSE(ring().IsPlaying());
  engine.TogglePause();  // no feeder: only the caption changes
  EXPECT_EQ(window.pauseCaption, kPauseCaption);
  EXPECT_FALSE(ring().IsPlaying());
}

TEST_F(PlaybackTest, StopWhileTheFeederRunsReturnsAfterItEnded) {
  static const OggFixture f = MakeOggFixture("stop.ogg", 100000, 2, 44100, {"LOOPSTART=0", "LOOPLENGTH=100000"});
  Play(f.path);
  Hear(kLeadIn);
  engine.StopPlayback();
  // This is checked without pumping or waiting: the stop itself must see the feeder end, because
  // it also closes the source and releases the ring that the feeder works on.
  EXPECT_EQ(engine.stream().flags.feederDone, 1);
  EXPECT_EQ(engine.state.playing, 0);
  EXPECT_EQ(device.ring(), nullptr);
  EXPECT_FALSE(engine.SourceOpen());
  // The stopped track's path is kept as the one to resume.
  EXPECT_EQ(engine.state.resumeLastPath, engine.state.PlayTarget);
  // Stopping twice, or pausing while stopped, is harmless.
  engine.StopPlayback();
  engine.TogglePause();
  EXPECT_EQ(window.pauseCaption, kPauseCaption);
}

TEST_F(PlaybackTest, ReplayStartsTheSameFileAgain) {
  static const OggFixture f = MakeOggFixture("replay.ogg", 60000, 2, 44100, {"A=1", "B=2"});
  Play(f.path);
  Hear(kLeadIn + 10000 * 4);
  engine.Replay();
  // Replay is called directly and not through Start, so the test has to wait for the first fill
  // itself before it turns the device.
  WaitForFirstFill();
  EXPECT_EQ(engine.state.CurrentKind, kind::kOggFile);
  EXPECT_EQ(engine.state.PlayFileName, u"replay.ogg");
  const auto heard = Hear(kLeadIn + 1000 * 4);
  for (size_t i = 0; i < 2000; ++i) ASSERT_EQ(heard[kLeadIn / 2 + i], f.decoded[i]) << i;
  // This file has no loop, so position times four is just what this play has delivered. A count
  // carried on from the first play would be larger.
  EXPECT_EQ(engine.state.OutputBytes, engine.state.position * 4) << "the count starts again with the track";
}

TEST_F(PlaybackTest, MissingOrForeignFilesFailTheStartWithTheTitleText) {
  const std::string missing = "/nonexistent/miravo/track.ogg";
  Play(missing);
  // A failed open shows up as the title text, with replay and the status check enabled again so
  // that the window is not left locked.
  EXPECT_EQ(engine.state.PlayTitle, kMissingFileOrFolder);
  EXPECT_TRUE(window.replayEnabled);
  EXPECT_EQ(engine.state.StatusEnabled, 1);
  EXPECT_EQ(engine.state.playing, 0);
  EXPECT_EQ(device.ring(), nullptr);
}

TEST_F(PlaybackTest, GameTracksWithoutAGameRegistryAreMissing) {
  engine.state.PlayTarget = u"ED6001.ogg";
  // Kind 1 marks a game track, whose folder comes from the game step and not from the target
  // itself.
  engine.state.RequestedKind = 1;
  engine.StartPlayback();
  EXPECT_EQ(engine.state.PlayTitle, kMissingFileOrFolder);
  // A missing game track also clears the target, whereas a game row without audio keeps it, as the
  // last test in this file shows.
  EXPECT_EQ(engine.state.PlayTarget, u"");
  EXPECT_TRUE(window.replayEnabled);
}

TEST_F(PlaybackTest, StreamFollowsTheFilesRateAndChannels) {
  struct Case {
    int channels, rate, ringChannels, deviceRate;
  };
  for (const Case& c : {Case{1, 8000, 1, 8000}, Case{2, 96000, 2, 96000}, Case{2, 44100, 2, 44100}}) {
    const std::string name = "rate" + std::to_string(c.rate) + "ch" + std::to_string(c.channels) + ".ogg";
    // The frame count equals the rate, so each file lasts one second and seekMax must equal c.rate
    // whatever the channel count.
    const OggFixture f = MakeOggFixture(name, static_cast<size_t>(c.rate), c.channels, c.rate, {"A=1", "B=2"});
    Play(f.path);
    ASSERT_EQ(engine.state.playing, 1) << name;
    EXPECT_EQ(device.openedRate(), c.deviceRate) << name;
    EXPECT_EQ(ring().Format().channels, c.ringChannels) << name;
    EXPECT_EQ(window.seekMax, c.rate) << name << ": the seek bar counts frames";
    // A frame takes 2 * channels bytes, so 1000 frames are 2000 bytes in mono and 4000 in stereo.
    const auto heard = Hear(kLeadIn + 1000 * 2 * c.channels);
    for (size_t i = 0; i < 1000u * c.channels; ++i) {
      ASSERT_EQ(heard[kLeadIn / 2 + i], f.decoded[i]) << name << " sample " << i;
    }
    engine.StopPlayback();
  }
}

TEST_F(PlaybackTest, LowerCaseTagsDoNotLoopButTheLoopBoxLoopsTheWholeFile) {
  static const OggFixture f = MakeOggFixture("lower.ogg", 20000, 2, 44100, {"loopstart=100", "looplength=1000"});
  Play(f.path);
  EXPECT_EQ(engine.state.playToEnd, 1);
  // Lower-case tag names leave the loop length at 0, and that is what selects playing once.
  EXPECT_EQ(engine.state.loopLength, 0);
  window.playlistShown = true;
  window.checked = {control::kLoopWholeFile};
  // The same file is started again while it still plays. With the box checked, the loop becomes
  // frames 0 to 20000 although the tags gave none.
  Play(f.path);
  EXPECT_EQ(engine.state.playToEnd, 0);
  EXPECT_EQ(engine.state.loopStart, 0);
  EXPECT_EQ(engine.state.loopLength, 20000);
  // 45000 frames pass the end of the file twice, at frames 20000 and 40000. Only the left channel
  // is compared.
  const auto heard = Hear(kLeadIn + 45000 * 4);
  for (size_t i = 0; i < 45000; ++i) {
    ASSERT_EQ(heard[kLeadIn / 2 + i * 2], f.decoded[(i % 20000) * 2]) << "frame " << i;
  }
}

TEST_F(PlaybackTest, NegativeLoopValuesPlayTheFileOnce) {
  // The length is valid by itself, but a negative start rejects the whole loop; it is not moved up
  // to 0.
  static const OggFixture f = MakeOggFixture("negative.ogg", 20000, 2, 44100, {"LOOPSTART=-5", "LOOPLENGTH=1000"});
  Play(f.path);
  EXPECT_EQ(engine.state.playToEnd, 1);
}

TEST_F(PlaybackTest, ContinuousPlayFadesAfterTheLoopCount) {
  // The first fill delivers 24,576 frames: no jump yet.
  static const OggFixture f = MakeOggFixture("count.ogg", 60000, 2, 44100, {"LOOPSTART=0", "LOOPLENGTH=30000"});
  window.playlistShown = true;
  window.checked = {control::kContinuous};
  // With a setting of 2 the fade may begin only after the second jump, which comes when frame
  // 60000 is delivered.
  window.loopCountSetting = 2;
  Play(f.path);
  Hear(kLeadIn);
  engine.StatusTick();
  // Fewer than two jumps have been made by now, so the tick must leave the gain step alone.
  EXPECT_EQ(engine.state.gainStep, 0.0f) << engine.state.loopCount;
  // 40000 more heard frames, plus what the feeder has already written ahead, take delivery past
  // frame 60000 and so past the second jump.
  Hear(40000 * 4);
  ASSERT_GE(engine.state.loopCount, 2);
  engine.StatusTick();
  // The jumps are counted while the ring is filled, but the fade starts in the tick, so it needs
  // the call above.
  EXPECT_EQ(engine.state.gainStep, kFadeStep);
}

// Multi-game play and continuous play fade a track out after the loop count;
// once the fade has reached silence the track ends, and it never comes back.
TEST_F(PlaybackTest, AFadeAfterTheLoopCountFallsToSilenceOnceAndEndsTheTrack) {
  static const OggFixture f = MakeOggFixture("fadeend.ogg", 60000, 2, 44100, {"LOOPSTART=0", "LOOPLENGTH=30000"});
  struct Case {
    const char* name;
    bool continuous;
  };
  for (const Case& c : {Case{"multi-game play", false}, Case{"continuous play", true}}) {
    SCOPED_TRACE(c.name);
    // Both cases share one window, so each round sets every switch again. A box left checked by
    // the other case would change which rule ends the track.
    window.multiGamePlaying = !c.continuous;
    window.playlistShown = c.continuous;
    window.checked.clear();
    if (c.continuous) window.checked.push_back(control::kContinuous);
    window.loopCountSetting = 1;
    Play(f.path);
    ASSERT_EQ(engine.state.playing, 1);

    // One region per step is one read, so one fade step; the tick follows.
    std::vector<bool> silentBlocks;
    bool ended = false;
    // The fade itself takes 200 steps. The rest of the limit leaves room for the lead-in, the
    // first lap and the delay of the ring, and stops a test whose track never ends.
    for (int step = 0; step < 1000 && !ended; ++step) {
      const auto block = Hear(16384, 16384);
      // A block counts as silent only if every sample is 0, so even the faintest end of the fade
      // still counts as sound.
      silentBlocks.push_back(std::all_of(block.begin(), block.end(), [](int16_t v) { return v == 0; }));
      engine.StatusTick();
      // The two modes end differently: in multi-game play the tick stops the track, while in
      // continuous play the feeder runs out by itself.
      ended = c.continuous ? !engine.stream().FeederRunning() : engine.state.playing == 0;
    }
    ASSERT_TRUE(ended) << "the faded track never ended";
    // After the lead-in: sound, then silence for good.
    const size_t firstSound = kLeadIn / 16384;
    // Blocks are as long as one region, so this index is the first block after the lead-in.
    EXPECT_FALSE(silentBlocks[firstSound]);
    // A comeback is a sounding block right after a silent one. Counting starts behind the first
    // sounding block, so the change from lead-in to music is not taken for one.
    size_t comebacks = 0;
    for (size_t i = firstSound + 1; i < silentBlocks.size(); ++i)
      comebacks += silentBlocks[i - 1] && !silentBlocks[i];
    EXPECT_EQ(comebacks, 0u) << "the sound came back after the fade had reached silence";
    if (c.continuous) {
      EXPECT_TRUE(silentBlocks.back()) << "the feeder ends after the silence has been heard";
    } else {
      EXPECT_EQ(device.ring(), nullptr) << "the stop after the fade releases the ring";
    }
    engine.StopPlayback();
  }
}

// A loop of a few frames is played from a decoded copy: the same frames as a
// decoder seek at every jump gives, but one seek in all, not one per frame.
TEST_F(PlaybackTest, TinyLoopsSoundTheSameAndCostOneDecoderSeek) {
  struct Case {
    const char* name;
    size_t loopStart, loopLength;
    int channels;
  };
  for (const Case& c : {Case{"one frame", 1000, 1, 2}, Case{"seven frames", 1000, 7, 2},
                        Case{"one frame, mono", 3000, 1, 1}, Case{"just under a ring", 5000, 40000, 2}}) {
    SCOPED_TRACE(c.name);
    const std::string start = "LOOPSTART=" + std::to_string(c.loopStart);
    const std::string length = "LOOPLENGTH=" + std::to_string(c.loopLength);
    // The loop length and channel count are part of the name, so the two one-frame cases get
    // separate files.
    const OggFixture f = MakeOggFixture(
        std::string("tiny_") + std::to_string(c.loopLength) + "_" + std::to_string(c.channels) + ".ogg", 60000,
        c.channels, 44100, {start, length});
    Play(f.path);
    ASSERT_EQ(engine.state.playToEnd, 0);
    // 150000 frames make even the longest loop jump three times, at frames 45000, 85000 and
    // 125000.
    const size_t frames = 150000;
    // A mono frame is one sample and a stereo frame two; the byte count and both indexes below are
    // built on this.
    const size_t frameSamples = c.channels == 1 ? 1 : 2;
    const auto heard = Hear(kLeadIn + frames * 2 * frameSamples);
    for (size_t i = 0; i < frames; ++i) {
      const size_t src = LoopedFrame(i, c.loopStart, c.loopLength);
      for (size_t ch = 0; ch < frameSamples; ++ch) {
        ASSERT_EQ(heard[kLeadIn / 2 + i * frameSamples + ch], f.decoded[src * frameSamples + ch]) << "frame " << i;
      }
    }
    // The one-frame loop at 1000 jumps for each of the 148999 heard frames after its end, so
    // seeking at each jump would go far beyond this limit.
    EXPECT_LE(engine.ogg().decoderSeeks(), 2u) << "the start's seek and one to make the copy";
    EXPECT_GT(engine.state.loopCount, 1);
  }
}

TEST_F(PlaybackTest, StreamVolumeSliderSetsRingVolumeAndLabel) {
  static const OggFixture f = MakeOggFixture("volume.ogg", 20000, 2, 44100, {"A=1", "B=2"});
  Play(f.path);
  struct Case {
    int32_t position, volume;
    const char16_t* label;
  };
  // Positions 1 and 0 both mean full volume, and -498 gives the silence value. Labels are padded
  // with spaces to three characters, so the padding is compared too.
  for (const Case& c : {Case{1, 0, u"100"}, Case{0, 0, u"100"}, Case{-100, -707, u" 79"},
                        Case{-498, platform::kVolumeSilence, u"  0"}}) {
    window.streamVolumePosition = c.position;
    // Moving the slider does nothing by itself; the tick reads its position and sets the ring
    // volume and the label.
    engine.StatusTick();
    EXPECT_EQ(ring().Volume(), c.volume) << c.position;
    EXPECT_EQ(window.streamVolumeLabel, c.label) << c.position;
  }
  EXPECT_EQ(engine.state.dsoundVolumePos, -498);
  window.streamVolumePosition = 0;
  engine.StatusTick();
  EXPECT_EQ(engine.state.dsoundVolumePos, 1) << "0 is stored as 1";
}

TEST_F(PlaybackTest, SeekBarEventsFollowTheDragAndPageRules) {
  static const OggFixture f = MakeOggFixture("seekbar.ogg", 100000, 2, 44100, {"LOOPSTART=0", "LOOPLENGTH=90000"});
  Play(f.path);
  engine.SeekBarDragging();
  EXPECT_EQ(engine.state.dragging, 1);
  // With dragging at 1 the end of tracking performs the seek. With 2, as after a page step, it
  // only resets the state to 0.
  engine.SeekBarEndTracking(30000);  // the drag ends: seek to the thumb
  EXPECT_EQ(engine.state.dragging, 0);
  EXPECT_EQ(engine.state.position, 30000);

  // A page step seeks one more line in the same direction, and the end of
  // tracking that follows it does nothing.
  engine.SeekBarPageStep(+1, 40000, 1000, 0, 100000);
  // The thumb is at 40000 and one line is 1000, so the step lands on 41000, still before the loop
  // end at 90000.
  EXPECT_EQ(engine.state.position, 41000);
  EXPECT_EQ(engine.state.dragging, 2);
  engine.SeekBarEndTracking(41000);
  EXPECT_EQ(engine.state.dragging, 0);
  EXPECT_EQ(engine.state.position, 41000);

  engine.SeekBarPageStep(-1, 500, 1000, 0, 100000);
  // 500 - 1000 would be -500, so the position is held at the lower end of the range.
  EXPECT_EQ(engine.state.position, 0) << "kept within the range";
  engine.SeekBarPageStep(+1, 100000, 1000, 0, 100000);  // already at the end: no seek
  // The position left by the previous step shows that no seek was made, although dragging is set
  // to 2 all the same.
  EXPECT_EQ(engine.state.position, 0);
  EXPECT_EQ(engine.state.dragging, 2);
}

TEST(AudioDevice, OpenFailuresGiveTheStepsText) {
  struct Case {
    platform::DeviceOpenResult result;
    const char16_t* start;
  };
  for (const Case& c : {Case{platform::DeviceOpenResult::kNoDevice, u"DirectSoundを生成できません。"},
                        Case{platform::DeviceOpenResult::kNoExclusiveAccess, u"DirectSoundの強調レベル"},
                        Case{platform::DeviceOpenResult::kNoPrimaryBuffer, u"DirectSoundのプライマリバッファ"}}) {
    // Each case gets its own device and stream, with no engine around them, and the failure is set
    // before the open that is to meet it.
    platform::ManualSoundDevice device;
    test::RecordingWindow window;
    AudioStream stream(device, window);
    device.failOpenWith = c.result;
    const std::u16string text = stream.OpenAudioDevice(44100);
    // The text begins with the step that failed and ends with the same advice in each case.
    EXPECT_TRUE(text.starts_with(c.start));
    EXPECT_TRUE(text.ends_with(u"\nDirectX7が正常にインストールされているか確認してください。"));
  }
}

TEST_F(PlaybackTest, RingThatCannotBeCreatedIsReportedAfterTenTries) {
  static const OggFixture f = MakeOggFixture("nobuffer.ogg", 20000, 2, 44100, {"A=1", "B=2"});
  // Each attempt to create the buffer now fails the same way, so the start uses up its ten tries
  // and then gives up.
  device.failBuffersWith = platform::kBufferErrorBadFormat;
  engine.state.PlayTitle = u"title";
  Play(f.path);
  EXPECT_EQ(device.bufferAttempts, 10);
  // The general message comes first and then the reason, which matches the error code set above.
  ASSERT_EQ(window.messages.size(), 2u);
  EXPECT_EQ(window.messages[0].first, u"DirectSoundが開けませんでした。");
  EXPECT_EQ(window.messages[1].first, u"指定したウェーブ フォーマットはサポートされていない。");
  EXPECT_EQ(engine.state.playing, 0);
  EXPECT_TRUE(window.replayEnabled);
  // The title set before the start ends up in the album field even though nothing was played.
  EXPECT_EQ(engine.state.TagAlbum, u"title");
}

}  // namespace
}  // namespace miravo::engine

namespace miravo::engine {
namespace {

// A game track names its file relative to the music folder the game step
// found; a movie row without music ends the start quietly; a plug-in file
// starts the song lists afresh.
TEST_F(PlaybackTest, GameStepsDecideWhereATrackOpensAndWhetherItPlays) {
  static const OggFixture f = MakeOggFixture("game-step.ogg", 44100, 2, 44100, {"TITLE=Step"});
  ASSERT_FALSE(f.decoded.empty());
  const std::filesystem::path file(f.path);
  const std::u16string name = platform::Utf8ToUtf16(file.filename().string());
  int prepared = 0;
  GameTrackStart next = GameTrackStart::kPlay;
  // The step captures next by reference, so changing it between starts changes the answer without
  // installing a new function.
  engine.seams.prepareGameTrack = [&](EngineState& state) {
    ++prepared;
    // The target is already in the state when the step is asked.
    EXPECT_EQ(state.PlayTarget, name);
    return GameTrackPlan{next, file.parent_path()};
  };
  engine.workingFolder = "/nonexistent";  // a game track never opens from here

  // The target is a bare file name, so it can only be opened by joining it to the folder in the
  // returned plan.
  Start(name, 1);
  EXPECT_EQ(prepared, 1);
  ASSERT_EQ(engine.state.playing, 1);

  next = GameTrackStart::kNoAudio;
  engine.state.PlayTitle = u"★オープニング";
  // This is cleared first so that finding it true afterwards proves this start enabled it.
  window.replayEnabled = false;
  Start(name, 1);
  EXPECT_EQ(prepared, 2);
  EXPECT_EQ(engine.state.playing, 0);
  // The track from the first start was still playing, so a row without audio must still stop it
  // and close its source.
  EXPECT_FALSE(engine.SourceOpen());
  EXPECT_EQ(engine.state.PlayTitle, u"★オープニング");  // no failure text
  EXPECT_EQ(engine.state.PlayTarget, name);             // replay asks again
  EXPECT_TRUE(window.replayEnabled);

  next = GameTrackStart::kMissing;
  Start(name, 1);
  EXPECT_EQ(engine.state.PlayTitle, kMissingFileOrFolder);
  EXPECT_TRUE(engine.state.PlayTarget.empty());

  engine.state.lastRow = 40;
  Start(u"/nonexistent/file.kpi-music", kind::kPluginFile);
  // The file cannot be opened, yet the row goes from 40 to 0, so the lists are reset whether or
  // not the plug-in file plays.
  EXPECT_EQ(engine.state.lastRow, 0);
}

}  // namespace
}  // namespace miravo::engine
