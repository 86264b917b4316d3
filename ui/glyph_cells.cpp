#include "ui/glyph_cells.h"

#include <QFontMetrics>
#include <QFontMetricsF>
#include <QPainter>
#include <QStaticText>

#include <cmath>

namespace miravo::ui {

namespace {

constexpr char16_t kFirstAscii = 0x20, kLastAscii = 0x7e;

// Blocks whose characters Japanese fonts draw upright in one or two cells,
// with no shaping between neighbours.
bool InCellBlocks(char16_t c) {
  return (c >= 0x00a1 && c <= 0x00ff) || (c >= 0x2010 && c <= 0x2027) || (c >= 0x2030 && c <= 0x205e) ||
         (c >= 0x2190 && c <= 0x21ff) || (c >= 0x2460 && c <= 0x27bf) || (c >= 0x3000 && c <= 0x30ff) ||
         (c >= 0x3400 && c <= 0x4dbf) || (c >= 0x4e00 && c <= 0x9fff) || (c >= 0xf900 && c <= 0xfaff) ||
         (c >= 0xff01 && c <= 0xffee);
}

// Characters the check at construction draws both ways: everything the
// status lines' own formats use.
const QString& ProbeText() {
  static const QString probe = [] {
    QString s;
    for (char16_t c = kFirstAscii; c <= kLastAscii; ++c) s += QChar(c);
    return s + QStringLiteral("Loop数:不明算出中……");
  }();
  return probe;
}

}  // namespace

GlyphCells::GlyphCells(const QFont& font)
    : font_(font), ascii_(kLastAscii - kFirstAscii + 1), asciiReady_(ascii_.size(), false) {
  const QFontMetricsF metrics(font_);
  ascent_ = QFontMetrics(font_).ascent();
  const double cell = metrics.horizontalAdvance(QLatin1Char('0'));
  if (cell <= 0 || cell != std::floor(cell)) return;
  cell_ = static_cast<int>(cell);
  enabled_ = true;

  // The font must draw a line exactly as its glyphs side by side; if it does
  // not (kerning, a proportional substitute), every line goes through Qt.
  const QString& probe = ProbeText();
  const int width = static_cast<int>(probe.size() + 4) * 2 * cell_, height = QFontMetrics(font_).height() * 3;
  QImage byQt(width, height, QImage::Format_RGB32), byCells(width, height, QImage::Format_RGB32);
  byQt.fill(Qt::black);
  byCells.fill(Qt::black);
  {
    QPainter p(&byQt);
    p.setFont(font_);
    p.setPen(Qt::white);
    QStaticText layout(probe);
    layout.setTextFormat(Qt::PlainText);
    layout.prepare(QTransform(), font_);
    p.drawStaticText(cell_, height / 3, layout);
  }
  enabled_ = Draw(byCells, cell_, height / 3, probe, qRgb(255, 255, 255)) && byQt == byCells;
}

GlyphCells::Glyph GlyphCells::Render(char16_t c) const {
  Glyph glyph;
  const QChar ch(c);
  if (ch.isSurrogate() || ch.isNonCharacter()) return glyph;
  const bool ascii = c >= kFirstAscii && c <= kLastAscii;
  if (!ascii && !InCellBlocks(c)) return glyph;
  if (!ascii && !QFontMetrics(font_).inFont(ch)) return glyph;
  const double advance = QFontMetricsF(font_).horizontalAdvance(ch);
  if (advance != cell_ && (ascii || advance != 2 * cell_)) return glyph;
  glyph.advance = static_cast<int>(advance);

  // Drawn alone in the middle of a field wide and tall enough for any
  // overhang, then kept as the list of pixels it set.
  const int lineHeight = QFontMetrics(font_).height();
  const int originX = 4 * cell_, originY = lineHeight;
  QImage field(12 * cell_, 3 * lineHeight, QImage::Format_ARGB32_Premultiplied);
  field.fill(Qt::transparent);
  {
    QPainter p(&field);
    p.setFont(font_);
    p.setPen(Qt::white);
    p.drawText(originX, originY + ascent_, QString(ch));
  }
  for (int y = 0; y < field.height(); ++y) {
    const QRgb* row = reinterpret_cast<const QRgb*>(field.constScanLine(y));
    for (int x = 0; x < field.width(); ++x) {
      const int alpha = qAlpha(row[x]);
      if (alpha == 0) continue;
      if (alpha != 255) return Glyph{};  // blended edges cannot be copied as they are
      glyph.pixels.push_back(static_cast<int16_t>(x - originX));
      glyph.pixels.push_back(static_cast<int16_t>(y - originY));
    }
  }
  glyph.usable = true;
  return glyph;
}

const GlyphCells::Glyph& GlyphCells::GlyphOf(char16_t c) {
  if (c >= kFirstAscii && c <= kLastAscii) {
    const size_t i = c - kFirstAscii;
    if (!asciiReady_[i]) {
      ascii_[i] = Render(c);
      asciiReady_[i] = true;
    }
    return ascii_[i];
  }
  auto found = wide_.find(c);
  if (found == wide_.end()) {
    if (wide_.size() >= 4096) wide_.clear();  // titles of many tracks: keep the memory bounded
    found = wide_.emplace(c, Render(c)).first;
  }
  return found->second;
}

bool GlyphCells::Draw(QImage& target, int x, int y, QStringView text, QRgb colour) {
  if (!enabled_ || target.depth() != 32) return false;
  for (const QChar ch : text) {
    if (!GlyphOf(ch.unicode()).usable) return false;
  }
  const QRgb pixel = 0xff000000u | colour;
  const int width = target.width(), height = target.height();
  const qsizetype stride = target.bytesPerLine();
  uchar* bits = target.bits();
  int penX = x;
  for (const QChar ch : text) {
    const Glyph& g = GlyphOf(ch.unicode());
    for (size_t i = 0; i + 1 < g.pixels.size(); i += 2) {
      const int px = penX + g.pixels[i], py = y + g.pixels[i + 1];
      if (px < 0 || py < 0 || px >= width || py >= height) continue;
      reinterpret_cast<QRgb*>(bits + py * stride)[px] = pixel;
    }
    penX += g.advance;
  }
  return true;
}

}  // namespace miravo::ui
