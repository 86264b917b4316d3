#include "ui/tip_text.h"

#include <QStringList>
#include <QTextLayout>
#include <QTextOption>
#include <QToolTip>

namespace miravo::ui {

QString WrapTipText(const QString& text, int maxWidth, const QFont& font) {
  QStringList lines;
  for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
    if (paragraph.isEmpty()) {
      lines << QString();
      continue;
    }
    // Qt's own line breaking knows where Japanese text and words may break.
    QTextLayout layout(paragraph, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
      line.setLineWidth(maxWidth);
      QString part = paragraph.mid(line.textStart(), line.textLength());
      // The spaces a line broke at belong to no line.
      if (line.textStart() + line.textLength() < paragraph.size()) {
        while (part.size() > 1 && part.endsWith(QLatin1Char(' '))) part.chop(1);
      }
      lines << part;
    }
    layout.endLayout();
  }
  return lines.join(QLatin1Char('\n'));
}

QString WrapTipText(const QString& text, int maxWidth) { return WrapTipText(text, maxWidth, QToolTip::font()); }

}  // namespace miravo::ui
