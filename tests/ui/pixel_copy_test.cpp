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
      {{40, 0}, {0, 0, 200, 20}},     // inside
      {{40, 16}, {120, 0, 346, 20}},  // runs past the source's right edge and the target's bottom
      {{345, 64}, {0, 0, 346, 20}},   // starts near the target's right edge
      {{-10, -5}, {0, 0, 50, 20}},    // starts above and left of the target
      {{10, 10}, {-20, -4, 60, 30}},  // reaches outside the source on every side
      {{500, 10}, {0, 0, 10, 10}},    // wholly outside the target
      {{10, 10}, {300, 0, 10, 10}},   // wholly outside the source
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
                              << c.from.x() << "," << c.from.y() << " " << c.from.width() << "x"
                              << c.from.height();
      EXPECT_TRUE(Opaque(byCopy)) << "RGB32 pixels keep their 0xff alpha byte";
    }
  }
}

TEST(PixelCopy, ChangesAreFoundPerColumnAndShownIsBroughtUpToDate) {
  const QImage before = Noise(351, 97, 3);
  QImage shown = before;
  EXPECT_TRUE(TakeChanges(before, shown, {176}).isEmpty()) << "nothing changed";

  QImage now = before;
  auto poke = [&](int x, int y) { reinterpret_cast<QRgb*>(now.scanLine(y))[x] ^= 0x00010101u; };
  poke(30, 32);   // the time line, left of the cut
  poke(140, 33);  // the next row, same column: the same run
  poke(175, 90);  // the last pixel left of the cut: a second run of rows
  poke(176, 10);  // the first pixel right of it
  poke(350, 96);  // the very last pixel
  const QRegion changed = TakeChanges(now, shown, {176});
  EXPECT_EQ(shown, now);
  const QRect expected[] = {{0, 32, 176, 2}, {0, 90, 176, 1}, {176, 10, 175, 1}, {176, 96, 175, 1}};
  QRegion want;
  for (const QRect& r : expected) want += r;
  EXPECT_EQ(changed, want);
  EXPECT_TRUE(TakeChanges(now, shown, {176}).isEmpty()) << "taken changes are not found twice";

  // The panel shows the top-left part of a larger buffer: only that part counts.
  QImage larger(740, 400, QImage::Format_RGB32);
  larger.fill(Qt::black);
  QImage shownPart(351, 97, QImage::Format_RGB32);
  shownPart.fill(Qt::black);
  reinterpret_cast<QRgb*>(larger.scanLine(5))[200] = qRgb(1, 2, 3);
  reinterpret_cast<QRgb*>(larger.scanLine(300))[600] = qRgb(1, 2, 3);  // beyond what is shown
  EXPECT_EQ(TakeChanges(larger, shownPart, {176}), QRegion(176, 5, 175, 1));
  EXPECT_EQ(shownPart.pixel(200, 5), qRgb(1, 2, 3));

  QImage smaller(10, 10, QImage::Format_RGB32);
  EXPECT_TRUE(TakeChanges(smaller, shown, {176}).isEmpty()) << "a buffer smaller than the panel is not read";
}

}  // namespace
}  // namespace miravo::ui
