// The engine called again from inside its own waits, as window events call
// it: a held arrow key, a media key, a second start from the command line.
// A real feeder runs on a hand-turned ring; the calls come from the window's
// pump, exactly where the engine lets events run.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/entry_gate.h"
#include "engine/playback_control.h"
#include "tests/engine/mpeg_reference.h"
#include "tests/support/manual_playback.h"
#include "tests/support/ogg_fixtures.h"
#include "tools/testdata/mp3_writer.h"
#include "tools/testdata/tone.h"

namespace miravo::engine {
namespace {

using namespace std::chrono_literals;

// Ends the process when a test hangs in the engine, with a line that says
// where, instead of waiting for the test runner's timeout.
class HangWatch {
 public:
  explicit HangWatch(const char* what, std::chrono::seconds limit = 30s)
      : thread_([this, what, limit] {
          std::unique_lock lock(mutex_);
          if (!done_cv_.wait_for(lock, limit, [this] { return done_; })) {
            std::fprintf(stderr, "hung: %s\n", what);
            std::_Exit(1);
          }
        }) {}
  ~HangWatch() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    done_cv_.notify_one();
    thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable done_cv_;
  bool done_ = false;
  std::thread thread_;
};

std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

const test::OggFixture& LoopedOgg(const char* name) {
  static const test::OggFixture a =
      test::MakeOggFixture("reentry_a.ogg", 441000, 2, 44100, {"LOOPSTART=44100", "LOOPLENGTH=300000"});
  static const test::OggFixture b =
      test::MakeOggFixture("reentry_b.ogg", 220500, 2, 44100, {"LOOPSTART=0", "LOOPLENGTH=220500"});
  return std::string(name) == "a" ? a : b;
}

const std::string& MpegFile() {
  static const std::string path = [] {
    testdata::Mp3Encoding e;
    e.rate = 44100;
    e.channels = 2;
    const auto stream = testdata::EncodeMp3(testdata::Tone(330, 44100 * 30, 2, 44100, 0.6), e);
    return test::WriteMpegFixture("reentry.mp3", stream.bytes);
  }();
  return path;
}

class ReentryTest : public test::ManualPlaybackTest {
 protected:
  // The feeder pauses 5 ms inside each fill, so a seek made meanwhile must
  // wait for it, with window events running.
  ReentryTest() : ManualPlaybackTest(FeederTiming{2ms, 5ms}) {}
  void TearDown() override { window.onPump = nullptr; }

