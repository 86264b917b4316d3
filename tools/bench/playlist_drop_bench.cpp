// Dropping a folder tree of 2,000 tagged files on the playlist window, against
// the tag readers alone over the same files. Prints the rate of each, their
// ratio (goal >= 0.5: the walk, the hand-over and the model cost little) and
// the longest the UI thread went without answering during the drops (goal
// < 50 ms).
//
// The drop is the user's: a headless playlist window of the real player
// (PlayerRoot on a hand-turned sound device) gets the drag and drop events of
// the tree's root, and the clock stops when the model holds every row. The
// UI thread's stalls are the largest gaps between the ticks of a 5 ms timer,
// kept until the drop has ended (its save and the first file's start
// included).
#include <unistd.h>

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMimeData>
#include <QTableView>
#include <QTimer>
#include <QUrl>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/player_root.h"
#include "engine/playback_control.h"
#include "platform/manual_sound_device.h"
#include "playlist/dropped_files.h"
#include "settings/settings_record.h"
#include "tags/mpeg_file_tags.h"
#include "tools/bench/counter_reporter.h"
#include "tools/testdata/id3_writer.h"
#include "tools/testdata/mpeg_writer.h"
#include "tools/testdata/ogg_writer.h"
#include "tools/testdata/tone.h"
#include "ui/playlist_window.h"
#include "ui/velune_dlg.h"

namespace {

using namespace miravo;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kFiles = 2000;
constexpr int kArtists = 5;
constexpr int kAlbums = 4;  // per artist: 20 folders of 100 files
constexpr int kTickMs = 5;

fs::path Root() { return fs::temp_directory_path() / ("miravo-bench-playlist-drop-" + std::to_string(getpid())); }

void WriteBytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A short MPEG stream behind an ID3v2.3 tag with the three texts.
std::vector<uint8_t> TaggedMp3(const std::string& title, const std::string& artist, const std::string& album) {
  auto text = [](const std::string& value) { return testdata::EncodedContent(3, {testdata::ByteString(value)}); };
  std::vector<uint8_t> bytes =
      testdata::Id3v2Tag({}, {{"TIT2", text(title)}, {"TPE1", text(artist)}, {"TALB", text(album)}});
  const std::vector<uint8_t> frames = testdata::MpegFrames({}, 4180);  // ten frames of 128 kbit/s
  bytes.insert(bytes.end(), frames.begin(), frames.end());
  return bytes;
}

// The tree: artist-N/album-M/, each folder 50 Ogg and 50 MP3 files. Returns
// every file, in the order the walk reads them.
std::vector<fs::path> WriteTree(const fs::path& root) {
  const std::vector<int16_t> pcm = testdata::Tone(440, 2205, 2, 44100, 0.3);
  std::vector<fs::path> files;
  const int perFolder = kFiles / (kArtists * kAlbums);
  for (int a = 0; a < kArtists; ++a) {
    const std::string artist = "アーティスト " + std::to_string(a);
    for (int m = 0; m < kAlbums; ++m) {
      const fs::path folder = root / ("artist-" + std::to_string(a)) / ("album-" + std::to_string(m));
      fs::create_directories(folder);
      const std::string album = "アルバム " + std::to_string(a) + "-" + std::to_string(m);
      for (int i = 0; i < perFolder; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "%03d", i);
        const std::string title = std::string("曲 ") + name;
        fs::path file = folder / (std::string(name) + (i % 2 == 0 ? ".ogg" : ".mp3"));
        if (i % 2 == 0) {
          testdata::OggSpec spec;
          spec.comments = {"TITLE=" + title, "ARTIST=" + artist, "ALBUM=" + album};
          if (!testdata::WriteOggVorbis(file.string(), pcm, spec)) return {};
        } else {
          WriteBytes(file, TaggedMp3(title, artist, album));
        }
        files.push_back(std::move(file));
      }
    }
  }
  return files;
}

// Rows per second of the tag readers alone, for the drop's ratio (the
// readers run first).
double readersRate = 0;

const std::vector<fs::path>& Files() {
  static const std::vector<fs::path> files = WriteTree(Root());
  return files;
}

// The readers ReadEntryInfo calls, one file after another, the files known.
void TagReadersAlone(benchmark::State& st) {
  double total = 0;
  int64_t rows = 0;
  for (auto _ : st) {
    const auto t0 = Clock::now();
    int tagged = 0;
    for (const fs::path& file : Files()) {
      playlist::PlaylistEntry row;
      if (file.extension() == ".ogg") {
        if (!playlist::ReadVorbisComments(file, row)) continue;
      } else {
        const tags::MpegFileTags found = tags::ReadMpegFileTags(file.native());
        row.name = found.title;
        row.artist = found.artist;
        row.album = found.album;
      }
      if (!row.name.empty() && !row.artist.empty() && !row.album.empty()) ++tagged;
    }
    total += std::chrono::duration<double>(Clock::now() - t0).count();
    rows += tagged;
    if (tagged != kFiles) st.SkipWithError("a file's tags were not read");
  }
  st.counters["rows_per_s"] = static_cast<double>(rows) / total;
  readersRate = static_cast<double>(rows) / total;
}

