// Text drawn from glyph bitmaps rendered once. The status lines with times
// change at every tick (they show hundredths), and laying such a line out
// with Qt each time cost more than the rest of the text put together. In a
// fixed-pitch font drawn without antialiasing every glyph sits in a
// whole-pixel cell, so a line is its glyphs' pixels copied side by side.
//
// Only characters that keep to the font's cells take this path: printable
// ASCII at one cell and characters of the font's own at two (kana, kanji,
// full-width forms). Draw answers false for any other text, and for every
// text when the font turns out not to behave so (checked against Qt's own
// drawing once, at construction); the caller then lays it out with Qt.
//
// UI thread only.
#pragma once

#include <QFont>
#include <QImage>
#include <QRgb>
#include <QStringView>

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace miravo::ui {

class GlyphCells {
 public:
  explicit GlyphCells(const QFont& font);

  // Draws `text` with its top-left corner at (x, y), the way QPainter's
  // drawStaticText at (x, y) would with a pen of `colour`. Pixels outside
  // the image are left out. False (and nothing drawn) when the text has a
  // character that does not keep to the cells.
  bool Draw(QImage& target, int x, int y, QStringView text, QRgb colour);

  bool enabled() const { return enabled_; }

 private:
  struct Glyph {
    bool usable = false;
    int advance = 0;
    std::vector<int16_t> pixels;  // (dx, dy) pairs from the pen's top-left
  };
  const Glyph& GlyphOf(char16_t c);
  Glyph Render(char16_t c) const;

  QFont font_;
  int ascent_ = 0;
  int cell_ = 0;  // the advance of one half-width cell in pixels
  bool enabled_ = false;
  std::vector<Glyph> ascii_;  // 0x20..0x7e, filled on first use
  std::vector<bool> asciiReady_;
  std::unordered_map<char16_t, Glyph> wide_;
};

}  // namespace miravo::ui
