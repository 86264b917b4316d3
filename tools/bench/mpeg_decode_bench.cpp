// How close the MPEG source's reading paths (A: frame by frame, for files
// with a "Xing" header; B: buffered) come to bare libmad decoding and
// synthesis of the same file held in memory. Prints the throughput ratio of
// each path to bare libmad; the goal is at least 0.85.
#include <benchmark/benchmark.h>
#include <mad.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "engine/mpeg_source.h"
#include "tools/testdata/mp3_writer.h"
#include "tools/testdata/tone.h"
#include "tools/bench/counter_reporter.h"

namespace {

using namespace miravo;

constexpr int kRate = 44100;
// Twenty seconds of audio: 44100 × 20 = 882,000 frames.
constexpr size_t kFrames = static_cast<size_t>(kRate) * 20;
constexpr uint32_t kRegion = 16384;

struct Fixture {
  std::string path;
  std::vector<uint8_t> bytes;
};
// Filled by main before the benchmarks are registered, which hold pointers to them until the runs
// end.
Fixture g_cbr, g_vbr;

void BareLibmad(benchmark::State& st, const Fixture* f) {
  std::vector<uint8_t> buffer(f->bytes);
  // libmad reads a little past the last frame, so it needs MAD_BUFFER_GUARD zero bytes after the
  // data to decode that frame.
  buffer.resize(buffer.size() + MAD_BUFFER_GUARD, 0);
  int64_t bytes = 0;
  for (auto _ : st) {
    // Fresh decoder state for each pass, so nothing carries over from the end of the file to its
    // beginning.
    mad_stream stream{};
    mad_frame frame{};
    mad_synth synth{};
    mad_stream_init(&stream);
    mad_frame_init(&frame);
    mad_synth_init(&synth);
    mad_stream_buffer(&stream, buffer.data(), buffer.size());
    for (;;) {
      if (mad_frame_decode(&frame, &stream) != 0) {
        // A recoverable error, such as lost sync, leaves the stream able to go on, so the next
        // call tries again. Running out of data is not recoverable and ends the pass.
        if (MAD_RECOVERABLE(stream.error)) continue;
        break;
      }
      mad_synth_frame(&synth, &frame);
      // Counts two bytes per sample although libmad's own samples are wider fixed-point values, to
      // put the figure in 16-bit PCM bytes: 1152 samples in 2 channels add 4608. No conversion to
      // 16 bits is done here.
      bytes += int64_t{synth.pcm.length} * synth.pcm.channels * 2;
      benchmark::DoNotOptimize(synth.pcm.samples);
    }
    mad_synth_finish(&synth);
    mad_frame_finish(&frame);
    mad_stream_finish(&stream);
  }
  // The library turns this total into the "bytes_per_second" counter that main's reporter
  // collects.
  st.SetBytesProcessed(bytes);
}

void MpegSourcePath(benchmark::State& st, const Fixture* f) {
  engine::EngineState state;
  engine::FeederFlags flags;
  engine::MpegOptions options;
  engine::MpegSource source(state, flags, options);
  // Returning without a byte count leaves this benchmark without its counter, so main ends with 1.
  if (!source.Open(f->path)) {
    st.SkipWithError("cannot open");
    return;
  }
  std::vector<uint8_t> region(kRegion);
  int64_t bytes = 0;
  for (auto _ : st) {
    // The source is opened once and rewound for each pass; without this, later passes would begin
    // at the end of the file. The cost of the seek is part of the measurement.
    source.Seek(0);
    uint32_t n = 0;
    // A read shorter than the region marks the end. If the PCM length is an exact multiple of
    // 16384, one more read returning 0 ends the loop.
    do {
      n = source.Read(region.data(), kRegion);
      bytes += n;
      benchmark::DoNotOptimize(region.data());
    } while (n == kRegion);
  }
  st.SetBytesProcessed(bytes);
}

// Keeps the encoded bytes in memory for bare libmad and writes the same bytes to disk for the
// source, so both sides decode identical data. False means the encoder produced nothing.
bool WriteFixture(Fixture& f, const std::filesystem::path& path, bool vbr) {
  testdata::Mp3Encoding e;
  e.vbr = vbr;
  e.bitrateKbps = 192;
  f.bytes = testdata::EncodeMp3(testdata::Melody(5, kFrames, 2, kRate, kRate / 5), e).bytes;
  f.path = path.string();
  std::ofstream(f.path, std::ios::binary)
      .write(reinterpret_cast<const char*>(f.bytes.data()), static_cast<std::streamsize>(f.bytes.size()));
  return !f.bytes.empty();
}

}  // namespace

int main(int argc, char** argv) {
  const auto dir = std::filesystem::temp_directory_path() / "miravo-bench-mpeg";
  std::filesystem::create_directories(dir);
  if (!WriteFixture(g_cbr, dir / "cbr.mp3", false) || !WriteFixture(g_vbr, dir / "vbr.mp3", true)) {
    std::fprintf(stderr, "cannot encode the fixtures\n");
    return 1;
  }
  // Each benchmark runs seven times and reports only aggregates, from which the reporter keeps the
  // median, so a single slow run hardly moves the ratio.
  benchmark::RegisterBenchmark("BareLibmadCbr", BareLibmad, &g_cbr)
      ->Unit(benchmark::kMillisecond)
      ->MinTime(0.5)
      ->Repetitions(7)
      ->ReportAggregatesOnly(true);
  benchmark::RegisterBenchmark("PathBCbr", MpegSourcePath, &g_cbr)
      ->Unit(benchmark::kMillisecond)
      ->MinTime(0.5)
      ->Repetitions(7)
      ->ReportAggregatesOnly(true);
  benchmark::RegisterBenchmark("BareLibmadVbr", BareLibmad, &g_vbr)
      ->Unit(benchmark::kMillisecond)
      ->MinTime(0.5)
      ->Repetitions(7)
      ->ReportAggregatesOnly(true);
  benchmark::RegisterBenchmark("PathAVbr", MpegSourcePath, &g_vbr)
      ->Unit(benchmark::kMillisecond)
      ->MinTime(0.5)
      ->Repetitions(7)
      ->ReportAggregatesOnly(true);
  benchmark::Initialize(&argc, argv);
  bench::CounterReporter reporter("bytes_per_second");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  // Safe only after the runs, since each MpegSourcePath call opens its fixture by path.
  std::filesystem::remove_all(dir);
  auto& r = reporter.values;
  // Indexing the map creates a 0 for a missing name, so a benchmark that was filtered out or
  // failed stops here, before the divisions.
  if (r["BareLibmadCbr"] <= 0 || r["PathBCbr"] <= 0 || r["BareLibmadVbr"] <= 0 || r["PathAVbr"] <= 0) return 1;
  // Each path is divided by the libmad figure for its own file: 450 MB/s against 500 MB/s gives
  // 0.900. Missing the goal does not change the exit status.
  std::printf("path B / bare libmad throughput: %.3f (goal >= 0.85)\n", r["PathBCbr"] / r["BareLibmadCbr"]);
  std::printf("path A / bare libmad throughput: %.3f (goal >= 0.85)\n", r["PathAVbr"] / r["BareLibmadVbr"]);
  return 0;
}
