// Tool tips of the player's windows are at most a fixed width: a long tip
// (a path, a title of a thousand characters) breaks into lines instead of
// running across the screen. Qt's tips have no width limit of their own, so
// the text is broken before it is handed over.
#pragma once

#include <QFont>
#include <QString>

namespace miravo::ui {

// Every window's tips.
inline constexpr int kTipMaxWidth = 512;
// The playlist's cell tips.
inline constexpr int kCellTipMaxWidth = 500;

// `text` with line breaks added so that no line is wider than `maxWidth`
// pixels in `font`: between words where it can, inside a word (never inside
// a character) where one word is wider. Its own line breaks stay.
QString WrapTipText(const QString& text, int maxWidth, const QFont& font);
// The same in the font tips are shown in.
QString WrapTipText(const QString& text, int maxWidth = kTipMaxWidth);

}  // namespace miravo::ui
