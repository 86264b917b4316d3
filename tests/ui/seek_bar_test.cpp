// The seek bar repaints when its thumb moves to other pixels, not for every
// new value of a playing track.
#include <gtest/gtest.h>

#include <QApplication>
#include <QEvent>
#include <QTest>

#include "ui/seek_bar.h"

namespace miravo::ui {
namespace {

class PaintCounter : public QObject {
 public:
  int paints = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return false;
  }
};

TEST(SeekBar, RepaintsOnlyWhenTheThumbMoves) {
  SeekBar bar;
  bar.resize(300, 24);
  bar.setRange(0, 1000000);
  PaintCounter counter;
  bar.installEventFilter(&counter);
  bar.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
  QApplication::processEvents();
  const int first = counter.paints;
  ASSERT_GT(first, 0);

  // A few hundred frames of play move the thumb by less than a pixel.
  for (int v = 1; v <= 200; ++v) bar.setValue(v);
  QApplication::processEvents();
  EXPECT_EQ(counter.paints, first);
  EXPECT_EQ(bar.value(), 200) << "the value itself follows every change";

  // Half-way: the thumb is elsewhere and is drawn there.
  bar.setValue(500000);
  QApplication::processEvents();
  EXPECT_GT(counter.paints, first);

  // A new range moves the thumb without a new value.
  const int beforeRange = counter.paints;
  bar.setRange(0, 600000);
  QApplication::processEvents();
  EXPECT_GT(counter.paints, beforeRange);
}

}  // namespace
}  // namespace miravo::ui
