// Exporting a game's soundtrack: the wall time of a whole game written as
// WAV on two workers against the same rows rendered one after another (one
// worker), and FLAC (the default level and the fastest) and Ogg Vorbis on
// two workers against WAV. Files go to the page cache, so WAV costs little
// more than the render's copies, and FLAC's figure is the encoder's. Each figure
// is the best of a few runs on the demo library's installation of the game.
//   miravo-bench-export [GAME] [RUNS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "soundtrack/soundtrack_export.h"
#include "tools/demo/demo_library.h"

namespace {

using namespace miravo;
namespace fs = std::filesystem;

struct Timed {
  double seconds = 1e9;
  int written = 0;
  int64_t frames = 0;
};

// The best time of `runs` exports; nullopt when one stops on an error.
std::optional<Timed> Best(const soundtrack::ExportSource& source, const fs::path& out,
                          soundtrack::FileFormat format, int jobs, int runs,
                          int flacLevel = soundtrack::EncoderSettings{}.flacLevel) {
  Timed best;
  for (int i = 0; i < runs; ++i) {
    fs::remove_all(out);
    soundtrack::ExportOptions options;
    options.folder = out;
    options.format = format;
    options.jobs = jobs;
    options.encoder.flacLevel = flacLevel;
    const std::atomic<int32_t> cancel{0};
    const auto start = std::chrono::steady_clock::now();
    const soundtrack::ExportReport report = soundtrack::ExportSoundtrack(source, options, cancel);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!report.fatal.empty()) {
      std::fprintf(stderr, "%s\n", report.fatal.c_str());
      return std::nullopt;
    }
    best.seconds = std::min(best.seconds, seconds);
    best.written = report.Count(soundtrack::RowOutcome::Status::kWritten);
    best.frames = 0;
    for (const auto& row : report.rows) best.frames += row.frames;
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const games::GameId game = argc > 1 ? std::atoi(argv[1]) : 11;
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  const fs::path folder = fs::temp_directory_path() / "miravo-bench-export";
  fs::remove_all(folder);
  demo::WriteDemoGame(folder / "prefix", game);
  soundtrack::ExportSource source;
  source.game = game;
  source.record = settings::DefaultSettings();
  const std::string prefix = (folder / "prefix").string();
  source.env = [prefix](const char* name) -> std::optional<std::string> {
    if (std::string_view(name) == "WINEPREFIX") return prefix;
    return std::nullopt;
  };

  using soundtrack::FileFormat;
  const fs::path out = folder / "out";
  Best(source, out, FileFormat::kWav, 2, 1);  // warm the page cache
  const auto sequentialRun = Best(source, out, FileFormat::kWav, 1, runs);
  const auto wavRun = Best(source, out, FileFormat::kWav, 2, runs);
  const auto flacRun = Best(source, out, FileFormat::kFlac, 2, runs);
  const auto oggRun = Best(source, out, FileFormat::kOgg, 2, runs);
  const auto flacFastestRun = Best(source, out, FileFormat::kFlac, 2, runs, 0);
  fs::remove_all(folder);
  if (!sequentialRun || !wavRun || !flacRun || !oggRun || !flacFastestRun) return 1;
  const Timed &sequential = *sequentialRun, &wav = *wavRun, &flac = *flacRun, &ogg = *oggRun,
              &flacFastest = *flacFastestRun;

  std::printf("game %d: %d rows written, %.1f s of sound, best of %d runs\n", game, wav.written,
              static_cast<double>(wav.frames) / 44100, runs);
  std::printf("WAV, one worker:  %8.1f ms\n", 1000 * sequential.seconds);
  std::printf("WAV, two workers: %8.1f ms\n", 1000 * wav.seconds);
  std::printf("FLAC, two workers: %7.1f ms\n", 1000 * flac.seconds);
  std::printf("FLAC level 0, two workers: %.1f ms\n", 1000 * flacFastest.seconds);
  std::printf("Ogg, two workers: %8.1f ms\n", 1000 * ogg.seconds);
  std::printf("two workers / one (goal <= 0.6): %.3f\n", wav.seconds / sequential.seconds);
  std::printf("FLAC / WAV (goal <= 1.3): %.3f\n", flac.seconds / wav.seconds);
  std::printf("FLAC level 0 / WAV: %.3f\n", flacFastest.seconds / wav.seconds);
  std::printf("Ogg / WAV: %.3f\n", ogg.seconds / wav.seconds);
  return 0;
}
