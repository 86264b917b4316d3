// The status back buffer: what a tick draws, and the title marquee.
#include <gtest/gtest.h>

#include <QFontMetrics>

#include "ui/status_display.h"

namespace miravo::ui {
namespace {

// QRect's bottom() and right() are its last row and column, so the loops include them: QRect(1,
// 16, 300, 14) covers rows 16 to 29.
bool AnyLit(const QImage& image, QRect area) {
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      if (image.pixel(x, y) != qRgb(0, 0, 0)) return true;
    }
  }
  return false;
}

// The length is one minute at 44100 Hz with four bytes a frame.
StatusInputs Track(std::u16string title) {
  StatusInputs in;
  in.kind = engine::kind::kOggFile;
  in.playTarget = u"/m/a.ogg";
  in.tagTitle = std::move(title);
  in.totalBytes = 44100 * 4 * 60;
  return in;
}

// Clears first so that nothing of the tick before stays in the picture. The copy is deep, so an
// image still holds its own tick after the display draws the next one.
QImage Tick(StatusDisplay& display, const StatusInputs& in) {
  display.Clear();
  display.DrawLines(in, ComputeTimes(in));
  return display.backBuffer().copy(0, 0, StatusDisplay::kVisibleWidth, StatusDisplay::kVisibleHeight);
}

TEST(StatusDisplay, SixLinesAreDrawnInTheVisibleArea) {
  StatusDisplay display;
  const QImage image = Tick(display, Track(u"銀の意志"));
  for (int y : {0, 16, 32, 48, 64, 80}) {
    EXPECT_TRUE(AnyLit(image, QRect(1, y, 300, 14))) << "line at y = " << y;
  }
}

TEST(StatusDisplay, ShortTitlesStandStillAndLongOnesScroll) {
  StatusDisplay display;
  const auto still = Track(u"短いタイトル");
  EXPECT_EQ(Tick(display, still), Tick(display, still));

  std::u16string longTitle;
  for (int i = 0; i < 60; ++i) longTitle += u"長";
  // Guards the test itself: a title that is too narrow in the font at hand might not scroll, and
  // the comparison below would prove nothing.
  ASSERT_GT(QFontMetrics(display.font()).horizontalAdvance(QString::fromStdU16String(longTitle)), 306);
  display.ResetMarquees();
  const auto moving = Track(longTitle);
  const QImage first = Tick(display, moving);
  const QImage second = Tick(display, moving);
  EXPECT_NE(first.copy(40, 0, 300, 14), second.copy(40, 0, 300, 14)) << "the title moves";
  // Rows 16 to 96 hold the five lines below the title.
  EXPECT_EQ(first.copy(0, 16, 351, 81), second.copy(0, 16, 351, 81)) << "the other lines stay";
}

TEST(StatusDisplay, HugeTitlesAndOddStreamsDrawWithoutHarm) {
  StatusDisplay display;
  std::u16string huge(2000, u'鬱');
  huge += u"\U0001F3B5 ☃";
  auto in = Track(huge);
  in.rate = 8000;
  in.channels = 1;
  in.totalBytes = 0;
  for (int i = 0; i < 400; ++i) Tick(display, in);
  // With a rate of zero, ComputeTimes has no divisor to turn counts into seconds.
  in.rate = 0;
  in.kind = engine::kind::kMpegFile;
  in.tagArtist = huge;
  in.tagAlbum = huge;
  for (int i = 0; i < 50; ++i) Tick(display, in);
  SUCCEED();  // reaching here under the sanitizers is the point
}

}  // namespace
}  // namespace miravo::ui
