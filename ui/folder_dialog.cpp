/*
 * Shows each game's folder setting in a read-only-style row and lets the user replace it through a
 * folder chooser. The constructor builds the controls, fills the rows with ShowFolder and ties
 * each browse button to OnBrowse. OnBrowse asks StartFolderFor where to begin, writes an accepted
 * choice straight into the caller's settings record, not at OK, and calls ShowFolder again for
 * that row.
 */
#include "ui/folder_dialog.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>

#include <set>

#include "resources/dialog_template.h"
#include "ui/qt_text.h"
#include "ui/tip_text.h"

namespace miravo::ui {

namespace {

QString FromPath(const std::filesystem::path& path) { return QFile::decodeName(QByteArray(path.c_str())); }

}  // namespace

CFolder::CFolder(settings::SettingsRecord& settings, platform::EnvironmentLookup env, QWidget* parent,
                 FoundWhere foundWhere)
    : QDialog(parent), settings_(settings), foundWhere_(std::move(foundWhere)), env_(std::move(env)) {
  const resources::DialogTemplate& t = resources::FolderDialogTemplate();
  built_ = BuildDialog(t, this);
  setFixedSize(built_.units.X(t.width), built_.units.Y(t.height));
  // A replaceable member: OnBrowse calls whatever is stored here, and does nothing when it is
  // empty.
  chooseFolder = [](QWidget* owner, const QString& caption, const QString& start) {
    return QFileDialog::getExistingDirectory(owner, caption, start);
  };

  std::set<int> connected;  // the Chronicles games share one button
  for (const games::GameInfo& game : games::AllGames()) {
    // Comes before the button check, so that a game whose button is already connected still gets
    // its row filled.
    ShowFolder(game);
    auto* browse = built_.As<QPushButton>(game.browseId);
    // Connecting a shared button once keeps one click from opening several choosers; the click
    // then stands for the first game listed with that button.
    if (!browse || !connected.insert(game.browseId).second) continue;
    const games::GameId id = game.id;
    connect(browse, &QPushButton::clicked, this, [this, id] { OnBrowse(id); });
  }
  connect(built_.As<QPushButton>(1040), &QPushButton::clicked, this, [this] {
    if (pviPath) pviPath();
  });
  connect(built_.As<QPushButton>(1), &QPushButton::clicked, this, &QDialog::accept);
  connect(built_.As<QPushButton>(2), &QPushButton::clicked, this, &QDialog::reject);
}

void CFolder::ShowFolder(const games::GameInfo& game) {
  auto* edit = built_.As<QLineEdit>(game.folderEditId);
  if (!edit) return;
  const std::u16string folder = settings::GetString(settings_.*game.folderField);
  edit->setText(Q(folder));
  edit->setCursorPosition(0);  // a long folder shows its beginning
  const auto where = platform::ResolveSettingsFolder(folder, env_);
  QString tip;
  // The tooltip speaks up only when the text alone would mislead: the folder does not resolve, or
  // it resolves to a path spelled differently. A found note goes on a line of its own below that.
  if (!where) {
    tip = Q(kMissingFolderNote);
  } else if (const QString onDisk = FromPath(*where); onDisk != edit->text()) {
    tip = onDisk;
  }
  if (const std::optional<std::string> found = foundWhere_ ? foundWhere_(game) : std::nullopt) {
    const QString note = Q(kFoundFolderNote).arg(QString::fromStdString(*found));
    tip = tip.isEmpty() ? note : tip + QLatin1Char('\n') + note;
  }
  edit->setToolTip(tip.isEmpty() ? QString() : WrapTipText(tip));
}

QString CFolder::StartFolderFor(const games::GameInfo& game) const {
  // Order of preference: this game's resolved folder, the start folder of the previous browse if
  // it still exists, then home.
  if (const auto where = platform::ResolveSettingsFolder(settings::GetString(settings_.*game.folderField), env_)) {
    return FromPath(*where);
  }
  if (!lastStartFolder.isEmpty() && QFileInfo(lastStartFolder).isDir()) return lastStartFolder;
  return QDir::homePath();
}

void CFolder::OnBrowse(games::GameId id) {
  const games::GameInfo* game = games::FindGame(id);
  if (!game || !chooseFolder) return;
  const QString start = StartFolderFor(*game);
  // Remembers where the chooser opened, not what was picked, so it is kept even after a cancel.
  lastStartFolder = start;
  const QString chosen = chooseFolder(this, Q(kChooserCaption), start);
  // The chooser gives absolute folders; anything else, or a folder too long
  // for the record, changes nothing.
  if (chosen.isEmpty() || !QDir::isAbsolutePath(chosen)) return;
  // The size counts UTF-16 units, and the longest folder accepted is kSettingsStringUnits − 1 of
  // them.
  if (static_cast<size_t>(chosen.size()) >= settings::kSettingsStringUnits) return;
  settings::SetString(settings_.*game->folderField, View(chosen));
  ShowFolder(*game);
}

}  // namespace miravo::ui
