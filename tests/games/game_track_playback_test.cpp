// The loader plugged into the engine as its loadGameTrack seam: a "wav.dat"
// track is loaded on the loader thread and heard with the loop its archive
// gives.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <vector>

#include "engine/playback_control.h"
#include "games/game_track_loader.h"
#include "platform/manual_sound_device.h"
#include "tests/support/recording_window.h"
#include "tests/support/temp_dir.h"
#include "tools/testdata/game_archive_writer.h"
#include "tools/testdata/game_wav_writer.h"
#include "tools/testdata/tone.h"

namespace miravo::games {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(GameTrackPlayback, AWavDatTrackPlaysThroughTheEngineAndJumpsAtItsLoopEnd) {
  test::TempDir temp;
  const fs::path prefix = temp.path() / "prefix";
  fs::create_directories(prefix / "dosdevices");
  fs::create_directories(prefix / "drive_c" / "FALCOM" / "ZWEI");
  fs::create_directory_symlink("../drive_c", prefix / "dosdevices" / "c:");
  const platform::EnvironmentLookup env = [&](const char* name) -> std::optional<std::string> {
    if (std::string_view(name) == "WINEPREFIX") return prefix.string();
    return std::nullopt;
  };

  const size_t frames = 40000;
  const auto pcm = testdata::Melody(21, frames, 2, 44100, 3000);
  const std::string loopText = "bgm07,10000,30000;";
  const auto archive = testdata::IndexedArchive(
      2, 32, {{"bgm07", testdata::WavImage(pcm)}, {"bgm", std::vector<uint8_t>(loopText.begin(), loopText.end())}});
  std::ofstream(prefix / "drive_c" / "FALCOM" / "ZWEI" / "wav.dat", std::ios::binary)
      .write(reinterpret_cast<const char*>(archive.data()), static_cast<std::streamsize>(archive.size()));

  const app::SettingsRecord record = app::DefaultSettings();
  GameTrackLoader loader(record, env);
  platform::ManualSoundDevice device;
  test::RecordingWindow window;
  engine::PlaybackEngine engine{device, window, engine::FeederTiming{2ms, 0ms}};
  ASSERT_EQ(engine.stream().OpenAudioDevice(44100), u"");
  engine.seams.resolveGameTrack = [](engine::EngineState&) { return true; };
  engine.seams.loadGameTrack = loader.AsSeam();

  engine.state.PlayTarget = u"bgm07(wav.dat)";
  engine.state.RequestedKind = 14;
  engine.StartPlayback();
  ASSERT_EQ(engine.state.playing, 1);
  EXPECT_EQ(engine.state.totalBytes, static_cast<int32_t>(frames * 4));
  EXPECT_EQ(engine.state.loopStart, 10000);
  EXPECT_EQ(engine.state.loopLength, 20000);
  ASSERT_TRUE(window.PumpUntil([&] { return device.ring()->Unlocks() >= 2; }));

  // The lead-in silence, the track up to its loop end (frame 30,000), then
  // the loop again from frame 10,000.
  const size_t leadIn = engine::AudioStream::FirstFillOffset;
  const size_t want = leadIn + 30000 * 4 + 2000 * 4;
  std::vector<uint8_t> heard;
  ASSERT_TRUE(device.ring()->WaitFilledToCursor(5s));
  for (size_t done = 0; done < want; done += 16384) {
    const auto part = device.ring()->Advance(std::min<size_t>(16384, want - done));
    heard.insert(heard.end(), part.begin(), part.end());
    engine.stream().wakeEvent.Set();
    ASSERT_TRUE(device.ring()->WaitFilledToCursor(5s));
  }
  std::vector<int16_t> samples(heard.size() / 2);
  std::memcpy(samples.data(), heard.data(), samples.size() * 2);
  std::vector<int16_t> expected(leadIn / 2, 0);
  expected.insert(expected.end(), pcm.begin(), pcm.begin() + 30000 * 2);
  expected.insert(expected.end(), pcm.begin() + 10000 * 2, pcm.begin() + 12000 * 2);
  EXPECT_EQ(samples, expected);
  engine.StopPlayback();
}

}  // namespace
}  // namespace miravo::games
