// The analyzer: band edges, the transform, band heights and falling peaks.
#include <gtest/gtest.h>

#include <QImage>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "ui/band_analyzer.h"
#include "ui/due_steps.h"
#include "ui/band_painter.h"

namespace miravo::ui {
namespace {

// Checks the spectrum display from its arithmetic up to its pixels. Ring builds 16-bit stereo
// sound with a pure tone, Analyze turns it into bar heights and held peaks, and BandOf works out
// separately which band the tone should light. The analyzer keeps edges, heights and peaks between
// calls, so the order of calls inside a test matters.
constexpr double kPi = 3.14159265358979323846;
using A = SpectrumAnalyzer;

TEST(SpectrumAnalyzer, BandEdgesFollowTheRate) {
  A analyzer;
  struct Case {
    int rate;
    std::vector<int32_t> head, tail;
  };
  for (const Case& c : {Case{44100, {5, 6, 7, 8, 9, 10}, {1074, 1182, 1302, 1437, 1589, 1760}},
                        Case{48000, {}, {1997}}, Case{8000, {28}, {769}}}) {
    analyzer.BuildBandEdges(c.rate);
    const auto& e = analyzer.bandEdges();
    for (size_t i = 0; i < c.head.size(); ++i) EXPECT_EQ(e[i], c.head[i]) << c.rate << " edge " << i;
    // The tail is aligned with the end of the 89 edges: the six values at 44100 are edges 83 to
    // 88, a single value is edge 88.
    for (size_t i = 0; i < c.tail.size(); ++i) {
      EXPECT_EQ(e[89 - c.tail.size() + i], c.tail[i]) << c.rate << " edge " << 89 - c.tail.size() + i;
    }
    for (int i = 1; i < 89; ++i) EXPECT_LT(e[i - 1], e[i]) << c.rate << " edges rise at " << i;
  }
}

TEST(SpectrumAnalyzer, TransformEqualsTheDirectSum) {
  A analyzer;
  std::mt19937 random(1234);
  std::uniform_real_distribution<double> sample(-1.0, 1.0);
  for (int round = 0; round < 3; ++round) {
    std::vector<double> x(A::kFrame);
    for (double& v : x) v = sample(random);
    std::vector<double> y = x;
    analyzer.TransformDst2(y.data());
    // Each direct sum runs over the whole frame, so the first 40 coefficients are checked one by
    // one and later ones at every 97th. Slot k holds coefficient k; kFrame would be read from slot
    // 0.
    for (int k = 1; k <= A::kFrame; k += (k < 40 ? 1 : 97)) {
      double s = 0;
      for (int n = 0; n < A::kFrame; ++n) s += x[n] * std::sin(kPi * (n + 0.5) * k / A::kFrame);
      const double got = k == A::kFrame ? y[0] : y[k];
      EXPECT_NEAR(got, s, 1e-9) << "k " << k;
    }
  }
}

// 32,768 bytes of stereo frames with a sine of `hz` in the chosen channels.
std::vector<uint8_t> Ring(double hz, bool left, bool right, int rate = 44100) {
  std::vector<uint8_t> ring(A::kInputBytes);
  for (size_t f = 0; f < ring.size() / 4; ++f) {
    const auto s = static_cast<int16_t>(std::lrint(32767 * std::sin(2 * kPi * hz * f / rate)));
    const int16_t l = left ? s : 0, r = right ? s : 0;
    std::memcpy(&ring[4 * f], &l, 2);
    std::memcpy(&ring[4 * f + 2], &r, 2);
  }
  return ring;
}

// Rounds the frequency to the nearest bin and finds the band whose half-open range holds it: 2000
// Hz at 44100 gives 185.76, so bin 186. The analyzer's current edges must belong to the same rate.
// A bin outside the edges gives -1.
int BandOf(const A& analyzer, double hz, int rate = 44100) {
  const int k = static_cast<int>(std::lround(hz * 4096 / rate));
  for (int b = 0; b < A::kBands; ++b) {
    if (analyzer.bandEdges()[b] <= k && k < analyzer.bandEdges()[b + 1]) return b;
  }
  return -1;
}

TEST(SpectrumAnalyzer, ToneLightsItsBandAndOnlyItsChannel) {
  A analyzer;
  const double hz = 2000;
  analyzer.Analyze(Ring(hz, true, false).data(), true);
  const int band = BandOf(analyzer, hz);
  ASSERT_GE(band, 0);
  const auto& left = analyzer.heights(A::kLeft);
  EXPECT_EQ(std::max_element(left.begin(), left.end()) - left.begin(), band);
  EXPECT_GT(left[band], 60);
  EXPECT_LT(left[band / 2], left[band] / 2) << "far bands stay low";
  for (int32_t h : analyzer.heights(A::kRight)) EXPECT_EQ(h, 0) << "the silent channel stays at the base line";

  analyzer.Analyze(Ring(hz, true, false).data(), false);
  const int monoPeak = analyzer.heights(A::kMono)[band];
  EXPECT_GT(monoPeak, 0);
  EXPECT_LT(monoPeak, left[band]) << "mono is the halved average";
}

TEST(SpectrumAnalyzer, PeaksHoldUntilReleasedThenFallOnePixelPerStep) {
  A analyzer;
  analyzer.Analyze(Ring(1000, true, true).data(), false);
  const int band = BandOf(analyzer, 1000);
  const int top = analyzer.peak(A::kMono, band);
  ASSERT_GT(top, 0);
  const std::vector<uint8_t> silence(A::kInputBytes, 0);
  analyzer.Analyze(silence.data(), false);
  for (int32_t h : analyzer.heights(A::kMono)) EXPECT_EQ(h, 0);
  analyzer.LowerPeaks();
  EXPECT_EQ(analyzer.peak(A::kMono, band), top) << "held until the release";
  analyzer.ReleasePeaks();
  for (int step = 1; step <= top; ++step) {
    analyzer.LowerPeaks();
    EXPECT_EQ(analyzer.peak(A::kMono, band), top - step);
  }
  // The loop has brought the peak to 0 and this step takes it to -1, as lowering has no floor
  // there. The next Analyze lifts it to the silent level.
  analyzer.LowerPeaks();
  analyzer.Analyze(silence.data(), false);
  EXPECT_EQ(analyzer.peak(A::kMono, band), 0) << "a peak below zero is raised to the level";
}

TEST(SpectrumAnalyzer, PeaksLoweredBySeveralStepsAtOnceEqualSingleSteps) {
  A once, stepwise;
  const auto ring = Ring(3000, true, true);
  for (A* a : {&once, &stepwise}) {
    a->Analyze(ring.data(), true);
    a->ReleasePeaks();
  }
  const int band = BandOf(once, 3000);
  ASSERT_GT(once.peak(A::kLeft, band), 5);
  once.LowerPeaks(7);
  for (int i = 0; i < 7; ++i) stepwise.LowerPeaks();
  for (A::Channel c : {A::kLeft, A::kRight, A::kMono}) {
    for (int b = 0; b < A::kBands; ++b) EXPECT_EQ(once.peak(c, b), stepwise.peak(c, b)) << c << " " << b;
  }
  once.LowerPeaks(1LL << 40);  // a pause of years: low, but not wrapped round
  EXPECT_LT(once.peak(A::kLeft, band), 0);
}

TEST(DueSteps, CountsThePeriodsThatPassedAndKeepsTheirPhase) {
  using namespace std::chrono_literals;
  DueSteps steps(50ms);
  const DueSteps::Clock::time_point t0{};
  steps.Start(t0);
  // Steps fall due at multiples of 50 ms from the start, not 50 ms after the last call. 51 takes
  // the step of 50, so 100 already owes the next; at 349 six periods have passed and two are
  // taken, which leaves 4.
  const struct {
    std::chrono::milliseconds at;
    long long due;
  } cases[] = {
      {17ms, 0}, {34ms, 0}, {51ms, 1}, {68ms, 0}, {100ms, 1}, {101ms, 0}, {349ms, 4}, {350ms, 1}, {350ms, 0},
  };
  long long total = 0;
  for (auto [at, due] : cases) {
    EXPECT_EQ(steps.Take(t0 + at), due) << at.count() << " ms";
    total += due;
  }
  EXPECT_EQ(total, 7) << "a 50 ms timer fires seven times in 350 ms";
}

TEST(SpectrumPainter, BarsStandOnTheBaseLineInBothForms) {
  A analyzer;
  QImage image(740, 400, QImage::Format_RGB32);
  image.fill(Qt::black);
  const std::vector<uint8_t> silence(A::kInputBytes, 0);
  analyzer.Analyze(silence.data(), false);
  PaintSpectrum(image, analyzer, false);
  EXPECT_EQ(image.pixelColor(176, 96), QColor(0, 255, 0));
  // In the mono form a band is two pixels wide, so the last bar ends at 176 + 2 * 87 + 1 = 351. A
  // height of 0 still paints y 96.
  EXPECT_EQ(image.pixelColor(176 + 2 * 87 + 1, 96), QColor(0, 255, 0));
  EXPECT_EQ(image.pixelColor(176, 95), QColor(Qt::black));

  image.fill(Qt::black);
  analyzer.Analyze(Ring(2000, true, false).data(), true);
  PaintSpectrum(image, analyzer, true);
  const int band = BandOf(analyzer, 2000);
  const int h = analyzer.heights(A::kLeft)[band];
  // In the stereo form a band is one pixel wide: left bars take x 176 to 263, the cyan divider
  // stands at 264 and right bars begin at 265. A bar of height h reaches up to y 96 - h.
  EXPECT_EQ(image.pixelColor(176 + band, 96 - h), QColor(0, 255, 0));
  EXPECT_EQ(image.pixelColor(265 + band, 95), QColor(Qt::black)) << "the right channel is silent";
  EXPECT_EQ(image.pixelColor(264, 16), QColor(0, 255, 255));
  EXPECT_EQ(image.pixelColor(264, 96), QColor(0, 255, 255));
}

}  // namespace
}  // namespace miravo::ui
