#include "ui/pixel_copy.h"

#include <algorithm>
#include <cstring>

namespace miravo::ui {

void CopyPixels(QImage& target, QPoint to, const QImage& source, QRect from, bool exclusiveOr) {
  if (target.depth() != 32 || source.depth() != 32) return;
  // Clip the source rectangle to the source, then its image to the target.
  QRect src = from & source.rect();
  if (src.isEmpty()) return;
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

}  // namespace miravo::ui
