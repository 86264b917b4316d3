// Rectangles of 32-bit pixels copied between images without a QPainter.
// Setting up a painter costs more than copying a status line's few thousand
// pixels, and the status display does this several times every tick.
#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>

namespace miravo::ui {

// Copies `from` of `source` to `to` in `target`, as QPainter's drawImage does
// for an opaque source: the part of `from` outside `source` is not drawn,
// nor what falls outside `target`. With `exclusiveOr` the pixels are XORed
// into the target (QPainter::RasterOp_SourceXorDestination). Both images
// must be 32 bits deep; others are left alone.
void CopyPixels(QImage& target, QPoint to, const QImage& source, QRect from, bool exclusiveOr);

}  // namespace miravo::ui
