// Lines drawn from glyph cells must be the very pixels Qt's own text drawing
// gives, and whatever cannot be drawn so must be refused untouched.
#include <gtest/gtest.h>

#include <QPainter>
#include <QStaticText>

#include "ui/glyph_cells.h"
#include "ui/status_display.h"
#include "ui/status_text.h"

namespace miravo::ui {
namespace {

// Compares GlyphCells with Qt's own text drawing on small black images. ByQt paints the reference,
// Draw paints the same line from cells, and the two images must be equal in each pixel. Draw
// returns false for a line it cannot reproduce, and the image must then still be all black.
constexpr int kWidth = 360, kHeight = 40;

QImage Black() {
  QImage image(kWidth, kHeight, QImage::Format_RGB32);
  image.fill(Qt::black);
  return image;
}

QImage ByQt(const QFont& font, int x, int y, const QString& text, QRgb colour) {
  QImage image = Black();
  QPainter p(&image);
  p.setFont(font);
  p.setPen(QColor::fromRgb(colour));
  QStaticText layout(text);
  // Without this QStaticText guesses the format, and a line that looks like markup would be laid
  // out as rich text.
  layout.setTextFormat(Qt::PlainText);
  layout.prepare(QTransform(), font);
  p.drawStaticText(x, y, layout);
  return image;
}

QString Q(const std::u16string& s) { return QString::fromStdU16String(s); }

TEST(GlyphCells, StatusLinesMatchQtPixelForPixel) {
  const QFont font = StatusFont();
  GlyphCells cells(font);
  ASSERT_TRUE(cells.enabled()) << "the status font draws in whole cells";
  const QRgb yellow = qRgb(255, 255, 127);
  const QString cases[] = {
      Q(TimeLine(0.0, 30.0)),
      Q(TimeLine(61.5, 125.25)),
      Q(TimeLine(3599.99, 3600.0)),
      Q(TimeLine(4000.0, 7300.0)),
      Q(LoopCountLine(3, 75.6)),
      Q(LoopCountLine(999, 12.3)),
      QStringLiteral("sample:不明"),
      QStringLiteral("rate:算出中……"),
      QStringLiteral("Loop: 0:01.50  0:30.00"),
      QStringLiteral("file:ｻｳﾝﾄﾞ/イースの曲「銀の意志」.ogg"),
      QStringLiteral("Arti:Café Über ①②"),
      QStringLiteral("   "),
      QString(),
  };
  for (const QString& text : cases) {
    // A fresh image for each text, so pixels of an earlier line cannot hide or cause a difference.
    // The empty string must succeed as well and draw nothing.
    QImage drawn = Black();
    ASSERT_TRUE(cells.Draw(drawn, 1, 4, text, yellow)) << text.toStdString();
    EXPECT_EQ(drawn, ByQt(font, 1, 4, text, yellow)) << text.toStdString();
  }
}

TEST(GlyphCells, LinesRunningOffTheImageAreCutAsQtCutsThem) {
  const QFont font = StatusFont();
  GlyphCells cells(font);
  const QString text = QStringLiteral("time: 1:02.50/ 3:04.00 長い行");
  // On the 360 by 40 image these cut the line at the top left, at the right and at the bottom. The
  // last place, 370 by 50, lies wholly outside: Draw still succeeds there and leaves the image
  // black.
  const struct {
    int x, y;
  } places[] = {{-20, -5}, {kWidth - 30, 0}, {100, kHeight - 6}, {kWidth + 10, kHeight + 10}};
  for (auto [x, y] : places) {
    QImage drawn = Black();
    ASSERT_TRUE(cells.Draw(drawn, x, y, text, qRgb(255, 255, 255)));
    EXPECT_EQ(drawn, ByQt(font, x, y, text, qRgb(255, 255, 255))) << x << ", " << y;
  }
}

TEST(GlyphCells, TextOutsideTheCellsIsRefusedAndLeftUndrawn) {
  GlyphCells cells(StatusFont());
  // One unfit character refuses the whole line. "emoji " could be drawn, yet no pixel of it may
  // appear, so the text has to be checked before painting starts.
  const QString refused[] = {
      QStringLiteral("emoji \U0001F3B5"),  // a surrogate pair
      QStringLiteral("e\u0301"),           // a combining mark
      QStringLiteral("한국어"),            // outside the cell blocks
      QStringLiteral("سلام"),              // a shaped script
      QStringLiteral("tab\there"),         // a control character
  };
  for (const QString& text : refused) {
    QImage image = Black();
    EXPECT_FALSE(cells.Draw(image, 1, 1, text, qRgb(255, 255, 255))) << text.toStdString();
    EXPECT_EQ(image, Black()) << text.toStdString();
  }
}

TEST(GlyphCells, AProportionalFontIsLeftToQt) {
  QFont proportional(QStringLiteral("IPAPGothic"));
  proportional.setPixelSize(12);
  proportional.setStyleStrategy(QFont::NoAntialias);
  GlyphCells cells(proportional);
  // Widths differ from letter to letter in such a font, so no common cell fits. Even plain ASCII
  // is then refused.
  EXPECT_FALSE(cells.enabled());
  QImage image = Black();
  EXPECT_FALSE(cells.Draw(image, 0, 0, QStringLiteral("time: 0:00.00"), qRgb(255, 255, 255)));
}

}  // namespace
}  // namespace miravo::ui
