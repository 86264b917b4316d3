// The song lists' two speed goals, as ratios:
//  - opening the longest list (game 6, 147 rows) against one status tick
//    period (17 ms) of CPU time (goal < 1);
//  - from a chosen row to the feeder's first fill, against decoding the
//    whole track, for one game of every storage form of the demo library
//    (goal < 0.02);
//  - a movie row's first picture against its music's first fill, against
//    one status tick (goal: within one tick).
#include <time.h>

#include <QApplication>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/game_track_starter.h"
#include "app/media_playback.h"
#include "engine/playback_control.h"
#include "engine/track_render.h"
#include "games/catalog.h"
#include "games/game_registry.h"
#include "games/game_track_loader.h"
#include "games/track_resolution.h"
#include "platform/manual_sound_device.h"
#include "platform/utf.h"
#include "tools/bench/quiet_window.h"
#include "tools/demo/demo_library.h"
#include "tools/testdata/ogg_writer.h"
#include "ui/song_list_dialog.h"

namespace {

using namespace miravo;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double CpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// CPU time of building, showing and laying out game 6's list.
double OpenLongestList() {
  std::vector<double> runs;
  for (int round = 0; round < 21; ++round) {
    const double t0 = CpuSeconds();
    {
      ui::SongListDialog dialog(6, 100, games::TitleFile{}, nullptr);
      dialog.show();
      QApplication::processEvents();
    }
    runs.push_back(CpuSeconds() - t0);
  }
  return Median(runs);
}

// The whole track decoded as the player's sources decode it, once through.
double WholeDecode(games::GameId game, const fs::path& musicFolder, const std::u16string& request,
                   games::GameTrackLoader& loader) {
  const auto t0 = Clock::now();
  if (games::FindGame(game)->format == games::TrackFormat::kOggFiles) {
    const auto pcm = testdata::DecodeOggVorbis((musicFolder / platform::Utf16ToUtf8(request)).string());
    if (pcm.empty()) return -1;
  } else {
    engine::MemoryTrack track;
    std::atomic<int32_t> ready{0}, abort{0};
    loader.Load(game, request, track, track.ProgressWith(ready, abort));
    if (!track.HasPcm()) return -1;
  }
  return Seconds(t0, Clock::now());
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);  // NOLINT(concurrency-mt-unsafe): no other thread runs yet
  QApplication qt(argc, argv);
  const double open = OpenLongestList();
  std::printf("opening game 6's list (147 rows): %.2f ms CPU, ratio to the 17 ms tick %.3f (goal < 1)\n",
              open * 1e3, open / 0.017);

  const fs::path root = fs::temp_directory_path() / "miravo-bench-song-list";
  fs::remove_all(root);
  const fs::path prefix = root / "prefix";
  const platform::EnvironmentLookup env = [&](const char* name) -> std::optional<std::string> {
    if (std::string_view(name) == "WINEPREFIX") return prefix.string();
    return std::nullopt;
  };
  const settings::SettingsRecord settings = settings::DefaultSettings();
  games::GameTrackLoader loader(settings, env);
  // The engine's waits let the application's events run, as the main
  // window's do: a movie's build ends through them.
  struct PumpingWindow : bench::QuietWindow {
    void PumpMessages() override { QApplication::processEvents(); }
  } window;
  platform::ManualSoundDevice device;
  engine::PlaybackEngine player(device, window);
  player.stream().OpenAudioDevice(44100);
  app::GameTrackStarter starter(player, loader, settings, env, root / "program");
  player.seams.loadGameTrack = loader.AsSeam();
  player.seams.prepareGameTrack = [&](engine::EngineState& state) { return starter.PrepareGameTrack(state); };

