// How fast the loader's decoders turn game data into PCM, as a multiple of
// real time (seconds of 44.1 kHz audio decoded per second). The loader must
// stay far ahead of playback; the goal is at least 100×.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "engine/adp_decoder.h"
#include "engine/ms_adpcm.h"
#include "tools/testdata/adp_encoder.h"
#include "tools/testdata/ms_adpcm_encoder.h"
#include "tools/testdata/tone.h"
#include "tools/bench/counter_reporter.h"

namespace {

using namespace miravo;

constexpr int kRate = 44100;
// Thirty seconds of audio: 44100 × 30 = 1,323,000 frames, or 5,292,000 bytes as 16-bit stereo.
constexpr size_t kFrames = static_cast<size_t>(kRate) * 30;

std::vector<int16_t>& Music() {
  static std::vector<int16_t> pcm = testdata::Melody(5, kFrames, 2, kRate, kRate / 7);
  return pcm;
}

void MsAdpcmDecode(benchmark::State& st) {
  // The library may call this function several times while it settles on an iteration count; the
  // static keeps the encoded input, so encoding happens once and stays outside the timed loop.
  static const auto stream = testdata::EncodeMsAdpcmStream(Music());
  // MS-ADPCM codes a 16-bit sample in 4 bits, so four times the compressed size bounds the PCM.
  std::vector<uint8_t> out(stream.bytes.size() * 4);
  std::atomic<int32_t> ready{0}, abort{0};
  std::atomic<int64_t> published{0};
  double seconds = 0;
  for (auto _ : st) {
    engine::MsAdpcmCursor cursor;
    engine::DecodeMsAdpcmStream(stream.bytes, out, engine::MsAdpcmForm::kA, 0, {&ready, &abort, &published},
                                &cursor);
    // Four bytes make one stereo 16-bit frame, so 5,292,000 bytes / 4 / 44100 adds 30 s per pass.
    seconds += static_cast<double>(cursor.output) / 4 / kRate;
    benchmark::DoNotOptimize(out.data());
  }
  // kIsRate divides the summed audio seconds by the measured time: 300 s decoded in 1 s shows as
  // 300. The counter name must match the one given to the reporter in main.
  st.counters["x_realtime"] = benchmark::Counter(seconds, benchmark::Counter::kIsRate);
}

void AdpDecode(benchmark::State& st) {
  static const auto entry = testdata::EncodeAdp(Music());
  std::vector<uint8_t> out(kFrames * 4);
  std::atomic<int32_t> ready{0}, abort{0};
  std::atomic<int64_t> published{0};
  double seconds = 0;
  for (auto _ : st) {
    const auto r = engine::DecodeAdp(entry.entry, out, {&ready, &abort, &published});
    seconds += static_cast<double>(r.outputBytes) / 4 / kRate;
    benchmark::DoNotOptimize(out.data());
  }
  st.counters["x_realtime"] = benchmark::Counter(seconds, benchmark::Counter::kIsRate);
}

}  // namespace

int main(int argc, char** argv) {
  // Builds the shared melody up front, before a benchmark asks for it.
  Music();
  benchmark::RegisterBenchmark("MsAdpcmDecode", MsAdpcmDecode)->Unit(benchmark::kMillisecond)->MinTime(1.0);
  benchmark::RegisterBenchmark("AdpDecode", AdpDecode)->Unit(benchmark::kMillisecond)->MinTime(1.0);
  benchmark::Initialize(&argc, argv);
  bench::CounterReporter reporter("x_realtime");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  bool ok = true;
  for (const auto& [name, multiple] : reporter.values) {
    std::printf("%s: %.0f x real time (goal >= 100)\n", name.c_str(), multiple);
    ok &= multiple >= 100;
  }
  // An empty result, such as a filter that matches no benchmark, counts as failure too, just like
  // one decoder below 100.
  return reporter.values.empty() || !ok ? 1 : 0;
}
