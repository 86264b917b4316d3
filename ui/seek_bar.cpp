/*
 * Draws a translucent band for the selection on top of the style's own slider and drops repaints
 * that would not move the thumb. The two overrides share paintedHandle_: paintEvent records where
 * the thumb was drawn, and sliderChange compares the new place with it.
 */
#include "ui/seek_bar.h"

#include <QPainter>
#include <QStyleOptionSlider>

#include <algorithm>

namespace miravo::ui {

SeekBar::SeekBar(QWidget* parent) : QSlider(Qt::Horizontal, parent) {}

void SeekBar::setSelection(int start, int end) {
  // The ends may come in either order; equal ends make an empty range, which paintEvent does not
  // draw.
  selectionStart_ = std::min(start, end);
  selectionEnd_ = std::max(start, end);
  update();
}

QRect SeekBar::HandleRect() const {
  QStyleOptionSlider option;
  initStyleOption(&option);
  return style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
}

void SeekBar::sliderChange(SliderChange change) {
  if (change == SliderValueChange && isVisible() && HandleRect() == paintedHandle_) return;
  QSlider::sliderChange(change);
}

void SeekBar::paintEvent(QPaintEvent* event) {
  QSlider::paintEvent(event);
  paintedHandle_ = HandleRect();
  if (maximum() <= minimum() || selectionEnd_ <= selectionStart_) return;
  QStyleOptionSlider option;
  initStyleOption(&option);
  const QRect groove = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
  const QRect handle = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
  // Map values onto the span the handle's centre travels.
  const int span = groove.width() - handle.width();
  // With a groove 210 wide starting at 0, a handle 10 wide and a range of 0 to 100, value 50 lands
  // at 0 + 5 + 100 = 105.
  auto xOf = [&](int value) {
    const int v = std::clamp(value, minimum(), maximum());
    return groove.left() + handle.width() / 2 +
           QStyle::sliderPositionFromValue(minimum(), maximum(), v, std::max(span, 1));
  };
  QPainter p(this);
  const int x0 = xOf(selectionStart_), x1 = xOf(selectionEnd_);
  // A QRect built from two corners includes both, so the band is four pixels high and at least one
  // wide.
  p.fillRect(QRect(QPoint(x0, groove.center().y() - 2), QPoint(std::max(x0, x1), groove.center().y() + 1)),
             QColor(0, 120, 215, 160));
}

}  // namespace miravo::ui
