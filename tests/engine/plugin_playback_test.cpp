// Plug-in files through the whole engine, the real host and the suite's own
// plug-in, on a device whose clock the test turns: a sub-song heard sample
// for sample and ended (never looped, whatever the playlist's box says), a
// seek, a library without a record, a file the plug-in refuses, and a
// plug-in that crashes or hangs while it plays.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "engine/playback_control.h"
#include "engine/plugin_host.h"
#include "tests/support/manual_playback.h"

namespace miravo::engine {
namespace {

using namespace std::chrono_literals;

int16_t SineSample(int subsong, size_t frame) {
  const double step = 2.0 * 3.14159265358979323846 * 220.0 * subsong / 48000;
  return static_cast<int16_t>(std::lround(8000.0 * std::sin(step * static_cast<double>(frame))));
}

// The index of the first sample that is not silence, or -1.
ptrdiff_t FirstSound(const std::vector<int16_t>& heard) {
  for (size_t i = 0; i < heard.size(); ++i) {
    if (heard[i] != 0) return static_cast<ptrdiff_t>(i);
  }
  return -1;
}

class PluginPlaybackTest : public test::ManualPlaybackTest {
 protected:
  void SetUp() override {
    ManualPlaybackTest::SetUp();
    engine.seams.loadPlugin = [this](const std::u16string& module) {
      ++loads;
      PluginLoad load;
      std::string error;
      auto host = PluginHost::Start(MIRAVO_KPI_HOST, std::string(module.begin(), module.end()), &error);
      if (!host) {
        load.failure = u"no host";
        return load;
      }
      load.connection = std::make_unique<HostedPlugin>(std::move(host), waits);
      return load;
    };
  }

  void Play(const std::string& target, const char* library = MIRAVO_TEST_KPI) {
    engine.state.pluginModule = std::u16string(library, library + std::char_traits<char>::length(library));
    Start(std::u16string(target.begin(), target.end()), kind::kPluginFile);
  }

