// Rectangles of 32-bit pixels copied between images without a QPainter.
// Setting up a painter costs more than copying a status line's few thousand
// pixels, and the status display does this several times every tick.
#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QRegion>

#include <initializer_list>

namespace miravo::ui {

// Copies `from` of `source` to `to` in `target`, as QPainter's drawImage does
// for an opaque source: the part of `from` outside `source` is not drawn,
// nor what falls outside `target`. With `exclusiveOr` the pixels are XORed
// into the target (QPainter::RasterOp_SourceXorDestination). Both images
// must be 32 bits deep; others are left alone.
void CopyPixels(QImage& target, QPoint to, const QImage& source, QRect from, bool exclusiveOr);

// Where the top-left part of `current` the size of `shown` differs from
// `shown` (both 32 bits deep), and brings `shown` up to date there. The image is cut into columns at `columnCuts`
// and each column's runs of changed rows make one rectangle, so a line of
// text and the analyzer's bars beside it do not drag in everything between
// them, while the region stays a few rectangles, not one per row.
QRegion TakeChanges(const QImage& current, QImage& shown, std::initializer_list<int> columnCuts);

}  // namespace miravo::ui
