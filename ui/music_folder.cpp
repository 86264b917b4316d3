/*
 * Takes Qt's music location, or Music under the home directory when that is empty, and encodes it
 * as file name bytes for std::filesystem.
 */
#include "ui/music_folder.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace miravo::ui {

std::filesystem::path UserMusicFolder() {
  const QString music = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
  const QString folder = music.isEmpty() ? QDir::homePath() + QStringLiteral("/Music") : music;
  return std::filesystem::path(QFile::encodeName(folder).toStdString());
}

}  // namespace miravo::ui
