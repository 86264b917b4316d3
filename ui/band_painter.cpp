#include "ui/band_painter.h"

#include <algorithm>

namespace miravo::ui {

namespace {

const QRgb kHeldPeak = qRgb(0, 128, 0);
const QRgb kLevel = qRgb(0, 255, 0);
const QRgb kSeparator = qRgb(0, 255, 255);
constexpr int kBase = 96;

// The pixels of a 32-bit image, taken once per paint (each scanLine() call
// would check for a shared copy again).
struct Pixels {
  explicit Pixels(QImage& image)
      : bits(image.bits()), stride(image.bytesPerLine()), width(image.width()), height(image.height()) {}
  uchar* bits;
  qsizetype stride;
  int width, height;
};

// Solid rectangles written straight into the image: a tick draws several
// hundred one-pixel-wide bars, which a painter would each set up and clip.
void Fill(const Pixels& image, int x, int y, int width, int height, QRgb colour) {
  const int x0 = std::max(x, 0), x1 = std::min(x + width, image.width);
  const int y0 = std::max(y, 0), y1 = std::min(y + height, image.height);
  for (int row = y0; row < y1; ++row) {
    auto* line = reinterpret_cast<QRgb*>(image.bits + row * image.stride);
    std::fill(line + x0, line + std::max(x0, x1), colour);
  }
}

// The held peak as a dark bar, the current level over it, and (unless the
// caller draws it later) the bright peak marker.
void Bar(const Pixels& image, int x, int width, int level, int peak, bool marker) {
  Fill(image, x, kBase - peak, width, peak + 1, kHeldPeak);
  Fill(image, x, kBase - level, width, level + 1, kLevel);
  if (marker) Fill(image, x, kBase - peak, width, 1, kLevel);
}

}  // namespace

void PaintSpectrum(QImage& image, const SpectrumAnalyzer& analyzer, bool stereo) {
  using A = SpectrumAnalyzer;
  const Pixels target(image);
  for (int i = 0; i < A::kBands; ++i) {
    if (!stereo) {
      Bar(target, kSpectrumLeft + 2 * i, 2, analyzer.heights(A::kMono)[i], analyzer.peak(A::kMono, i), true);
      continue;
    }
    const int leftPeak = analyzer.peak(A::kLeft, i), rightPeak = analyzer.peak(A::kRight, i);
    Bar(target, kSpectrumLeft + i, 1, analyzer.heights(A::kLeft)[i], leftPeak, false);
    Bar(target, 265 + i, 1, analyzer.heights(A::kRight)[i], rightPeak, false);
    Fill(target, kSpectrumLeft + i, kBase - leftPeak, 1, 1, kLevel);
    Fill(target, 265 + i, kBase - rightPeak, 1, 1, kLevel);
  }
  // Between the channels, over nothing else (the left bars end at 263).
  if (stereo) Fill(target, 264, 16, 1, 81, kSeparator);
}

}  // namespace miravo::ui
