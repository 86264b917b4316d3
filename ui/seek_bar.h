// A horizontal slider that also shows a selection range (the loop of the
// track), drawn as a band over the groove.
#pragma once

#include <QRect>
#include <QSlider>

namespace miravo::ui {

class SeekBar : public QSlider {
  Q_OBJECT

 public:
  explicit SeekBar(QWidget* parent = nullptr);
  void setSelection(int start, int end);
  int selectionStart() const { return selectionStart_; }
  int selectionEnd() const { return selectionEnd_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  // A new value repaints the bar only when the thumb lands on other pixels:
  // while a track plays the value moves every tick, the thumb rarely.
  void sliderChange(SliderChange change) override;

 private:
  QRect HandleRect() const;
  QRect paintedHandle_;
  int selectionStart_ = 0;
  int selectionEnd_ = 0;
};

}  // namespace miravo::ui