  // Lets the device take a little and returns while the feeder refills it.
  void CatchTheFeederFilling() {
    ring().Advance(4096);
    engine.stream().wakeEvent.Set();
    std::this_thread::sleep_for(1ms);
  }
};

// Held arrow keys: every wait of a seek gets more seeks, and now and then a
// pause, while the feeder decodes. Each source must only ever be moved while
// the feeder keeps away from it (the sanitizers see it otherwise), and the
// last seek must land where it was asked to.
TEST_F(ReentryTest, SeeksAndPausesFromInsideASeekRunAfterIt) {
  struct Case {
    const char* name;
    SourceKind kind;
  };
  for (const Case& c : {Case{"ogg", kind::kOggFile}, Case{"mpeg", kind::kMpegFile}}) {
    SCOPED_TRACE(c.name);
    HangWatch watch("seeks inside a seek");
    const std::string path = c.kind == kind::kOggFile ? LoopedOgg("a").path : MpegFile();
    Start(Wide(path), c.kind);
    ASSERT_EQ(engine.state.playing, 1);
    Hear(AudioStream::RingBytes);

    int nested = 0;
    window.onPump = [&] {
      ++nested;
      if (nested % 7 == 0) {
        engine.TogglePause();
      } else {
        engine.SeekBy(nested % 2 == 0 ? +1 : -1);
      }
    };
    for (int i = 0; i < 200 && nested < 60; ++i) {
      if (!engine.paused()) CatchTheFeederFilling();
      engine.SeekBy(i % 2 == 0 ? +1 : -1);
    }
    window.onPump = nullptr;
    EXPECT_GT(nested, 0) << "no call came from inside a wait: the test proves nothing";
    if (engine.paused()) engine.TogglePause();
    ASSERT_EQ(engine.state.playing, 1);
    EXPECT_TRUE(engine.stream().FeederRunning());

    if (c.kind == kind::kOggFile) {
      const auto& f = LoopedOgg("a");
      engine.SeekTo(100000);
      ASSERT_TRUE(window.PumpUntil([&] { return engine.stream().flags.refillRequest == 0; }));
      // Output restarts at ring offset 0 with the frame the seek asked for.
      const auto heard = Hear(20000 * 4);
      for (size_t i = 0; i < 20000 * 2; ++i) {
        ASSERT_EQ(heard[i], f.decoded[100000 * 2 + i]) << "sample " << i << " after the last seek";
      }
    }
    engine.StopPlayback();
    EXPECT_FALSE(engine.stream().FeederRunning());
  }
}

// A stop that arrives while a seek waits for the feeder must not wait for a
// feeder that is parked for the seek: the seek ends, then the stop.
TEST_F(ReentryTest, StopFromInsideASeekEndsPlayback) {
  HangWatch watch("a stop inside a seek");
  Start(Wide(LoopedOgg("a").path), kind::kOggFile);
  Hear(AudioStream::RingBytes);
  bool stopped = false;
  window.onPump = [&] {
    if (!stopped) stopped = true, engine.StopPlayback();
  };
  for (int i = 0; i < 200 && !stopped; ++i) {
    CatchTheFeederFilling();
    engine.SeekTo(1000 + i);
  }
  window.onPump = nullptr;
  ASSERT_TRUE(stopped) << "no stop came from inside a seek's wait";
  EXPECT_EQ(engine.state.playing, 0);
  EXPECT_FALSE(engine.stream().FeederRunning());
  EXPECT_FALSE(engine.SourceOpen());
  EXPECT_EQ(device.ring(), nullptr);
}

// A second start while the first one stops the old track (a file handed
// over from the command line): the newer one wins and plays alone.
TEST_F(ReentryTest, StartFromInsideAStartPlaysTheNewerTrack) {
  HangWatch watch("a start inside a start");
  const auto& a = LoopedOgg("a");
  const auto& b = LoopedOgg("b");
  Start(Wide(a.path), kind::kOggFile);
  Hear(AudioStream::RingBytes);

  bool fired = false;
  window.onPump = [&] {
    if (fired) return;
    fired = true;
    engine.state.PlayTarget = Wide(b.path);
    engine.state.RequestedKind = kind::kOggFile;
    engine.StartPlayback();
  };
  engine.state.PlayTarget = Wide(a.path);  // the same file again
  engine.state.RequestedKind = kind::kOggFile;
  engine.StartPlayback();
  window.onPump = nullptr;
  ASSERT_TRUE(fired);
  WaitForFirstFill();
  EXPECT_EQ(engine.state.PlayTarget, Wide(b.path));
  ASSERT_EQ(engine.state.playing, 1);
  EXPECT_EQ(engine.state.StatusEnabled, 1);

  const auto heard = Hear(AudioStream::FirstFillOffset + 30000 * 4);
  const size_t at = AudioStream::FirstFillOffset / 2;
  for (size_t i = 0; i < 30000 * 2; ++i) ASSERT_EQ(heard[at + i], b.decoded[i]) << "sample " << i;
  engine.StopPlayback();
  EXPECT_FALSE(engine.stream().FeederRunning());
}

// A memory track whose loader is slow: a stop or a start arriving while the
// start waits for the first bytes ends that wait at once and aborts the
// loader; a start then plays its own track.
TEST_F(ReentryTest, RequestsWhileTheLoaderRunsEndTheWait) {
  struct Case {
    const char* name;
    bool thenStartOgg;
  };
  for (const Case& c : {Case{"stop", false}, Case{"start", true}}) {
    SCOPED_TRACE(c.name);
    HangWatch watch("a request while the loader runs");
    std::atomic<bool> aborted{false};
    engine.seams.prepareGameTrack = [](EngineState&) { return GameTrackPlan{GameTrackStart::kPlay, {}}; };
    engine.seams.loadGameTrack = [&](SourceKind, const std::u16string&, MemoryTrack&,
                                     const DecodeProgress& progress) {
      while (!progress.AbortRequested()) std::this_thread::sleep_for(1ms);
      aborted = true;
    };
    int pumps = 0;
    window.onPump = [&] {
      if (++pumps != 5) return;
      if (c.thenStartOgg) {
        engine.state.PlayTarget = Wide(LoopedOgg("b").path);
        engine.state.RequestedKind = kind::kOggFile;
        engine.StartPlayback();
      } else {
        engine.StopPlayback();
      }
    };
    engine.state.PlayTarget = u"slow.dec";
    engine.state.RequestedKind = 10;
    engine.StartPlayback();
    window.onPump = nullptr;
    EXPECT_TRUE(aborted);
    if (c.thenStartOgg) {
      WaitForFirstFill();
      EXPECT_EQ(engine.state.playing, 1);
      EXPECT_TRUE(engine.ogg().IsOpen());
      EXPECT_FALSE(engine.memory().IsOpen());
      engine.StopPlayback();
    } else {
      EXPECT_EQ(engine.state.playing, 0);
      EXPECT_FALSE(engine.SourceOpen());
    }
    EXPECT_FALSE(engine.stream().FeederRunning());
  }
}

TEST(EntryGate, NestedCallsAreQueuedSupersededOrDropped) {
  EntryGate gate;
  std::vector<std::string> ran;
  auto call = [&](Operation op, std::string name) {
    auto again = [&ran, name] { ran.push_back(name); };
    if (gate.TryEnter(op, again)) {
      ran.push_back(name + " at once");
      gate.Leave();
    }
  };
  ASSERT_TRUE(gate.TryEnter(Operation::kSeek, nullptr));
  call(Operation::kSeek, "seek 1");
  call(Operation::kPause, "pause");
  call(Operation::kCheck, "tick");  // its timer comes again
  EXPECT_EQ(gate.queued(), 2u);
  gate.Leave();
  EXPECT_EQ(ran, (std::vector<std::string>{"seek 1", "pause"}));

  ran.clear();
  ASSERT_TRUE(gate.TryEnter(Operation::kSeek, nullptr));
  call(Operation::kSeek, "seek of the old track");
  call(Operation::kChangeTrack, "stop");
  EXPECT_TRUE(gate.trackChangeQueued());
  call(Operation::kSeek, "seek after the stop");  // nothing left to seek
  call(Operation::kChangeTrack, "start");         // the newer request wins
  gate.Leave();
  EXPECT_FALSE(gate.trackChangeQueued());
  EXPECT_EQ(ran, (std::vector<std::string>{"start"}));

  ran.clear();
  ASSERT_TRUE(gate.TryEnter(Operation::kSeek, nullptr));
  for (int i = 0; i < 100; ++i) call(Operation::kSeek, "held key");
  EXPECT_EQ(gate.queued(), EntryGate::kMaxQueued);
  gate.Leave();
  EXPECT_EQ(ran.size(), EntryGate::kMaxQueued);
}

}  // namespace
}  // namespace miravo::engine
