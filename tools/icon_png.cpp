// Renders the program's SVG icon into the PNG files of the icon theme's
// fixed-size folders, for the menus and panels that do not draw SVG. A build
// step: it draws through Qt SVG's image plug-in (libqt6svg6), the same code
// that draws the window's icon, so no other SVG renderer is needed. The
// drawing is shapes only, which a QImage paints without a GUI application:
// no display, platform plug-in or runtime folder is touched.
//
// usage: miravo-icon-png SVG FOLDER SIZE...
// writes FOLDER/<N>x<N>/apps/<name>.png for every SIZE N, where <name> is the
// SVG's file name without its extension.
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>

#include <cstdio>

namespace {

int Fail(const QString& message) {
  std::fprintf(stderr, "miravo-icon-png: %s\n", qPrintable(message));
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const QCoreApplication app(argc, argv);  // finds the image plug-ins
  const QStringList args = QCoreApplication::arguments();
  if (args.size() < 4) return Fail(QStringLiteral("usage: miravo-icon-png SVG FOLDER SIZE..."));

  const QString& svg = args[1];
  const QString& folder = args[2];
  const QString name = QFileInfo(svg).completeBaseName();
  for (qsizetype i = 3; i < args.size(); ++i) {
    bool number = false;
    const int size = args[i].toInt(&number);
    if (!number || size < 1 || size > 1024) return Fail(QStringLiteral("not an icon size: ") + args[i]);

    // Drawn at the size itself, not scaled down from a larger picture: the
    // small sizes stay sharp.
    QImageReader reader(svg, "svg");
    reader.setScaledSize(QSize(size, size));
    QImage image = reader.read();
    if (image.isNull()) {
      const QString hint = reader.error() == QImageReader::UnsupportedFormatError
                               ? QStringLiteral(" (Qt's SVG image plug-in comes with libqt6svg6)")
                               : QString();
      return Fail(QStringLiteral("%1: %2%3").arg(svg, reader.errorString(), hint));
    }
    if (image.size() != QSize(size, size)) {
      return Fail(QStringLiteral("%1: drawn at %2x%3 instead of %4x%4")
                      .arg(svg)
                      .arg(image.width())
                      .arg(image.height())
                      .arg(size));
    }
    image = image.convertToFormat(QImage::Format_ARGB32);

    const QString apps = QStringLiteral("%1/%2x%2/apps").arg(folder).arg(size);
    if (!QDir().mkpath(apps)) return Fail(apps + QStringLiteral(": cannot be made"));
    const QString out = QStringLiteral("%1/%2.png").arg(apps, name);
    if (!image.save(out, "PNG")) return Fail(out + QStringLiteral(": cannot be written"));
  }
  return 0;
}
