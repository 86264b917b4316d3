// How close the Ogg source's fill path (loop checks, carry, fade, copy into
// staging) comes to bare ov_read of the same file. Prints the throughput
// ratio fill / bare; it should be at least 0.95. Also the fill of a one-frame
// loop (a LOOPLENGTH=1 tag), which wraps at every frame: it must cost no
// more per byte than decoding does (ratio at least 1).
#include <benchmark/benchmark.h>
#include <vorbis/vorbisfile.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "engine/ogg_source.h"
#include "tools/testdata/ogg_writer.h"
#include "tools/testdata/tone.h"
#include "tools/bench/counter_reporter.h"

namespace {

using namespace miravo;

constexpr int kRate = 44100;
constexpr size_t kFrames = static_cast<size_t>(kRate) * 20;
constexpr uint32_t kRegion = 16384;

std::string g_path;
std::string g_tinyLoopPath;

void BareOvRead(benchmark::State& st) {
  OggVorbis_File vf;
  if (ov_fopen(g_path.c_str(), &vf) != 0) {
    st.SkipWithError("cannot open");
    return;
  }
  std::vector<char> buffer(kRegion);
  int64_t bytes = 0;
  for (auto _ : st) {
    ov_pcm_seek(&vf, 0);
    int section = 0;
    long n = 0;
    while ((n = ov_read(&vf, buffer.data(), 4096, 0, 2, 1, &section)) > 0) bytes += n;
    benchmark::DoNotOptimize(buffer.data());
  }
  st.SetBytesProcessed(bytes);
  ov_clear(&vf);
}

void FillFile(benchmark::State& st, const std::string& path) {
  engine::EngineState state;
  engine::FeederFlags flags;
  engine::OggSource source(state, flags);
  if (source.Open(path) < 0) {
    st.SkipWithError("cannot open");
    return;
  }
  source.ReadLoopTags();
  state.playToEnd = 0;  // a loop: the loop checks run every read
  std::vector<uint8_t> staging(163840 + 32768);
  const int64_t total = static_cast<int64_t>(kFrames) * 4;
  int64_t bytes = 0;
  for (auto _ : st) {
    source.Seek(0);
    state.loopCount = 0;
    uint32_t offset = 0;
    for (int64_t done = 0; done < total; done += kRegion) {
      source.Fill(staging.data(), offset, kRegion, 0);
      offset = (offset + kRegion) % 163840;
    }
    bytes += total;
    benchmark::DoNotOptimize(staging.data());
  }
  st.SetBytesProcessed(bytes);
}

void OggFillPath(benchmark::State& st) { FillFile(st, g_path); }
void OggFillOneFrameLoop(benchmark::State& st) { FillFile(st, g_tinyLoopPath); }

}  // namespace

int main(int argc, char** argv) {
  const auto dir = std::filesystem::temp_directory_path() / "miravo-bench";
  std::filesystem::create_directories(dir);
  g_path = (dir / "fill.ogg").string();
  testdata::OggSpec spec;
  spec.quality = 0.4f;
  spec.comments = {"LOOPSTART=0", "LOOPLENGTH=" + std::to_string(kFrames)};
  if (!testdata::WriteOggVorbis(g_path, testdata::Melody(3, kFrames, 2, kRate, kRate / 5), spec)) {
    std::fprintf(stderr, "cannot write %s\n", g_path.c_str());
    return 1;
  }
  g_tinyLoopPath = (dir / "one_frame_loop.ogg").string();
  spec.comments = {"LOOPSTART=1000", "LOOPLENGTH=1"};
  if (!testdata::WriteOggVorbis(g_tinyLoopPath, testdata::Melody(3, kRate, 2, kRate, kRate / 5), spec)) {
    std::fprintf(stderr, "cannot write %s\n", g_tinyLoopPath.c_str());
    return 1;
  }
  // Two seconds each: shorter runs are dominated by the CPU settling.
  benchmark::RegisterBenchmark("BareOvRead", BareOvRead)->Unit(benchmark::kMillisecond)->MinTime(2.0);
  benchmark::RegisterBenchmark("OggFillPath", OggFillPath)->Unit(benchmark::kMillisecond)->MinTime(2.0);
  benchmark::RegisterBenchmark("OggFillOneFrameLoop", OggFillOneFrameLoop)
      ->Unit(benchmark::kMillisecond)
      ->MinTime(2.0);
  benchmark::Initialize(&argc, argv);
  bench::CounterReporter reporter("bytes_per_second");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::filesystem::remove_all(dir);
  const double bare = reporter.values["BareOvRead"], fill = reporter.values["OggFillPath"];
  const double tiny = reporter.values["OggFillOneFrameLoop"];
  if (bare <= 0 || fill <= 0 || tiny <= 0) return 1;
  std::printf("fill path / bare ov_read throughput: %.3f (goal >= 0.95)\n", fill / bare);
  std::printf("one-frame loop fill / bare ov_read throughput: %.3f (goal >= 1)\n", tiny / bare);
  return 0;
}