// The largest gap between the ticks of a fast timer on the UI thread.
class StallWatch {
 public:
  StallWatch() {
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Lap(); });
  }
  void Start() {
    longest_ = 0;
    since_.start();
    timer_.start(kTickMs);
  }
  // The longest gap, the one still open included.
  double Stop() {
    Lap();
    timer_.stop();
    return static_cast<double>(longest_) / 1e6;
  }

 private:
  void Lap() {
    longest_ = std::max(longest_, since_.nsecsElapsed());
    since_.restart();
  }
  QTimer timer_;
  QElapsedTimer since_;
  qint64 longest_ = 0;
};

struct DropRun {
  double seconds = 0;  // drop to the model's last row
  double stallMs = 0;  // the longest UI-thread gap until the drop ended
  int rows = 0;        // in the model
  int tagged = 0;      // rows with the title, artist and album of their file
};

// One drop of the tree's root on a freshly opened, empty playlist window.
DropRun DropTree(app::PlayerRoot& root, const fs::path& programFolder) {
  fs::remove(programFolder / settings::kPlaylistFileName);
  root.OpenPlaylist();
  ui::CPlayList& window = *root.playlistWindow();
  QEventLoop loop;
  root.playlist().dropEnded = [&loop] { loop.quit(); };
  DropRun run;
  Clock::time_point t0;
  QObject::connect(window.model(), &QAbstractItemModel::rowsInserted, &loop, [&] {
    if (window.model()->rowCount() == kFiles)
      run.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  });
  StallWatch stalls;
  QApplication::processEvents();  // the window's first paint is not the drop's

  QMimeData mime;
  mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(Root().string()))});
  QWidget* target = window.table()->viewport();
  stalls.Start();
  t0 = Clock::now();
  QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &enter);
  QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &drop);
  QTimer::singleShot(60000, &loop, &QEventLoop::quit);  // a drop that never ends fails the run
  loop.exec();
  run.stallMs = stalls.Stop();
  run.rows = window.model()->rowCount();
  for (const playlist::PlaylistEntry& row : root.playlist().list().Entries()) {
    if (row.name.starts_with(u"曲 ") && !row.artist.empty() && !row.album.empty()) ++run.tagged;
  }
  root.playlist().dropEnded = nullptr;
  root.engine().StopPlayback();
  root.ClosePlaylist();
  return run;
}

fs::path ProgramFolder() { return Root().parent_path() / (Root().filename().string() + "-program"); }

void WholeDrop(benchmark::State& st) {
  settings::SettingsRecord settings = settings::DefaultSettings();
  fs::create_directories(ProgramFolder());
  app::PlayerRoot root(std::make_unique<platform::ManualSoundDevice>(), u"", settings, {}, ProgramFolder());
  root.window().messagePresenter = [](std::u16string_view, std::u16string_view, engine::MessageButtons) {
    return engine::MessageAnswer::kOk;
  };
  double total = 0;
  double stall = 0;
  int64_t rows = 0;
  for (auto _ : st) {
    const DropRun run = DropTree(root, ProgramFolder());
    if (run.rows != kFiles || run.tagged != kFiles || run.seconds <= 0) {
      st.SkipWithError("the drop did not add every row with its tags");
      break;
    }
    st.SetIterationTime(run.seconds);
    total += run.seconds;
    rows += run.rows;
    stall = std::max(stall, run.stallMs);
  }
  st.counters["rows_per_s"] = static_cast<double>(rows) / total;
  st.counters["stall_ms"] = stall;  // the worst of all drops
  if (readersRate > 0) st.counters["ratio"] = st.counters["rows_per_s"] / readersRate;
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);  // NOLINT(concurrency-mt-unsafe): no other thread runs yet
  setenv("SDL_AUDIODRIVER", "dummy", 0);      // NOLINT(concurrency-mt-unsafe): no other thread runs yet
  QApplication qt(argc, argv);
  if (Files().size() != static_cast<size_t>(kFiles)) {
    std::fprintf(stderr, "the tree could not be written\n");
    return 1;
  }
  benchmark::RegisterBenchmark("TagReadersAlone", TagReadersAlone)->Unit(benchmark::kMillisecond)->MinTime(1.0);
  benchmark::RegisterBenchmark("WholeDrop", WholeDrop)
      ->Unit(benchmark::kMillisecond)
      ->UseManualTime()
      ->Iterations(5);
  benchmark::Initialize(&argc, argv);
  bench::CounterReporter reporter("rows_per_s");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  fs::remove_all(Root());
  fs::remove_all(ProgramFolder());
  if (reporter.values.count("TagReadersAlone") == 0 || reporter.values.count("WholeDrop") == 0) return 1;
  const double readers = reporter.values["TagReadersAlone"];
  const double drop = reporter.values["WholeDrop"];
  const double ratio = drop / readers;
  const double stall = reporter.all["WholeDrop"]["stall_ms"];
  std::printf(
      "2,000 files: drop %.0f rows/s, tag readers alone %.0f rows/s, ratio %.2f (goal >= 0.5); "
      "longest UI-thread stall %.1f ms (goal < 50)\n",
      drop, readers, ratio, stall);
  return ratio >= 0.5 && stall < 50 ? 0 : 1;
}
