#include "ui/status_display.h"

#include "ui/pixel_copy.h"
#include "ui/qt_text.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <optional>
#include <cstring>
#include <vector>

namespace miravo::ui {

namespace {

const QColor kWhite(255, 255, 255);
const QColor kInformation(255, 255, 127);
const QColor kLoopPosition(239, 239, 127);
const QColor kLoopCount(239, 239, 239);
const QString kMarqueeJoin = QStringLiteral("》---《");
constexpr int kMarqueeRows = 20;
constexpr int kMarqueeCopyWidth = 346;

}  // namespace

void InstallJapaneseFontSubstitutes() {
  QFont::insertSubstitution(QStringLiteral("ＭＳ ゴシック"), QStringLiteral("IPAGothic"));
  QFont::insertSubstitution(QStringLiteral("ＭＳ Ｐゴシック"), QStringLiteral("IPAPGothic"));
  // The playlist window's "メイリオ" has no metric-compatible free font; it
  // takes the main window's proportional substitute.
  QFont::insertSubstitution(QStringLiteral("メイリオ"), QStringLiteral("IPAPGothic"));
}

QFont StatusFont() {
  InstallJapaneseFontSubstitutes();
  QFont font(QStringLiteral("ＭＳ ゴシック"));
  font.setPixelSize(12);
  font.setWeight(QFont::Thin);
  font.setStyleStrategy(QFont::NoAntialias);
  return font;
}

StatusDisplay::StatusDisplay()
    : back_(740, 400, QImage::Format_RGB32),
      font_(StatusFont()),
      ascent_(QFontMetrics(font_).ascent()),
      cells_(font_) {
  back_.fill(Qt::black);
  for (MarqueeBuffer& m : marquees_) {
    m.image = QImage(3000, kMarqueeRows, QImage::Format_RGB32);
    m.image.fill(Qt::black);
  }
}

void StatusDisplay::ResetMarquees() { title_ = artist_ = album_ = Marquee{}; }

void StatusDisplay::Clear() {
  // Only what the window shows: what is drawn beyond it (the marquees run on
  // past its right edge) is never seen, so it need not be cleared either.
  // Row by row from a black row: a painter's set-up costs more than the copy.
  static const std::vector<QRgb> kBlackRow(kVisibleWidth, qRgb(0, 0, 0));
  uchar* bits = back_.bits();
  for (int y = 0; y < kVisibleHeight; ++y) {
    std::memcpy(bits + y * back_.bytesPerLine(), kBlackRow.data(), kBlackRow.size() * sizeof(QRgb));
  }
}

void StatusDisplay::Text(std::optional<QPainter>& painter, int x, int y, const QString& text,
                         const QColor& colour) {
  if (cells_.Draw(back_, x, y, text, colour.rgb())) return;
  // Characters outside the font's cells: Qt lays the line out.
  if (!painter) {
    painter.emplace(&back_);
    painter->setFont(font_);
  }
  QPainter& p = *painter;
  // Each line keeps its slot by its position.
  StaticLine* line = nullptr;
  for (StaticLine& l : lines_) {
    if ((l.x == x && l.y == y) || l.x < 0) {
      line = &l;
      break;
    }
  }
  p.setPen(colour);
  if (!line) {  // more lines than slots: draw without a layout
    p.drawText(x, y + ascent_, text);
    return;
  }
  if (line->x < 0 || line->text != text) {
    line->x = x;
    line->y = y;
    line->text = text;
    line->layout = QStaticText(text);
    line->layout.setTextFormat(Qt::PlainText);
    line->layout.setPerformanceHint(QStaticText::AggressiveCaching);
    line->layout.prepare(QTransform(), font_);
  }
  p.drawStaticText(x, y, line->layout);
}

int StatusDisplay::TextWidth(const QString& text) {
  if (const auto found = widths_.constFind(text); found != widths_.constEnd()) return *found;
  if (widths_.size() >= 16) widths_.clear();  // titles change rarely: a small memory is enough
  const int width = QFontMetrics(font_).horizontalAdvance(text);
  widths_.insert(text, width);
  return width;
}

const StatusDisplay::MarqueeBuffer& StatusDisplay::MarqueeFor(const QString& text, const QColor& colour) {
  ++marqueeUses_;
  MarqueeBuffer* oldest = &marquees_[0];
  for (MarqueeBuffer& m : marquees_) {
    if (m.used != 0 && m.text == text && m.colour == colour) {
      m.used = marqueeUses_;
      return m;
    }
    if (m.used < oldest->used) oldest = &m;
  }
  MarqueeBuffer& m = *oldest;
  m.text = text;
  m.colour = colour;
  m.used = marqueeUses_;
  QPainter p(&m.image);
  p.setFont(font_);
  const int w = p.fontMetrics().horizontalAdvance(text);
  p.fillRect(0, 0, w > 313 ? w + 314 : 314, 30, Qt::black);
  p.setPen(colour);
  p.drawText(1, ascent_, text);  // past the buffer's 3000 pixels the text is cut
  m.width = w;
  return m;
}

void StatusDisplay::CopyMarquee(const QImage& marquee, int fromX, int toX, int y, bool exclusiveOr) {
  CopyPixels(back_, QPoint(toX, y), marquee, QRect(fromX, 0, kMarqueeCopyWidth, kMarqueeRows), exclusiveOr);
}

void StatusDisplay::DrawScrolling(const QString& text, const QColor& colour, int y, Marquee& m, bool exclusiveOr) {
  if (TextWidth(text) <= kMarqueeFitWidth) {
    CopyMarquee(MarqueeFor(text, colour).image, 0, 40, y, exclusiveOr);
    return;
  }
  // Too wide: the text and a joint move left a pixel per tick, its start
  // following its end in from the right, so the loop has no seam.
  const MarqueeBuffer& marquee = MarqueeFor(text + kMarqueeJoin, colour);
  const int W = marquee.width;
  CopyMarquee(marquee.image, m.offset, 40, y, exclusiveOr);
  if (W - m.offset > 305) {
    m.wrap = 0;
  } else {
    CopyMarquee(marquee.image, 0, 345 - m.wrap, y, exclusiveOr);
    ++m.wrap;
    if (306 - m.wrap <= 0) {
      m.wrap = 0;
      m.offset = 0;
    }
  }
  ++m.offset;
}

void StatusDisplay::DrawLines(const StatusInputs& in, const StatusTimes& times) {
  // Lines are drawn as pixels; a painter is set up only for a line whose
  // characters the glyph cells cannot draw.
  std::optional<QPainter> p;
  Text(p, 1, 0, QStringLiteral("name:"), kWhite);
  DrawScrolling(Q(ChooseTitle(in)), kWhite, 0, title_, false);
  Text(p, 1, 16, Q(FileLine(in)), kWhite);
  Text(p, 1, 32, Q(TimeLine(times.position, times.length)), kWhite);
  const InfoLines info = InformationLines(in, times);
  const bool mpeg = in.kind == engine::kind::kMpegFile;
  const bool loopLines =
      !mpeg && in.kind != engine::kind::kPluginFile && in.kind != engine::kind::kMediaFile && !in.moviePlaying;
  Text(p, 1, 48, Q(info.first), kInformation);
  Text(p, 1, 64, Q(info.second), loopLines ? kLoopPosition : kInformation);
  if (mpeg) {
    DrawScrolling(Q(in.tagArtist), kInformation, 64, artist_, true);
    Text(p, 1, 80, QStringLiteral("Albu:"), kInformation);
    DrawScrolling(Q(in.tagAlbum), kInformation, 80, album_, true);
  } else {
    Text(p, 1, 80, Q(LoopCountLine(in.loopCount, times.elapsed)), kLoopCount);
  }
}

}  // namespace miravo::ui
