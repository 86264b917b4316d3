#include "ui/status_display.h"

#include <QFontMetrics>
#include <QPainter>

namespace miravo::ui {

namespace {

const QColor kWhite(255, 255, 255);
const QColor kInformation(255, 255, 127);
const QColor kLoopPosition(239, 239, 127);
const QColor kLoopCount(239, 239, 239);
const QString kMarqueeJoin = QStringLiteral("》---《");
constexpr int kMarqueeRows = 20;
constexpr int kMarqueeCopyWidth = 346;

QString Q(const std::u16string& text) {
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

void InstallJapaneseFontSubstitutes() {
  QFont::insertSubstitution(QStringLiteral("ＭＳ ゴシック"), QStringLiteral("IPAGothic"));
  QFont::insertSubstitution(QStringLiteral("ＭＳ Ｐゴシック"), QStringLiteral("IPAPGothic"));
}

StatusDisplay::StatusDisplay()
    : back_(740, 400, QImage::Format_RGB32), marquee_(3000, kMarqueeRows, QImage::Format_RGB32) {
  back_.fill(Qt::black);
  marquee_.fill(Qt::black);
  InstallJapaneseFontSubstitutes();
  font_ = QFont(QStringLiteral("ＭＳ ゴシック"));
  font_.setPixelSize(12);
  font_.setWeight(QFont::Thin);
  font_.setStyleStrategy(QFont::NoAntialias);
  ascent_ = QFontMetrics(font_).ascent();
}

void StatusDisplay::ResetMarquees() { title_ = artist_ = album_ = Marquee{}; }

void StatusDisplay::Clear() {
  QPainter p(&back_);
  p.fillRect(0, 0, 500, 150, Qt::black);
}

void StatusDisplay::Text(QPainter& p, int x, int y, const QString& text, const QColor& colour) {
  p.setPen(colour);
  p.drawText(x, y + ascent_, text);
}

int StatusDisplay::DrawIntoMarquee(const QString& text, const QColor& colour) {
  if (text == marqueeText_ && colour == marqueeColour_) return marqueeWidth_;
  marqueeText_ = text;
  marqueeColour_ = colour;
  QPainter p(&marquee_);
  p.setFont(font_);
  const int w = p.fontMetrics().horizontalAdvance(text);
  p.fillRect(0, 0, w > 313 ? w + 314 : 314, 30, Qt::black);
  p.setPen(colour);
  p.drawText(1, ascent_, text);  // past the buffer's 3000 pixels the text is cut
  marqueeWidth_ = w;
  return w;
}

void StatusDisplay::CopyMarquee(QPainter& p, int fromX, int toX, int y, bool exclusiveOr) {
  p.setCompositionMode(exclusiveOr ? QPainter::RasterOp_SourceXorDestination : QPainter::CompositionMode_SourceOver);
  p.drawImage(QPoint(toX, y), marquee_, QRect(fromX, 0, kMarqueeCopyWidth, kMarqueeRows));
  p.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

void StatusDisplay::DrawScrolling(QPainter& p, const QString& text, const QColor& colour, int y, Marquee& m,
                                  bool exclusiveOr) {
  if (DrawIntoMarquee(text, colour) <= kMarqueeFitWidth) {
    CopyMarquee(p, 0, 40, y, exclusiveOr);
    return;
  }
  // Too wide: the text and a joint move left a pixel per tick, its start
  // following its end in from the right, so the loop has no seam.
  const int W = DrawIntoMarquee(text + kMarqueeJoin, colour);
  CopyMarquee(p, m.offset, 40, y, exclusiveOr);
  if (W - m.offset > 305) {
    m.wrap = 0;
  } else {
    CopyMarquee(p, 0, 345 - m.wrap, y, exclusiveOr);
    ++m.wrap;
    if (306 - m.wrap <= 0) {
      m.wrap = 0;
      m.offset = 0;
    }
  }
  ++m.offset;
}

void StatusDisplay::DrawLines(const StatusInputs& in, const StatusTimes& times) {
  QPainter p(&back_);
  p.setFont(font_);
  Text(p, 1, 0, QStringLiteral("name:"), kWhite);
  DrawScrolling(p, Q(ChooseTitle(in)), kWhite, 0, title_, false);
  Text(p, 1, 16, Q(FileLine(in)), kWhite);
  Text(p, 1, 32, Q(TimeLine(times.position, times.length)), kWhite);
  const InfoLines info = InformationLines(in, times);
  const bool mpeg = in.kind == engine::kind::kMpegFile;
  const bool loopLines = !mpeg && in.kind != engine::kind::kPluginFile && in.kind != engine::kind::kMediaFile &&
                         !in.moviePlaying;
  Text(p, 1, 48, Q(info.first), kInformation);
  Text(p, 1, 64, Q(info.second), loopLines ? kLoopPosition : kInformation);
  if (mpeg) {
    DrawScrolling(p, Q(in.tagArtist), kInformation, 64, artist_, true);
    Text(p, 1, 80, QStringLiteral("Albu:"), kInformation);
    DrawScrolling(p, Q(in.tagAlbum), kInformation, 80, album_, true);
  } else {
    Text(p, 1, 80, Q(LoopCountLine(in.loopCount, times.elapsed)), kLoopCount);
  }
}

}  // namespace miravo::ui
