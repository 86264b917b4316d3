// A long run of multi-game play through the player's own composition root
// and main window (offscreen), with SDL's disk driver as the sound card
// writing faster than real time and the feeder filling every 2 ms (a fade
// lasts 200 fills), on the demo library with every game of the
// order checked and a loop count of 1: N tracks in the fixed order, then N at
// random. It reports, per switch, the time from a track's end (faded to
// silence or played out) to the next track's first fill, how many fades were
// seen to restart, and the process's memory and threads at the start and the
// end. Fails (exit 1) on a stall, a restarted fade or a run that ends.
//
//   miravo-soak-multi-play [tracks per order, default 100] [--sound-server]
//
// With --sound-server the sound goes to the desktop's sound server (SDL's
// PulseAudio output; PULSE_SERVER names another one) in real time, with the
// player's own fill period: the switches as a user hears them.
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "app/player_root.h"
#include "engine/playback_control.h"
#include "platform/sdl_sound_device.h"
#include "platform/utf.h"
#include "tools/demo/demo_library.h"
#include "ui/velune_dlg.h"

namespace {

using namespace miravo;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A field of /proc/self/status ("VmRSS", "Threads") as its number.
long StatusField(const std::string& name) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(name + ":", 0) == 0) return std::strtol(line.c_str() + name.size() + 1, nullptr, 10);
  }
  return -1;
}

struct RunResult {
  std::vector<double> gapsMs;  // a track's end to the next one's start
  int fadeRestarts = 0;
  bool stalled = false;
  bool ended = false;
};

// `stallAfter`: no track started for that long is a stall (a track in real
// time lasts up to a few minutes).
RunResult Run(app::PlayerRoot& root, bool random, int tracks, std::chrono::seconds stallAfter) {
  ui::CVeluneDlg& window = root.window();
  engine::PlaybackEngine& engine = root.engine();
  window.SetRandomOrder(random);
  qobject_cast<QPushButton*>(window.control(1025))->click();

  RunResult result;
  uint64_t serial = engine.playSerial();
  int started = 0;
  bool inProgress = false;
  Clock::time_point endedAt{};
  float lastGain = 1.0f;
  int lastRate = 0;
  Clock::time_point lastStart = Clock::now();
  // Looks at the engine every millisecond, as a listener at the device would.
  QTimer watch;
  watch.setTimerType(Qt::PreciseTimer);
  QObject::connect(&watch, &QTimer::timeout, [&] {
    const auto now = Clock::now();
    if (engine.playSerial() != serial) {
      serial = engine.playSerial();
      // A fade ends in the tick that starts the next track: no time between.
      if (started > 0) {
        const bool seenEnd = endedAt != Clock::time_point{};
        const double gap = seenEnd ? std::chrono::duration<double, std::milli>(now - endedAt).count() : 0.0;
        result.gapsMs.push_back(gap);
        if (gap > 17.0) {
          std::printf("  %.1f ms before %s (%d Hz after %d Hz)\n", gap,
                      platform::Utf16ToUtf8(engine.state.PlayTarget).c_str(), engine.state.rate.load(), lastRate);
        }
      }
      lastRate = engine.state.rate.load();
      endedAt = {};
      ++started;
      if (started % 50 == 0) {
        std::printf("  %d tracks: RSS %ld kB, threads %ld\n", started, StatusField("VmRSS"),
                    StatusField("Threads"));
        std::fflush(stdout);
      }
      inProgress = true;
      lastGain = 1.0f;
      lastStart = now;
      return;
    }
    const float gain = engine.state.gain.load();
    if (engine.state.gainStep.load() != 0.0f && gain > lastGain + 1e-6f) ++result.fadeRestarts;
    lastGain = gain;
    if (inProgress && engine.state.trackInProgress == 0) {
      inProgress = false;
      endedAt = now;
    }
    if (!window.multiPlayRunning()) result.ended = true;
    if (now - lastStart > stallAfter) result.stalled = true;
  });
  watch.start(1);
  while (started < tracks && !result.stalled && !result.ended) {
    QApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  watch.stop();
  qobject_cast<QPushButton*>(window.control(1001))->click();
  return result;
}

double Percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<size_t>(p * static_cast<double>(values.size())))];
}

}  // namespace

int main(int argc, char** argv) {
  const int tracks = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100;
  const bool soundServer = argc > 2 && std::string_view(argv[2]) == "--sound-server";
  const fs::path root = fs::temp_directory_path() / "miravo-soak-multi-play";
  fs::remove_all(root);
  fs::create_directories(root);
  const fs::path prefix = root / "prefix";
  demo::WriteDemoLibrary(prefix);
  // NOLINTBEGIN(concurrency-mt-unsafe): no other thread runs yet
  setenv("WINEPREFIX", prefix.c_str(), 1);
  if (soundServer) {
    setenv("SDL_AUDIODRIVER", "pulseaudio", 1);
  } else {
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
    setenv("SDL_DISKAUDIODELAY", "2", 1);
  }
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // NOLINTEND(concurrency-mt-unsafe)
  QApplication qt(argc, argv);

  settings::SettingsRecord settings = settings::DefaultSettings();
  settings.loopsBeforeNext = 1;
  auto player = std::make_unique<app::PlayerRoot>(
      std::make_unique<platform::SdlSoundDevice>(), u"", settings, std::function<void()>{}, root / "program",
      soundServer ? engine::FeederTiming{}
                  : engine::FeederTiming{std::chrono::milliseconds(2), std::chrono::milliseconds(0)});
  ui::CVeluneDlg& window = player->window();
  window.messagePresenter = [](std::u16string_view, std::u16string_view, engine::MessageButtons) {
    return engine::MessageAnswer::kOk;
  };
  const auto settle = Clock::now() + std::chrono::milliseconds(500);
  while (Clock::now() < settle) QApplication::processEvents(QEventLoop::AllEvents, 20);  // games detected
  for (const ui::MultiGameBox& box : ui::MultiGameBoxes()) {
    auto* check = qobject_cast<QCheckBox*>(window.control(box.id));
    check->setEnabled(true);
    check->setChecked(true);
  }
  qobject_cast<QLineEdit*>(window.control(1016))->setText(QStringLiteral("1"));

  const long rssStart = StatusField("VmRSS");
  const long threadsStart = StatusField("Threads");
  bool failed = false;
  for (const bool random : {false, true}) {
    const auto began = Clock::now();
    const RunResult run =
        Run(*player, random, tracks, soundServer ? std::chrono::seconds(300) : std::chrono::seconds(60));
    const double seconds = std::chrono::duration<double>(Clock::now() - began).count();
    std::printf(
        "%-6s %zu switches in %.0f s: end to next start median %.1f ms, p95 %.1f ms, max %.1f ms "
        "(tick 17 ms); fades restarted %d%s%s\n",
        random ? "random" : "fixed", run.gapsMs.size(), seconds, Percentile(run.gapsMs, 0.5),
        Percentile(run.gapsMs, 0.95), Percentile(run.gapsMs, 1.0), run.fadeRestarts,
        run.stalled ? ", STALLED" : "", run.ended ? ", ENDED" : "");
    failed |= run.stalled || run.ended || run.fadeRestarts > 0 || run.gapsMs.size() + 1 < size_t(tracks);
  }
  std::printf("RSS %ld kB -> %ld kB, threads %ld -> %ld\n", rssStart, StatusField("VmRSS"), threadsStart,
              StatusField("Threads"));
  player.reset();
  fs::remove_all(root);
  return failed ? 1 : 0;
}
