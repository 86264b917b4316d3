// A test fixture with the real engine on a sound device whose clock the test
// turns: start a track, let the device take bytes, get back what was heard.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/playback_control.h"
#include "platform/manual_sound_device.h"
#include "tests/support/recording_window.h"
#include "tests/support/ring_listening.h"

namespace miravo::test {

class ManualPlaybackTest : public ::testing::Test {
 protected:
  ManualPlaybackTest() = default;
  explicit ManualPlaybackTest(engine::FeederTiming timing) : engine{device, window, timing} {}

  void SetUp() override { ASSERT_EQ(engine.stream().OpenAudioDevice(44100), u""); }

  // Starts `target` as `kind` and waits for the feeder's first fill.
  void Start(const std::u16string& target, engine::SourceKind kind) {
    engine.state.PlayTarget = target;
    engine.state.RequestedKind = kind;
    engine.StartPlayback();
    WaitForFirstFill();
  }

  // The silent new ring counts one unlock; the feeder's first fill the next.
  void WaitForFirstFill() {
    if (engine.state.playing == 1) {
      ASSERT_TRUE(window.PumpUntil([&] { return ring().Unlocks() >= 2; }));
    }
  }

  platform::ManualRing& ring() { return *device.ring(); }

  // Lets the device take `bytes` in steps and waits for the feeder to refill
  // each step; returns the samples heard.
  std::vector<int16_t> Hear(size_t bytes, size_t step = 16384) {
    return HearThroughRing(ring(), engine.stream().wakeEvent, bytes, step);
  }

  platform::ManualSoundDevice device;
  RecordingWindow window;
  engine::PlaybackEngine engine{device, window,
                                engine::FeederTiming{std::chrono::milliseconds(2), std::chrono::milliseconds(0)}};
};

}  // namespace miravo::test
