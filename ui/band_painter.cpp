#include "ui/band_painter.h"

#include <QPainter>

namespace miravo::ui {

namespace {

const QColor kHeldPeak(0, 128, 0);
const QColor kLevel(0, 255, 0);
const QColor kSeparator(0, 255, 255);
constexpr int kBase = 96;

// The held peak as a dark bar, the current level over it, and (unless the
// caller draws it later) the bright peak marker.
void Bar(QPainter& p, int x, int width, int level, int peak, bool marker) {
  p.fillRect(x, kBase - peak, width, peak + 1, kHeldPeak);
  p.fillRect(x, kBase - level, width, level + 1, kLevel);
  if (marker) p.fillRect(x, kBase - peak, width, 1, kLevel);
}

}  // namespace

void PaintSpectrum(QImage& target, const SpectrumAnalyzer& analyzer, bool stereo) {
  QPainter p(&target);
  using A = SpectrumAnalyzer;
  for (int i = 0; i < A::kBands; ++i) {
    if (!stereo) {
      Bar(p, 176 + 2 * i, 2, analyzer.heights(A::kMono)[i], analyzer.peak(A::kMono, i), true);
      continue;
    }
    const int leftPeak = analyzer.peak(A::kLeft, i), rightPeak = analyzer.peak(A::kRight, i);
    Bar(p, 176 + i, 1, analyzer.heights(A::kLeft)[i], leftPeak, false);
    Bar(p, 265 + i, 1, analyzer.heights(A::kRight)[i], rightPeak, false);
    p.fillRect(176 + i, kBase - leftPeak, 1, 1, kLevel);
    p.fillRect(265 + i, kBase - rightPeak, 1, 1, kLevel);
    p.fillRect(264, 16, 1, 81, kSeparator);
  }
}

}  // namespace miravo::ui