  HostedPlugin::Waits waits{2s, 1s, 1s};
  int loads = 0;
};

TEST_F(PluginPlaybackTest, ASubSongIsHeardWholeOnceAndEndsEvenWithTheWholeFileLoopBoxChecked) {
  window.playlistShown = true;
  window.checked = {control::kLoopWholeFile};
  Play("/music/x-sine.mtk::0002");
  ASSERT_EQ(engine.state.playing, 1);
  EXPECT_EQ(loads, 1);
  EXPECT_EQ(engine.state.rate, 48000);
  EXPECT_EQ(engine.state.channels, 2);
  EXPECT_EQ(engine.state.loopStart, 0);
  EXPECT_EQ(engine.state.loopLength, 96000) << "2,000 ms at 48 kHz";
  EXPECT_EQ(engine.state.totalBytes, 96000 * 4);
  EXPECT_EQ(engine.state.playToEnd, 1);
  EXPECT_EQ(window.seekMax, 96000);

  const std::vector<int16_t> heard = Hear(96000 * 4 + 2 * AudioStream::RingBytes, 8192);
  const ptrdiff_t start = FirstSound(heard);
  ASSERT_GE(start, 0);
  // Sub-song 2 from its start (500 Hz), both channels, then silence.
  const auto first = static_cast<size_t>(start) - 2;  // frame 0 of a sine is 0
  for (size_t f = 0; f < 96000; ++f) {
    ASSERT_EQ(heard[first + 2 * f], SineSample(2, f)) << f;
    ASSERT_EQ(heard[first + 2 * f + 1], SineSample(2, f)) << f;
  }
  for (size_t i = first + 2 * 96000; i < heard.size(); ++i) ASSERT_EQ(heard[i], 0) << i;
  ASSERT_TRUE(window.PumpUntil([&] { return window.pauseCaption == kResumeCaption; })) << "the track ended";
  engine.StopPlayback();
  EXPECT_FALSE(engine.plugin().IsOpen()) << "closed and unloaded at the stop";
}

TEST_F(PluginPlaybackTest, ASeekMovesASeekablePlugInAndOnlyThePositionOfAnotherOne) {
  // The ramp's left channel goes up by one a frame; a seek shows as the one
  // place where it does not, and lands where the plug-in was moved to.
  auto jumpTarget = [](const std::vector<int16_t>& heard) -> std::optional<int16_t> {
    for (size_t i = 0; i + 2 < heard.size(); i += 2) {
      if (heard[i] == 0 || heard[i + 2] == 0) continue;
      if (static_cast<int16_t>((heard[i] + 1) & 0x7FFF) != heard[i + 2]) return heard[i + 2];
    }
    return std::nullopt;
  };
  constexpr auto kTarget = static_cast<int16_t>(88200 & 0x7FFF);  // frame 88,200: 2,000 ms
  Play("/music/a-ramp.mtk");
  ASSERT_EQ(engine.state.playing, 1);
  std::vector<int16_t> heard = Hear(AudioStream::RingBytes, 8192);
  engine.SeekTo(88200);
  EXPECT_EQ(engine.state.position.load() / 88200, 1);
  std::vector<int16_t> after = Hear(AudioStream::RingBytes, 8192);
  heard.insert(heard.end(), after.begin(), after.end());
  EXPECT_EQ(jumpTarget(heard), kTarget) << "the plug-in was moved to 2,000 ms";
  engine.StopPlayback();

  Play("/music/a-fixed.mtk");
  ASSERT_EQ(engine.state.playing, 1);
  heard = Hear(AudioStream::RingBytes, 8192);
  engine.SeekTo(88200);
  EXPECT_EQ(engine.state.position.load() / 88200, 1) << "the position shows the target";
  after = Hear(AudioStream::RingBytes, 8192);
  heard.insert(heard.end(), after.begin(), after.end());
  EXPECT_EQ(jumpTarget(heard), std::nullopt) << "a plug-in that cannot seek plays on where it was";
  engine.StopPlayback();
}

TEST_F(PluginPlaybackTest, ALibraryWithoutARecordSaysSoAndARefusedFileEndsTheStartSilently) {
  Play("/music/x-sine.mtk", MIRAVO_TEST_KPI_NO_RECORD);
  EXPECT_EQ(engine.state.playing, 0);
  ASSERT_EQ(window.messages.size(), 1u);
  EXPECT_EQ(window.messages[0].second, u"ファイルが存在しません。");
  EXPECT_EQ(engine.state.PlayTitle, u"kpi構造体を獲得できませんでした。");
  EXPECT_TRUE(window.replayEnabled);
  engine.StopPlayback();

  window.messages.clear();
  window.replayEnabled = false;
  engine.state.PlayTitle = u"before";
  Play("/music/plain.mtk");
  EXPECT_EQ(engine.state.playing, 0);
  EXPECT_TRUE(window.messages.empty());
  EXPECT_EQ(engine.state.PlayTitle, u"before");
  EXPECT_TRUE(window.replayEnabled);
  EXPECT_TRUE(engine.plugin().IsOpen()) << "loaded until the next stop";
  engine.StopPlayback();
  EXPECT_FALSE(engine.plugin().IsOpen());
}

TEST_F(PluginPlaybackTest, APlugInThatCrashesOrHangsEndsItsTrackAndTheNextOnePlays) {
  waits.render = 150ms;
  for (const char* name : {"/music/x-crash.mtk", "/music/x-hang.mtk"}) {
    SCOPED_TRACE(name);
    Play(name);
    ASSERT_EQ(engine.state.playing, 1);
    Hear(4 * AudioStream::RingBytes, 8192);
    ASSERT_TRUE(window.PumpUntil([&] { return window.pauseCaption == kResumeCaption; }, 5s)) << "the track ended";
    engine.StopPlayback();
  }
  Play("/music/x-sine.mtk::0001");
  ASSERT_EQ(engine.state.playing, 1);
  // After the ring's lead-in, the sub-song from its start.
  const std::vector<int16_t> heard = Hear(AudioStream::RingBytes, 8192);
  const ptrdiff_t start = FirstSound(heard);
  ASSERT_GE(start, 2);
  for (size_t f = 0; f < 4096; ++f)
    ASSERT_EQ(heard[static_cast<size_t>(start) - 2 + 2 * f], SineSample(1, f)) << f;
  engine.StopPlayback();
}

}  // namespace
}  // namespace miravo::engine