  // "started": the row chosen until the feeder runs (the start has returned);
  // "1st fill": until the feeder has written its first region after the
  // lead-in (for a track held in memory, as far as its loader has decoded).
  std::printf("\n%-6s %-22s %12s %12s %12s %7s %7s\n", "game", "request", "started", "1st fill", "whole decode",
              "ratio", "ratio");
  bool allStarted = true;
  for (const games::GameId game : {5, 10, 15, 11, 13, 20, 17, -14, -11, 14, 16, -13}) {
    demo::WriteDemoGame(prefix, game);
    // The first row of the list that the library holds.
    bool found = false;
    for (int32_t row = 0; row < games::RulesOf(game)->rowCount && !found; ++row) {
      std::vector<double> starts, fills;
      std::u16string target;
      fs::path folder;
      for (int round = 0; round < 5; ++round) {
        const uint64_t serial = player.playSerial();
        const auto t0 = Clock::now();
        if (!starter.StartRow(game, row) || player.playSerial() == serial) break;
        starts.push_back(Seconds(t0, Clock::now()));
        while (device.ring() && device.ring()->Unlocks() < 2) std::this_thread::yield();
        fills.push_back(Seconds(t0, Clock::now()));
        target = player.state.PlayTarget;
        player.StopPlayback();
      }
      if (starts.empty()) continue;
      found = true;
      const games::PreparedGameTrack prepared = games::PrepareGameTrack(game, row, target, false, settings, env);
      const double whole = WholeDecode(game, prepared.musicFolder, target, loader);
      const double start = Median(starts);
      const double fill = Median(fills);
      std::printf("%-6d %-22s %9.3f ms %9.3f ms %9.3f ms %7.4f %7.4f\n", game,
                  platform::Utf16ToUtf8(target).c_str(), start * 1e3, fill * 1e3, whole * 1e3, start / whole,
                  fill / whole);
    }
    if (!found) allStarted = false;
  }

  // A movie row (game 1, row 99: its music with the opening movie beside
  // it): when the movie's first picture is in the window against when the
  // music's first fill is written, measured from the row chosen.
  {
    demo::WriteDemoGame(prefix, 1);
    settings::SettingsRecord videoSettings = settings::DefaultSettings();
    video::GraphChoices choices;
    choices.audio = video::AudioOutput::kNone;
    app::MediaPlayback media(
        player, videoSettings, [] { return video::CreateMediaGraph(); }, {}, choices);
    player.seams.media = &media;
    starter.showVideo = [] { return true; };
    starter.playMovie = [&](const fs::path& movie) { media.PlayMovie(movie); };
    std::vector<double> pictures, fills;
    for (int round = 0; round < 5; ++round) {
      const auto t0 = Clock::now();
      std::optional<Clock::time_point> picture;
      // Looks for the picture at every turn of the event loop the start lets run.
      QTimer look;
      QObject::connect(&look, &QTimer::timeout, [&] {
        if (!picture && media.window() && !media.window()->LatestFrame().isNull()) picture = Clock::now();
      });
      look.start(0);
      if (!starter.StartRow(1, 99)) break;
      while (device.ring() && device.ring()->Unlocks() < 2) std::this_thread::yield();
      const auto fill = Clock::now();
      look.stop();
      if (!picture && media.window() && !media.window()->LatestFrame().isNull()) picture = fill;
      if (picture) {
        pictures.push_back(Seconds(t0, *picture));
        fills.push_back(Seconds(t0, fill));
      }
      player.StopPlayback();
    }
    player.seams.media = nullptr;
    if (pictures.empty()) {
      std::fprintf(stderr, "the movie row showed no picture\n");
      allStarted = false;
    } else {
      const double picture = Median(pictures), fill = Median(fills);
      std::printf(
          "\nmovie row (game 1, row 99): first picture %.1f ms, music's first fill %.1f ms after the row was "
          "chosen; fill - picture %.1f ms, ratio to the 17 ms tick %.2f (goal: |ratio| < 1)\n",
          picture * 1e3, fill * 1e3, (fill - picture) * 1e3, (fill - picture) / 0.017);
    }
  }

  fs::remove_all(root);
  if (!allStarted) {
    std::fprintf(stderr, "a track did not start\n");
    return 1;
  }
  return 0;
}
