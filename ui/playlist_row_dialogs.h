// The two dialogs of one playlist row, opened from the playlist window's
// context menu: renaming it (template 175) and its details (template 173).
// Both work on a copy of the row; the window applies a rename itself.
#pragma once

#include <QDialog>

#include <functional>

#include "playlist/playlist_entry.h"
#include "ui/dialog_builder.h"

namespace miravo::ui {

// Edits the row's name, artist, album and path. Button 1071 "OK" accepts,
// "キャンセル" (2) rejects; Enter does neither, as "OK" is not the default.
class RenameDialog : public QDialog {
  Q_OBJECT

 public:
  explicit RenameDialog(const playlist::PlaylistEntry& row, QWidget* parent = nullptr);

  // The row with the four edited texts, each cut to 1023 units.
  playlist::PlaylistEntry edited() const;
  QWidget* control(int id) const { return built_.Find(id); }

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  playlist::PlaylistEntry row_;
  BuiltDialog built_;
};

// Whether the details show `path`'s MPEG tags: a file path (with a folder)
// ending exactly in one of the MPEG audio endings.
bool IsMpegFilePath(std::u16string_view path);
// The folder part of a row's path, empty for a path without one (a game
// track's catalog key).
std::u16string FolderOf(std::u16string_view path);

// Shows the row; an MPEG file's title, artist, album, year, track, genre and
// comment come from its tags. Button 2 "フォルダを開く" (also Escape) opens
// the row's folder and keeps the dialog open; it is disabled for a row
// without a folder. Button 1 "閉じる" closes.
class ListDetailDialog : public QDialog {
  Q_OBJECT

 public:
  // How a folder is opened; the desktop's file manager by default.
  using FolderOpener = std::function<void(const QString& folder)>;

  ListDetailDialog(const playlist::PlaylistEntry& row, QWidget* parent = nullptr, FolderOpener open = {});

  QWidget* control(int id) const { return built_.Find(id); }
  // The text of multi-line edit `id`.
  QString Text(int id) const;

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void OpenFolder();

  BuiltDialog built_;
  QString folder_;
  FolderOpener open_;
};

}  // namespace miravo::ui
