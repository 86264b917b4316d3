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
#include <QPainter>
#include <QHash>
#include <QStaticText>

#include <array>
#include <optional>

#include "ui/glyph_cells.h"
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
  // Clears the visible area (0, 0, 351 x 97) to black.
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
  // One marquee buffer: `text` drawn at (1, 0) over a black field.
  struct MarqueeBuffer {
    QImage image;
    QString text;
    QColor colour;
    int width = 0;
    uint64_t used = 0;  // tick of the last use, for replacing the oldest
  };
  // A line whose text is laid out once and drawn from the layout while it
  // stays the same (shaping the text is most of a tick's cost otherwise).
  struct StaticLine {
    int x = -1, y = -1;
    QString text;
    QStaticText layout;
  };
  // The marquee buffer that holds `text` in `colour`, drawn into the least
  // recently used one when none does; its text's width comes with it.
  const MarqueeBuffer& MarqueeFor(const QString& text, const QColor& colour);
  int TextWidth(const QString& text);
  // A line's moving text: fits -> still at (40, y); too wide -> scrolls.
  void DrawScrolling(const QString& text, const QColor& colour, int y, Marquee& m, bool exclusiveOr);
  void CopyMarquee(const QImage& marquee, int fromX, int toX, int y, bool exclusiveOr);
  // A still line: from the glyph cells, else laid out by Qt with `painter`
  // (begun on the back buffer at its first use).
  void Text(std::optional<QPainter>& painter, int x, int y, const QString& text, const QColor& colour);

  QImage back_;
  QFont font_;
  int ascent_ = 0;
  GlyphCells cells_;  // draws the lines whose characters keep to the font's cells
  Marquee title_, artist_, album_;
  // One buffer for each line that can scroll (title, artist, album), so that
  // three scrolling lines do not redraw one shared buffer in turn each tick.
  std::array<MarqueeBuffer, 3> marquees_;
  uint64_t marqueeUses_ = 0;
  std::array<StaticLine, 8> lines_;
  QHash<QString, int> widths_;  // of the texts the scrolling lines showed lately
};

// "ＭＳ ゴシック" and "ＭＳ Ｐゴシック" are drawn with the metric-compatible IPA fonts.
void InstallJapaneseFontSubstitutes();
// The status lines' font: "ＭＳ ゴシック" at 12 pixels, without antialiasing.
QFont StatusFont();

}  // namespace miravo::ui
