// The song list of one game: its catalog rows in list order in list box 1006
// (titles from the user's title file where it names a row), and button 1. A
// double click or Enter on a row chooses it and ends the dialog with kChosen;
// button 1 and Escape end it choosing nothing. Typing jumps to the next row
// whose text contains what was typed. Where the caller offers it, the list's
// context menu (right click or the menu key) holds "export all", which ends
// the dialog with kExportAll. One class serves all 25 games: what
// differs between them is the catalog's rules (games/catalog.h) and the
// template (its title and its button's caption).
#pragma once

#include <QDialog>
#include <QElapsedTimer>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

#include "games/catalog.h"
#include "games/title_file.h"
#include "ui/dialog_builder.h"

class QListWidget;
class QListWidgetItem;

namespace miravo::ui {

class SongListDialog : public QDialog {
  Q_OBJECT

 public:
  // The result of a dialog that ended with a chosen row.
  static constexpr int kChosen = 1567;
  // The result of a dialog that ended on "export all": no row is chosen.
  static constexpr int kExportAll = 1568;
  // Typed letters that follow each other within this time search together.
  static constexpr int kTypeAheadResetMs = 1000;

  // Row `lastRow` is selected when it is not 0 and lies in the list, else
  // row 0. A number that is no game gives a dialog without a list, which
  // can only be closed.
  SongListDialog(games::GameId game, int32_t lastRow, games::TitleFile titles, QWidget* parent = nullptr);

  // The chosen row, as games::ReadRow gives it; empty unless the dialog
  // ended with kChosen.
  std::optional<games::CatalogRow> chosen() const { return chosen_; }

  // Puts "export all" in the list's context menu (off: no menu at all).
  void OfferExportAll(bool offer) { exportOffered_ = offer; }

  QListWidget* list() const { return list_; }
  QWidget* control(int id) const { return built_.Find(id); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void Choose(QListWidgetItem* item);
  // Adds `typed` to the search (or starts a new one after a pause) and makes
  // the next row that contains the search the current one.
  void TypeAhead(const QString& typed);
  // The list's context menu at `at` (the list's viewport coordinates).
  void ShowContextMenu(const QPoint& at);

  games::GameId game_;
  BuiltDialog built_;
  QListWidget* list_ = nullptr;
  std::optional<games::CatalogRow> chosen_;
  QString search_;
  QElapsedTimer lastKey_;
  bool exportOffered_ = false;
};

// Runs `game`'s song list modally; the chosen row, or nullopt when the user
// chose none (or `game` is no game). With `exportAll`, the list's context
// menu offers the export of the whole game; choosing it closes the list and
// then, once the modal dialog is gone, calls `exportAll`.
std::optional<games::CatalogRow> RunSongList(games::GameId game, int32_t lastRow, const games::TitleFile& titles,
                                             QWidget* parent, const std::function<void()>& exportAll = {});

}  // namespace miravo::ui
