/*
 * Copies clipped pixel rectangles between 32-bit images and finds which parts of an image changed
 * since it was last shown. Both functions work directly on scan lines and do nothing for other
 * depths.
 */
#include "ui/pixel_copy.h"

#include <algorithm>
#include <cstring>

namespace miravo::ui {

void CopyPixels(QImage& target, QPoint to, const QImage& source, QRect from, bool exclusiveOr) {
  if (target.depth() != 32 || source.depth() != 32) return;
  // Clip the source rectangle to the source, then its image to the target.
  QRect src = from & source.rect();
  if (src.isEmpty()) return;
  // With from covering x 10 to 29 and to at x -5, the shift is -15. The target part is clipped to
  // 0 to 14, and shifting back gives source x 15 to 29.
  const QPoint shift = to - from.topLeft();
  const QRect dst = src.translated(shift) & target.rect();
  if (dst.isEmpty()) return;
  src = dst.translated(-shift);
  const int width = dst.width();
  for (int row = 0; row < dst.height(); ++row) {
    const auto* in = reinterpret_cast<const QRgb*>(source.constScanLine(src.top() + row)) + src.left();
    auto* out = reinterpret_cast<QRgb*>(target.scanLine(dst.top() + row)) + dst.left();
    if (exclusiveOr) {
      // Qt keeps the result opaque: only the colour bits are XORed.
      for (int x = 0; x < width; ++x) out[x] = ((in[x] ^ out[x]) & 0x00ffffffu) | 0xff000000u;
    } else {
      std::memcpy(out, in, width * sizeof(QRgb));
    }
  }
}

QRegion TakeChanges(const QImage& current, QImage& shown, std::initializer_list<int> columnCuts) {
  QRegion changed;
  if (current.width() < shown.width() || current.height() < shown.height() || current.depth() != 32 ||
      shown.depth() != 32) {
    return changed;
  }
  int left = 0;
  auto column = [&](int right) {
    // Cuts must ascend: one at or left of the previous cut is skipped, and one past the image
    // stops at its width.
    right = std::min(right, shown.width());
    if (right <= left) return;
    const size_t bytes = (right - left) * sizeof(QRgb);
    int runStart = -1;
    // Runs one row past the end so that a run reaching the bottom is closed too.
    for (int y = 0; y <= shown.height(); ++y) {
      bool differs = false;
      if (y < shown.height()) {
        const uchar* now = current.constScanLine(y) + left * sizeof(QRgb);
        uchar* was = shown.scanLine(y) + left * sizeof(QRgb);
        differs = std::memcmp(now, was, bytes) != 0;
        if (differs) std::memcpy(was, now, bytes);
      }
      if (differs && runStart < 0) runStart = y;
      if (!differs && runStart >= 0) {
        changed += QRect(left, runStart, right - left, y - runStart);
        runStart = -1;
      }
    }
    left = right;
  };
  for (int cut : columnCuts) column(cut);
  column(shown.width());
  return changed;
}

}  // namespace miravo::ui
