// The folder settings dialog (template 131): one row per installation folder,
// the folder as the settings record holds it in a read-only edit box, and a
// "..." button that picks another through the desktop's folder chooser. Each
// choice is written straight into the record; whoever opened the dialog
// probes the games again and saves the record when it closes (the main
// window's button 1015 does both).
#pragma once

#include <QDialog>
#include <QString>

#include <functional>
#include <optional>
#include <string>

#include "games/game_registry.h"
#include "platform/game_path.h"
#include "settings/settings_record.h"
#include "ui/dialog_builder.h"

namespace miravo::ui {

class CFolder : public QDialog {
  Q_OBJECT

 public:
  // Asks the user for a folder, starting at `start`; the chosen folder, or an
  // empty text when the user cancelled.
  using FolderChooser = std::function<QString(QWidget* parent, const QString& caption, const QString& start)>;

  static constexpr char16_t kChooserCaption[] = u"各ゲームのフォルダを指定してください。";
  // The tooltip of a folder that names no existing folder.
  static constexpr char16_t kMissingFolderNote[] = u"このフォルダは見つかりません";

  // The tooltip's line for a folder the search for installed games put into
  // the settings; "%1" is where it was found.
  static constexpr char16_t kFoundFolderNote[] = u"自動で見つけたフォルダです（%1）";

  // Where the search for installed games found the folder the settings now
  // hold for `game` ("Lutris prefix ~/Games/sora"); nothing for a folder the
  // search did not put there.
  using FoundWhere = std::function<std::optional<std::string>(const games::GameInfo& game)>;

  // `settings` outlives the dialog; `env` finds the Wine prefix that Windows
  // folders ("C:\FALCOM\...") lie in.
  CFolder(settings::SettingsRecord& settings, platform::EnvironmentLookup env, QWidget* parent = nullptr,
          FoundWhere foundWhere = {});

  // The desktop's chooser (QFileDialog, through the portal where there is one)
  // unless replaced.
  FolderChooser chooseFolder;
  // Button 1040 "PVIパス設定"; nothing happens while it is empty.
  std::function<void()> pviPath;
  // Where the chooser starts for a game whose folder does not exist: the
  // folder it started at last (the owner keeps it from one run to the next),
  // else the home folder.
  QString lastStartFolder;

  // The "..." button of `game`: the chooser starts at the game's folder; a
  // chosen folder that fits the record (1023 units) is stored as it stands
  // and shown. Cancelling changes nothing.
  void OnBrowse(games::GameId game);

  QWidget* control(int id) const { return built_.Find(id); }

 private:
  // The edit box of `game` shows its folder; the tooltip says where that is
  // on this machine, or that it is not there, and where the search found it.
  void ShowFolder(const games::GameInfo& game);
  QString StartFolderFor(const games::GameInfo& game) const;

  settings::SettingsRecord& settings_;
  FoundWhere foundWhere_;
  platform::EnvironmentLookup env_;
  BuiltDialog built_;
};

}  // namespace miravo::ui
