#include "ui/band_analyzer.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace miravo::ui {

namespace {
constexpr double kPi = 3.14159265358979323846;
}  // namespace

// FFTW's RODFT10 is the type-II DST: Y[k] = 2 * sum x[n] sin(pi (n + 1/2) (k + 1) / N).
struct SpectrumAnalyzer::Plan {
  double* in = nullptr;
  double* out = nullptr;
  fftw_plan plan = nullptr;
  Plan() {
    in = fftw_alloc_real(kFrame);
    out = fftw_alloc_real(kFrame);
    plan = fftw_plan_r2r_1d(kFrame, in, out, FFTW_RODFT10, FFTW_ESTIMATE);
  }
  ~Plan() {
    fftw_destroy_plan(plan);
    fftw_free(in);
    fftw_free(out);
  }
};

SpectrumAnalyzer::SpectrumAnalyzer() : plan_(std::make_unique<Plan>()) {
  // A sine window over one contiguous frame, 0 at both ends: sin(pi n / 2048)
  // taken from a quarter-wave table of 8192 steps, the two halves mirrored.
  auto quarterWave = [](int i) { return std::sin(i * kPi / 16384.0); };
  for (int n = 0; n < kFrame; ++n) window_[n] = n < 1024 ? quarterWave(8 * n) : quarterWave(8 * (2047 - n));
  BuildBandEdges(44100);
}

SpectrumAnalyzer::~SpectrumAnalyzer() = default;

void SpectrumAnalyzer::BuildBandEdges(int rate) {
  if (rate <= 0) rate = 44100;
  double d = 32.0;
  int i = 0;
  for (int j = 0; i <= kBands; ++j) {
    const auto e = static_cast<int32_t>(std::pow(2.0, j / d) * 26.71712838 * 4096.0 / rate * 2 + 1);
    bandEdges_[i] = e;
    d -= 0.14;
    if (i > 0) {
      if (j > 240) break;                    // later slots keep their old values
      if (e <= bandEdges_[i - 1]) continue;  // the slot is used again by the next step
    }
    if (e > 16383) bandEdges_[i] = 16383;
    ++i;
  }
}

void SpectrumAnalyzer::TransformDst2(double* frame) {
  std::memcpy(plan_->in, frame, kFrame * sizeof(double));
  fftw_execute(plan_->plan);
  frame[0] = plan_->out[kFrame - 1] / 2;  // S[2048]
  for (int k = 1; k < kFrame; ++k) frame[k] = plan_->out[k - 1] / 2;
}

void SpectrumAnalyzer::AnalyzeChannel(const int16_t* samples, Channel c) {
  double* x = plan_->in;
  for (int n = 0; n < kFrame; ++n) x[n] = samples[n] * window_[n] / 32768.0;
  fftw_execute(plan_->plan);
  double* s = plan_->out;  // s[k - 1] is 2 * S[k]
  auto magnitude = [&](int k) -> double {
    if (k <= 1 || k >= kFrame) return 0.0;  // elements 0 and 1 are cleared
    return std::fabs(s[k - 1] / 2);
  };
  for (int band = 0; band < kBands; ++band) {
    const int from = std::max(0, bandEdges_[band]);
    const int to = std::min(kFrame, bandEdges_[band + 1]);
    double a = 0.0;
    for (int k = from; k < to; ++k) a = std::max(a, magnitude(k));
    const double v =
        a * (band / 4 + 28) / 50.0;  // NOLINT(bugprone-integer-division): the factor steps every 4 bands
    int32_t h = 0;
    if (v > 0) h = std::clamp(static_cast<int32_t>(16 * std::log10(v * v)), 0, kMaxHeight);
    heights_[c][band] = h;
    if (peakLevel_[c][band] < h) {
      peakLevel_[c][band] = h;
      peakFalling_[c][band] = 0;
    }
  }
}

void SpectrumAnalyzer::Analyze(const uint8_t* ring, bool stereo) {
  // 4096 frames as they lie, left then right; only the first 2048 are used.
  std::array<int16_t, kFrame> first{}, second{};
  for (int f = 0; f < kFrame; ++f) {
    int16_t l = 0, r = 0;
    std::memcpy(&l, ring + ptrdiff_t{4} * f, 2);
    std::memcpy(&r, ring + ptrdiff_t{4} * f + 2, 2);
    if (stereo) {
      first[f] = l;
      second[f] = r;
    } else {
      first[f] = static_cast<int16_t>((l + r) / 2);
    }
  }
  if (stereo) {
    AnalyzeChannel(first.data(), kLeft);
    AnalyzeChannel(second.data(), kRight);
  } else {
    AnalyzeChannel(first.data(), kMono);
  }
}

void SpectrumAnalyzer::ReleasePeaks() {
  for (auto& flags : peakFalling_) flags.fill(1);
}

void SpectrumAnalyzer::LowerPeaks(long long steps) {
  // A falling peak only ever meets a rising level again, so a long pause may
  // leave it as low as it likes; it just must not wrap around.
  constexpr int32_t kFloor = -(1 << 30);
  for (int c = 0; c < 3; ++c) {
    for (size_t b = 0; b < peakLevel_[c].size(); ++b) {
      if (peakFalling_[c][b]) {
        peakLevel_[c][b] = static_cast<int32_t>(std::max<long long>(kFloor, peakLevel_[c][b] - steps));
      }
    }
  }
}

}  // namespace miravo::ui
