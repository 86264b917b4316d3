// One status tick's drawing (six lines over the stereo analyzer) against its
// 17 ms period; prints the share of the period it takes (goal < 0.10).
#include <benchmark/benchmark.h>

#include <QGuiApplication>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ui/band_analyzer.h"
#include "ui/band_painter.h"
#include "ui/status_display.h"

namespace {

using namespace miravo::ui;

void StatusTick(benchmark::State& st) {
  StatusDisplay display;
  SpectrumAnalyzer analyzer;
  std::vector<uint8_t> ring(SpectrumAnalyzer::kInputBytes);
  for (size_t f = 0; f < ring.size() / 4; ++f) {
    const auto l = static_cast<int16_t>(12000 * std::sin(f * 0.07) + 6000 * std::sin(f * 0.9));
    const auto r = static_cast<int16_t>(12000 * std::sin(f * 0.05));
    std::memcpy(&ring[4 * f], &l, 2);
    std::memcpy(&ring[4 * f + 2], &r, 2);
  }
  StatusInputs in;
  in.kind = -1;
  in.playTarget = u"/music/track.ogg";
  in.tagTitle = u"とても長いタイトルの曲名がここに入ります — マーキーで流れる長さのテキストです 1234567890";
  in.totalBytes = int64_t{44100} * 4 * 200;
  in.position = int64_t{44100} * 63;
  in.loopStart = 44100;
  in.loopLength = 441000;
  for (auto _ : st) {
    display.Clear();
    analyzer.Analyze(ring.data(), true);
    PaintSpectrum(display.backBuffer(), analyzer, true);
    display.DrawLines(in, ComputeTimes(in));
    benchmark::DoNotOptimize(display.backBuffer().constBits());
  }
}

class ShareReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.iterations > 0) {  // time unit: ns
        seconds = run.GetAdjustedRealTime() * 1e-9;
        cpuSeconds = run.GetAdjustedCPUTime() * 1e-9;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  double seconds = 0;
  double cpuSeconds = 0;
};

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);  // NOLINT(concurrency-mt-unsafe): no other thread runs yet
  QGuiApplication app(argc, argv);
  benchmark::RegisterBenchmark("StatusTick", StatusTick)->MinTime(1.0);
  benchmark::Initialize(&argc, argv);
  ShareReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  if (reporter.seconds <= 0) return 1;
  // CPU time is the fair measure on a loaded machine; wall time is shown beside it.
  std::printf("status tick / 17 ms period: %.4f CPU, %.4f wall (goal < 0.10)\n", reporter.cpuSeconds / 0.017,
              reporter.seconds / 0.017);
  return 0;
}
