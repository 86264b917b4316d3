// Copies without a painter must leave exactly the pixels QPainter's drawImage
// leaves, clipping included, in both the plain and the XOR form.
#include <gtest/gtest.h>

#include <QPainter>

#include <random>

#include "ui/pixel_copy.h"

namespace miravo::ui {
namespace {

QImage Noise(int width, int height, unsigned seed) {
  QImage image(width, height, QImage::Format_RGB32);
  std::mt19937 random(seed);
  for (int y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < width; ++x) row[x] = 0xff000000u | (random() & 0xffffffu);
  }
  return image;
}

// QImage's == ignores the alpha byte of RGB32 images; Qt still counts on it.
bool Opaque(const QImage& image) {
  for (int y = 0; y < image.height(); ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      if (qAlpha(row[x]) != 255) return false;
    }
  }
  return true;
}

TEST(PixelCopy, EqualsQPainterDrawImageIncludingClipping) {
  const QImage source = Noise(300, 20, 1);
  const struct {
    QPoint to;
    QRect from;
  } cases[] = {
      {{40, 0}, {0, 0, 200, 20}},      // inside
      {{40, 16}, {120, 0, 346, 20}},   // runs past the source's right edge and the target's bottom
      {{345, 64}, {0, 0, 346, 20}},    // starts near the target's right edge
      {{-10, -5}, {0, 0, 50, 20}},     // starts above and left of the target
      {{10, 10}, {-20, -4, 60, 30}},   // reaches outside the source on every side
      {{500, 10}, {0, 0, 10, 10}},     // wholly outside the target
      {{10, 10}, {300, 0, 10, 10}},    // wholly outside the source
  };
  for (bool exclusiveOr : {false, true}) {
    for (const auto& c : cases) {
      QImage byQt = Noise(351, 97, 2), byCopy = byQt;
      {
        QPainter p(&byQt);
        if (exclusiveOr) p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        p.drawImage(c.to, source, c.from);
      }
      CopyPixels(byCopy, c.to, source, c.from, exclusiveOr);
      EXPECT_EQ(byCopy, byQt) << (exclusiveOr ? "xor " : "copy ") << c.to.x() << "," << c.to.y() << " from "
                              << c.from.x() << "," << c.from.y() << " " << c.from.width() << "x" << c.from.height();
      EXPECT_TRUE(Opaque(byCopy)) << "RGB32 pixels keep their 0xff alpha byte";
    }
  }
}

}  // namespace
}  // namespace miravo::ui
