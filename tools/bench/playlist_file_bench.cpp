// Opening a 10,000-row playlist: reading and parsing playlistu.dat and
// loading the rows into the model, against one plain read of the same bytes.
// Prints the ratio (goal < 3: the parser adds little to the disk read).
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "playlist/playlist.h"
#include "playlist/playlist_file.h"
#include "tools/bench/counter_reporter.h"

namespace {

using namespace miravo;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kRows = 10000;

fs::path FilePath() {
  return fs::temp_directory_path() / ("miravo-bench-playlist-" + std::to_string(getpid()) + ".dat");
}

// Rows of every kind with paths and titles of a usual length.
void WriteFile(const fs::path& path) {
  playlist::PlaylistFile file;
  const int32_t kinds[] = {-10, -1, -2, -3, 6, 20, -12};
  for (int i = 0; i < kRows; ++i) {
    playlist::PlaylistEntry e;
    const std::u16string n = u"0000" + std::u16string(1, static_cast<char16_t>(u'0' + i % 10));
    e.name = u"曲の名前 " + n;
    e.artist = u"Artist";
    e.album = u"アルバム / コメント";
    e.kind = kinds[i % 7];
    e.path = u"/home/user/Music/Some Artist/Some Album/" + n + (e.kind == -10 ? u".mp3" : u".ogg");
    e.seconds = 100 + i;
    file.entries.push_back(e);
  }
  playlist::SavePlaylistFile(path, file);
}

// The bytes in one read, sized by the file.
std::vector<char> ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes(fs::file_size(path));
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

// Runs `work` once per iteration and reports its mean time as "ms".
template <class Work>
void TimeEach(benchmark::State& st, Work work) {
  double total = 0;
  int64_t n = 0;
  for (auto _ : st) {
    const auto t0 = Clock::now();
    work();
    total += std::chrono::duration<double>(Clock::now() - t0).count();
    ++n;
  }
  st.counters["ms"] = total * 1000 / static_cast<double>(n);
}

void PlainRead(benchmark::State& st) {
  const fs::path path = FilePath();
  TimeEach(st, [&] {
    std::vector<char> bytes = ReadBytes(path);
    benchmark::DoNotOptimize(bytes.data());
  });
}

void ParseAndLoad(benchmark::State& st) {
  const fs::path path = FilePath();
  TimeEach(st, [&] {
    playlist::Playlist list;
    list.Load(playlist::LoadPlaylistFile(path));
    benchmark::DoNotOptimize(list.entryCount());
    if (list.entryCount() != kRows) st.SkipWithError("rows lost");
  });
}

}  // namespace

int main(int argc, char** argv) {
  WriteFile(FilePath());
  benchmark::RegisterBenchmark("PlainRead", PlainRead)->Unit(benchmark::kMillisecond)->MinTime(1.0);
  benchmark::RegisterBenchmark("ParseAndLoad", ParseAndLoad)->Unit(benchmark::kMillisecond)->MinTime(1.0);
  benchmark::Initialize(&argc, argv);
  bench::CounterReporter reporter("ms");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  fs::remove(FilePath());
  if (reporter.values.count("PlainRead") == 0 || reporter.values.count("ParseAndLoad") == 0) return 1;
  const double ratio = reporter.values["ParseAndLoad"] / reporter.values["PlainRead"];
  std::printf("10,000 rows: parse and load %.1f ms, plain read %.1f ms, ratio %.2f (goal < 3)\n",
              reporter.values["ParseAndLoad"], reporter.values["PlainRead"], ratio);
  return ratio < 3 ? 0 : 1;
}
