// The launcher entry and the program's icon, as the desktop reads them.
#include <gtest/gtest.h>

#include <QFile>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include "app/player_root.h"
#include "platform/manual_sound_device.h"
#include "ui/launcher_entry.h"
#include "ui/velune_dlg.h"

namespace miravo::ui {
namespace {

// Holds the launcher file, the icon and the running program to one another. The launcher file is
// read as text and also given to the desktop's validator, while the icon is rendered and its
// pixels counted. A PlayerRoot on a manual sound device supplies the window and the
// application-wide desktop file name.
const QString kDesktopFile = QStringLiteral(MIRAVO_SOURCE_DIR "/resources/miravo.desktop");

QString DesktopEntry() {
  QFile file(kDesktopFile);
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Opaque pixels of `icon` drawn at `size` pixels.
int DrawnPixels(const QIcon& icon, int size) {
  const QImage image = icon.pixmap(size, size).toImage().convertToFormat(QImage::Format_ARGB32);
  int drawn = 0;
  for (int y = 0; y < image.height(); ++y) {
    // A pixel counts as soon as its alpha is above 0, so faint edge pixels are included.
    for (int x = 0; x < image.width(); ++x) drawn += qAlpha(image.pixel(x, y)) > 0;
  }
  return drawn;
}

TEST(DesktopEntry, PassesTheDesktopsOwnValidator) {
  if (QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate")).isEmpty()) {
    GTEST_SKIP() << "desktop-file-utils is not installed";
  }
  QProcess validate;
  validate.start(QStringLiteral("desktop-file-validate"), {kDesktopFile});
  // False also when the tool could not start, so the exit code below is read only after a finished
  // run.
  ASSERT_TRUE(validate.waitForFinished(10000));
  EXPECT_EQ(validate.exitCode(), 0) << validate.readAllStandardOutput().toStdString();
}

TEST(DesktopEntry, ActionsPassTheRemoteCommandsQuotedAndTheEntryNamesTheIcon) {
  const QString entry = DesktopEntry();
  ASSERT_FALSE(entry.isEmpty());
  EXPECT_TRUE(entry.contains(QRegularExpression(QStringLiteral("(?m)^Icon=miravo$"))));
  EXPECT_TRUE(QFile::exists(QStringLiteral(MIRAVO_SOURCE_DIR "/resources/miravo.svg")));
  for (int n = 1; n <= 6; ++n) {
    // The asterisk is a reserved character in an Exec value, so the argument must stand in double
    // quotes, as in Exec=miravo "*3". It is special in a regular expression too, hence the escape
    // below.
    const QString exec = QStringLiteral("Exec=miravo \"*%1\"").arg(n);
    EXPECT_TRUE(
        entry.contains(QRegularExpression(QStringLiteral("(?m)^") + QRegularExpression::escape(exec) + "$")))
        << n;
  }
}

// Desktops match a window to its launcher entry (icon, name, actions) by the
// application's desktop file name; the program's entry, the launcher
// progress and the window must name the same file.
TEST(DesktopEntry, TheWindowIsMatchedToTheProgramsEntry) {
  // The name is global to the process. Clearing it first makes sure that PlayerRoot sets it, not
  // an earlier test.
  QGuiApplication::setDesktopFileName(QString());
  settings::SettingsRecord settings = settings::DefaultSettings();
  app::PlayerRoot root(std::make_unique<platform::ManualSoundDevice>(), u"", settings);
  const QString name = QGuiApplication::desktopFileName();
  EXPECT_EQ(name, QStringLiteral("miravo"));
  EXPECT_EQ(QStringLiteral(MIRAVO_SOURCE_DIR "/resources/") + name + QStringLiteral(".desktop"), kDesktopFile);
  EXPECT_EQ(QStringLiteral("application://") + name + QStringLiteral(".desktop"),
            QString::fromLatin1(LauncherEntry::kAppUri));
}

TEST(ProgramIcon, IsDrawnAtEverySizeAndIsTheWindowsIcon) {
  const QIcon icon = ProgramIcon();
  ASSERT_FALSE(icon.isNull()) << "the SVG icon engine reads resources/miravo.svg";
  for (int size : {16, 32, 48, 256}) {
    // More than half of the square must be covered: over 128 of 256 pixels at size 16.
    EXPECT_GT(DrawnPixels(icon, size), size * size / 2) << size;
  }
  settings::SettingsRecord settings = settings::DefaultSettings();
  app::PlayerRoot root(std::make_unique<platform::ManualSoundDevice>(), u"", settings);
  CVeluneDlg& dialog = root.window();
  // QIcon has no equality operator, so both icons are rendered and their pixels compared.
  EXPECT_EQ(dialog.windowIcon().pixmap(32, 32).toImage(), icon.pixmap(32, 32).toImage());
}

}  // namespace
}  // namespace miravo::ui
