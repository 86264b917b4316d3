// The status display: a 740 x 400 back buffer whose top-left 351 x 97 pixels
// the main window shows, with six lines of text about what plays (title,
// file, time, two information lines, loop or album) and three marquees for
// texts too wide for their line. The analyzer draws into the same buffer
// between Clear and DrawLines.
//
// UI thread only.
#pragma once

#include <QFont>
#include <QImage>

class QPainter;

#include "ui/status_text.h"

namespace miravo::ui {

class StatusDisplay {
 public:
  static constexpr int kVisibleWidth = 351;
  static constexpr int kVisibleHeight = 97;
  static constexpr int kMarqueeFitWidth = 306;

  StatusDisplay();

  // Every play start: the marquees begin again.
  void ResetMarquees();
  // Clears the drawn area (0, 0, 500 x 150) to black.
  void Clear();
  // Draws the six lines for `in` over whatever the buffer holds.
  void DrawLines(const StatusInputs& in, const StatusTimes& times);

  const QImage& backBuffer() const { return back_; }
  QImage& backBuffer() { return back_; }
  const QFont& font() const { return font_; }

 private:
  struct Marquee {
    int offset = 0;
    int wrap = 0;
  };
  // Draws `text` at (1, 0) of the marquee buffer over a black field; returns
  // its width. The buffer is left as it is when it already holds that text.
  int DrawIntoMarquee(const QString& text, const QColor& colour);
  // A line's moving text: fits -> still at (40, y); too wide -> scrolls.
  void DrawScrolling(QPainter& p, const QString& text, const QColor& colour, int y, Marquee& m, bool exclusiveOr);
  void CopyMarquee(QPainter& p, int fromX, int toX, int y, bool exclusiveOr);
  void Text(QPainter& p, int x, int y, const QString& text, const QColor& colour);

  QImage back_;
  QImage marquee_;
  QFont font_;
  int ascent_ = 0;
  Marquee title_, artist_, album_;
  // What the marquee buffer holds now.
  QString marqueeText_;
  QColor marqueeColour_;
  int marqueeWidth_ = 0;
};

// "ＭＳ ゴシック" and "ＭＳ Ｐゴシック" are drawn with the metric-compatible IPA fonts.
void InstallJapaneseFontSubstitutes();

}  // namespace miravo::ui
