// The spectrum analyzer: 88 bands whose edges grow exponentially, from one
// sine-windowed frame of 2048 samples transformed with a type-II discrete
// sine transform; each band's largest magnitude becomes a bar height on a
// logarithmic scale, with held peaks that fall.
//
// UI thread only. No allocation per tick: the transform and its work arrays
// are made once.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

namespace miravo::ui {

class SpectrumAnalyzer {
 public:
  static constexpr int kBands = 88;
  static constexpr int kFrame = 2048;           // samples per transform
  static constexpr int kMaxHeight = 80;         // pixels
  static constexpr size_t kInputBytes = 32768;  // ring bytes read at the play cursor
  enum Channel { kMono = 0, kLeft = 1, kRight = 2 };
  using Heights = std::array<int32_t, kBands>;

  SpectrumAnalyzer();
  ~SpectrumAnalyzer();
  SpectrumAnalyzer(const SpectrumAnalyzer&) = delete;
  SpectrumAnalyzer& operator=(const SpectrumAnalyzer&) = delete;

  // Band edges for a stream of `rate` samples per second (at every play start).
  void BuildBandEdges(int rate);
  const std::array<int32_t, kBands + 1>& bandEdges() const { return bandEdges_; }

  // One tick: `ring` holds kInputBytes of 16-bit stereo frames as they lie at
  // the play cursor. Computes the heights of the mono form, or of the left and
  // right channels in the stereo form, and raises the held peaks.
  void Analyze(const uint8_t* ring, bool stereo);
  const Heights& heights(Channel c) const { return heights_[c]; }
  int32_t peak(Channel c, int band) const { return peakLevel_[c][band]; }

  // Every 2 s: every held peak may fall. Every 50 ms: those fall one pixel
  // (`steps` pixels for that many periods at once).
  void ReleasePeaks();
  void LowerPeaks(long long steps = 1);

  // The transform on its own: `frame` (kFrame values) becomes S[1] ... S[2047]
  // in elements 1 ... 2047 and S[2048] in element 0, where
  // S[k] = sum over n of x[n] * sin(pi * (n + 1/2) * k / 2048).
  void TransformDst2(double* frame);

 private:
  // Window, transform and band heights of one channel's 2048 samples.
  void AnalyzeChannel(const int16_t* samples, Channel c);

  struct Plan;
  std::unique_ptr<Plan> plan_;
  std::array<double, kFrame> window_{};  // the sine window, one value per sample
  std::array<int32_t, kBands + 1> bandEdges_{};
  std::array<Heights, 3> heights_{};
  std::array<std::array<int32_t, 100>, 3> peakLevel_{};
  std::array<std::array<uint8_t, 100>, 3> peakFalling_{};
};

}  // namespace miravo::ui
