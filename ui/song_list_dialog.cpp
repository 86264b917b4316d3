#include "ui/song_list_dialog.h"

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>

#include "games/game_registry.h"
#include "resources/dialog_template.h"
#include "ui/qt_text.h"

namespace miravo::ui {

SongListDialog::SongListDialog(games::GameId game, int32_t lastRow, games::TitleFile titles, QWidget* parent)
    : QDialog(parent), game_(game) {
  const games::GameInfo* info = games::FindGame(game);
  const auto t = info ? resources::SongListTemplate(info->listTemplate, info->listTitle) : std::nullopt;
  if (!t) return;
  built_ = BuildDialog(*t, this);
  setFixedSize(built_.units.X(t->width), built_.units.Y(t->height));
  list_ = built_.As<QListWidget>(1006);
  if (auto* close = built_.As<QPushButton>(1)) connect(close, &QPushButton::clicked, this, &QDialog::accept);
  if (!list_) return;

  // Every row in catalog order: the list index is the catalog index.
  const auto rows = static_cast<int32_t>(games::CatalogTexts(game).size());
  for (int32_t row = 0; row < rows; ++row) {
    const auto title = titles.titles.find(row);
    const std::u16string text =
        title == titles.titles.end() ? games::ListText(game, row) : games::ListText(game, row, title->second);
    auto* item = new QListWidgetItem(Q(text), list_);
    item->setData(Qt::UserRole, row);
  }
  if (rows > 0) list_->setCurrentRow(lastRow > 0 && lastRow < rows ? lastRow : 0);
  list_->setFocus();
  list_->installEventFilter(this);
  connect(list_, &QListWidget::itemDoubleClicked, this, &SongListDialog::Choose);
  // A right click and the menu key both come as context menu events.
  list_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(list_, &QWidget::customContextMenuRequested, this, &SongListDialog::ShowContextMenu);
}

void SongListDialog::ShowContextMenu(const QPoint& at) {
  if (!exportOffered_) return;
  // The menu key sends the mouse's place, which may lie outside the list:
  // the menu opens at the current row instead.
  QPoint where = at;
  if (!list_->viewport()->rect().contains(where) && list_->currentItem())
    where = list_->visualItemRect(list_->currentItem()).center();
  auto* menu = new QMenu(this);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  QAction* exportAll = menu->addAction(QStringLiteral("このゲームの曲をすべて書き出す…"));
  connect(exportAll, &QAction::triggered, this, [this] { done(kExportAll); });
  menu->popup(list_->viewport()->mapToGlobal(where));
}

void SongListDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (list_ && list_->currentItem())
    list_->scrollToItem(list_->currentItem(), QAbstractItemView::PositionAtCenter);
}

void SongListDialog::Choose(QListWidgetItem* item) {
  if (!item) return;
  auto row = games::ReadRow(game_, item->data(Qt::UserRole).toInt());
  // If the row cannot be read, the dialog stays open and chosen_ keeps its value.
  if (!row) return;
  chosen_ = std::move(row);
  done(kChosen);
}

bool SongListDialog::eventFilter(QObject* watched, QEvent* event) {
  if (watched != list_) return QDialog::eventFilter(watched, event);
  if (event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      Choose(list_->currentItem());
      return true;
    }
    const QString text = key->text();
    // Keys held with Ctrl, Alt or Meta stay out of the search and go on to normal handling.
    const bool command = (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) != 0;
    // A space continues a search ("風を 共に"); it starts none.
    const bool searching = lastKey_.isValid() && lastKey_.elapsed() < kTypeAheadResetMs && !search_.isEmpty();
    if (!command && !text.isEmpty() && text.at(0).isPrint() && (!text.at(0).isSpace() || searching)) {
      TypeAhead(text);
      return true;
    }
  } else if (event->type() == QEvent::InputMethod) {
    // Text composed through an input method (kana, kanji) searches as typed letters do.
    const QString committed = static_cast<QInputMethodEvent*>(event)->commitString();
    // The commit string is empty while text is still being composed; such events pass on to the
    // base class.
    if (!committed.isEmpty()) {
      TypeAhead(committed);
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void SongListDialog::TypeAhead(const QString& typed) {
  // This has to be read before restart(), which sets the elapsed time back to zero.
  const bool continuing = lastKey_.isValid() && lastKey_.elapsed() < kTypeAheadResetMs;
  lastKey_.restart();
  // The text is kept even when nothing matches, so further keys within the time limit extend it
  // while the current row stays put.
  search_ = continuing ? search_ + typed : typed;
  const int count = list_->count();
  if (count == 0) return;
  const int current = std::max(0, list_->currentRow());
  // A new search looks from the row after the current one, so the same
  // letter again goes on to the next match; a longer search looks at the
  // current row first, which may still match.
  const int from = continuing ? current : current + 1;
  // The search wraps round and tests each row once. With 5 rows and row 4 current, a new search
  // starts at 5 % 5 = 0 and comes to row 4 last. A match may lie anywhere in the text, not just at
  // its start.
  for (int i = 0; i < count; ++i) {
    const int row = (from + i) % count;
    if (list_->item(row)->text().contains(search_, Qt::CaseInsensitive)) {
      list_->setCurrentRow(row);
      list_->scrollToItem(list_->item(row));
      return;
    }
  }
}

std::optional<games::CatalogRow> RunSongList(games::GameId game, int32_t lastRow, const games::TitleFile& titles,
                                             QWidget* parent, const std::function<void()>& exportAll) {
  if (!games::FindGame(game) || !games::RulesOf(game)) return std::nullopt;
  {
    SongListDialog dialog(game, lastRow, titles, parent);
    dialog.OfferExportAll(static_cast<bool>(exportAll));
    const int result = dialog.exec();
    if (result == SongListDialog::kChosen) return dialog.chosen();
    if (result != SongListDialog::kExportAll) return std::nullopt;
  }
  // After the modal list is gone, so that what opens now is not under it.
  exportAll();
  return std::nullopt;
}

}  // namespace miravo::ui
