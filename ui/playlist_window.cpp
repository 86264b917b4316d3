/*
 * Shows the playlist in a table and turns the user's actions into changes of the list or into
 * signals. The window edits the shared Playlist directly and then tells PlaylistModel, which reads
 * the list live but keeps its own count of the rows the view knows about. Moves, drops and
 * deletions all pass through ApplyReordering, which keeps list, model and selection in step.
 * Playing, importing and exporting are only signalled. A timer blinks the current row's marker,
 * and CurrentState and ApplyState carry the layout and check boxes to and from saved form.
 */
#include "ui/playlist_window.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QFileDialog>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTableView>
#include <QUrl>
#include <QWindowStateChangeEvent>

#include <algorithm>

#include "ui/playlist_row_dialogs.h"
#include "ui/qt_text.h"
#include "ui/tip_text.h"

namespace miravo::ui {

namespace {

constexpr int kList = 1006, kSearchBox = 1017;
constexpr int kTipMs = 10000;
// The list keeps the client size less these margins.
constexpr int kListMarginX = 20, kListMarginY = 65;

// Indexed by column, like the default widths below, so both must follow the order of the model's
// column constants.
const char* const kHeaders[] = {"名前", "ゲーム", "時間", "アーティスト", "アルバム/コメント", "フォルダ"};
constexpr int kDefaultWidths[] = {200, 50, 50, 200, 200, 50};

// The row markers: 0 the current row (bright), 1 any other row, 2 the
// current row in the blink's dim phase.
QPixmap Marker(int32_t icon) {
  QPixmap pixmap(16, 16);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  if (icon == playlist::kIconNormal) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(160, 160, 160));
    p.drawEllipse(QPointF(8, 8), 2.5, 2.5);
    return pixmap;
  }
  QPainterPath triangle;
  triangle.moveTo(4, 2);
  triangle.lineTo(13, 8);
  triangle.lineTo(4, 14);
  triangle.closeSubpath();
  p.setPen(QColor(20, 90, 20));
  p.setBrush(icon == playlist::kIconCurrent ? QColor(40, 200, 40) : QColor(170, 220, 170));
  p.drawPath(triangle);
  return pixmap;
}

// The button pictures: an arrow up or down, with a bar for "to the end".
QIcon Arrow(bool up, bool toEnd) {
  QPixmap pixmap(16, 16);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(40, 40, 40));
  QPainterPath arrow;
  // Pixmap y grows downward: an up arrow has its tip at 3 and its base at 11, a down arrow its tip
  // at 13 and its base at 5.
  const double tip = up ? 3 : 13, base = up ? 11 : 5;
  arrow.moveTo(8, tip);
  arrow.lineTo(14, base);
  arrow.lineTo(2, base);
  arrow.closeSubpath();
  p.drawPath(arrow);
  if (toEnd) p.drawRect(QRectF(2, up ? 1 : 14, 12, 1.5));
  return QIcon(pixmap);
}

// The stored marker value means that no width was saved, so the column falls back to its default.
int32_t ColumnWidthOr(int32_t stored, int column) {
  return stored == playlist::kKeepColumnWidth ? kDefaultWidths[column] : stored;
}

}  // namespace

// The unavailable value is tested before the blank case for zero and below. 75 seconds read "1:15"
// and 3725 read "1:02:05"; the hour form starts at 3600.
QString LengthText(int32_t seconds) {
  if (seconds == playlist::kSecondsUnavailable) return QStringLiteral("取得不能");
  if (seconds <= 0) return {};
  if (seconds < 3600) return QString::asprintf("%d:%02d", seconds / 60, seconds % 60);
  return QString::asprintf("%d:%02d:%02d", seconds / 3600, seconds / 60 % 60, seconds % 60);
}

// All texts go in with one arg call, so a "%2" inside a name is not taken for a placeholder.
QString CellTip(const playlist::PlaylistEntry& entry) {
  return QStringLiteral("名前：%1\nアーティスト：%2\nアルバム：%3\n時間：%4\n種類：%5")
      .arg(Q(entry.name), Q(entry.artist), Q(entry.album), LengthText(entry.seconds), Q(entry.gameLabel));
}

// The row count is copied here and changes only in NotifyRowsChanged, because a view must be told
// of added or removed rows before rowCount changes.
PlaylistModel::PlaylistModel(const playlist::Playlist& list, QObject* parent)
    : QAbstractTableModel(parent), list_(list), shownRows_(list.entryCount()) {}

// A valid parent means a cell, and cells of a table have no children.
int PlaylistModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : shownRows_; }

int PlaylistModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumnCount; }

// The row is not checked here; callers must have compared it with the list's live count, as data
// does.
QString PlaylistModel::CellText(int32_t row, int column) const {
  const playlist::PlaylistEntry& e = list_.Entries()[static_cast<size_t>(row)];
  switch (column) {
    case kName: return Q(e.name);
    case kGame: return Q(e.gameLabel);
    case kTime: return LengthText(e.seconds);
    case kArtist: return Q(e.artist);
    case kAlbum: return Q(e.album);
    case kFolder: return Q(e.path);
    default: return {};
  }
}

// The current row's marker follows the blink phase and overrides the icon stored in the entry.
// Other rows show their stored icon.
int32_t PlaylistModel::ShownIcon(int32_t row) const {
  if (row < 0 || row >= list_.entryCount()) return playlist::kIconNormal;
  if (row == list_.currentIndex()) return blinkDim_ ? playlist::kIconCurrentDim : playlist::kIconCurrent;
  return list_.Entries()[static_cast<size_t>(row)].icon;
}

QVariant PlaylistModel::data(const QModelIndex& index, int role) const {
  const int row = index.row();
  // The view may still hold rows the playlist just lost; they read as empty.
  if (!index.isValid() || row >= list_.entryCount()) return {};
  switch (role) {
    // Also records the row as one whose text was asked for.
    case Qt::DisplayRole: askedRows_.insert(row); return CellText(row, index.column());
    case Qt::DecorationRole:
      if (index.column() == kName) {
        // Drawn once, on the first request, because a QPixmap needs the running application. The
        // position in the array is the icon value, hence the clamp to 0 to 2 below.
        static const QPixmap kMarkers[] = {Marker(0), Marker(1), Marker(2)};
        const int32_t icon = std::clamp(ShownIcon(row), 0, 2);
        return kMarkers[icon];
      }
      return {};
    case Qt::TextAlignmentRole:
      return QVariant::fromValue(Qt::AlignVCenter | (index.column() == kTime ? Qt::AlignRight : Qt::AlignLeft));
    case Qt::ToolTipRole: {
      if (cellTips_) return WrapTipText(CellTip(list_.Entries()[static_cast<size_t>(row)]), kCellTipMaxWidth);
      // Without cell tips a cell shows its own text, as a cut text needs.
      QString text = CellText(row, index.column());
      // An empty cell returns an invalid value, so no tip appears at all.
      return text.isEmpty() ? QVariant() : QVariant(WrapTipText(text));
    }
    default: return {};
  }
}

QVariant PlaylistModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= kColumnCount) return {};
  if (role == Qt::DisplayRole) return QString::fromUtf8(kHeaders[section]);
  if (role == Qt::TextAlignmentRole) {
    return QVariant::fromValue(Qt::AlignVCenter | (section == kTime ? Qt::AlignRight : Qt::AlignLeft));
  }
  return {};
}

// A drag of rows moves them inside the view and carries nothing: the default
// payload would ask every dragged cell for every role.
QStringList PlaylistModel::mimeTypes() const { return {QString::fromLatin1(kRowDragType)}; }

QMimeData* PlaylistModel::mimeData(const QModelIndexList&) const {
  auto* payload = new QMimeData;
  // The type alone marks the drag. On a drop the window looks at the drag's source and the
  // selection, not at this data.
  payload->setData(QString::fromLatin1(kRowDragType), {});
  return payload;
}

Qt::ItemFlags PlaylistModel::flags(const QModelIndex& index) const {
  // The space outside the rows has no index but still accepts drops; the window treats such a drop
  // as target -1.
  if (!index.isValid()) return Qt::ItemIsDropEnabled;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
}

void PlaylistModel::SetBlinkDim(bool dim) {
  blinkDim_ = dim;
  const int32_t current = list_.currentIndex();
  // Only the name cell carries the marker, so only that one is repainted. The test uses the count
  // the view knows, as the list may already hold more rows.
  if (current >= 0 && current < shownRows_) emit dataChanged(index(current, kName), index(current, kName));
}

// Brings the view's row count up to the list's. From 10 shown rows to 13, rows 10 to 12 are
// inserted; from 10 to 7, rows 7 to 9 are removed. The difference is always taken at the end,
// wherever rows really came or went, and the full repaint afterwards corrects the contents.
void PlaylistModel::NotifyRowsChanged() {
  const int32_t count = list_.entryCount();
  if (count > shownRows_) {
    beginInsertRows({}, shownRows_, count - 1);
    shownRows_ = count;
    endInsertRows();
  } else if (count < shownRows_) {
    beginRemoveRows({}, count, shownRows_ - 1);
    shownRows_ = count;
    endRemoveRows();
  }
  NotifyRowChanged(-1);
}

// A negative row repaints everything. A row the view does not know yet is ignored, and with no
// rows there are no valid corner indexes to send.
void PlaylistModel::NotifyRowChanged(int32_t row) {
  if (shownRows_ == 0) return;
  if (row < 0) {
    emit dataChanged(index(0, 0), index(shownRows_ - 1, kColumnCount - 1));
  } else if (row < shownRows_) {
    emit dataChanged(index(row, 0), index(row, kColumnCount - 1));
  }
}

CPlayList::CPlayList(playlist::Playlist& list, QWidget* parent) : QDialog(parent), list_(list) {
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);
  setSizeGripEnabled(true);
  setAcceptDrops(true);
  const resources::DialogTemplate& t = resources::PlaylistDialogTemplate();
  built_ = BuildDialog(t, this);
  resize(built_.units.X(t.width), built_.units.Y(t.height));
  // Kept so that ShowDropProgress can add its count to the plain title and put it back later.
  title_ = windowTitle();
  setWindowIcon(QIcon(Marker(playlist::kIconCurrent)));
  for (const auto& tip : t.tooltips) {
    if (QWidget* w = built_.Find(tip.id)) w->setToolTipDuration(kTipMs);
  }

  table_ = built_.As<QTableView>(kList);
  model_ = new PlaylistModel(list_, this);
  table_->setModel(model_);
  table_->setIconSize(QSize(16, 16));
  table_->verticalHeader()->setDefaultSectionSize(18);
  table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  table_->horizontalHeader()->setHighlightSections(false);
  for (int c = 0; c < PlaylistModel::kColumnCount; ++c) table_->setColumnWidth(c, kDefaultWidths[c]);
  table_->setDragEnabled(true);
  table_->setAcceptDrops(true);
  table_->setDragDropMode(QAbstractItemView::DragDrop);
  table_->setDefaultDropAction(Qt::MoveAction);
  table_->setContextMenuPolicy(Qt::CustomContextMenu);
  // Key presses arrive at the table, while drag and drop events arrive at its viewport, so both
  // need the filter.
  table_->installEventFilter(this);
  table_->viewport()->installEventFilter(this);
  connect(table_, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
    if (index.isValid()) emit playRow(index.row());
  });
  connect(table_, &QWidget::customContextMenuRequested, this, &CPlayList::ShowContextMenu);

  const std::pair<int, QIcon> icons[] = {{1001, Arrow(true, true)},   {1002, Arrow(true, false)},
                                         {1003, Arrow(false, true)},  {1004, Arrow(false, false)},
                                         {1005, Arrow(false, false)}, {1007, Arrow(true, false)}};
  for (const auto& [id, icon] : icons) {
    if (auto* b = built_.As<QPushButton>(id)) b->setIcon(icon);
  }
  // The button id travels into the handler, and MoveSelection picks the kind of move from it.
  for (int id : {1001, 1002, 1003, 1004}) {
    if (auto* b = built_.As<QPushButton>(id))
      connect(b, &QPushButton::clicked, this, [this, id] { MoveSelection(id); });
  }
  // 1007 searches upward and 1005 downward, matching their arrows.
  for (int id : {1005, 1007}) {
    if (auto* b = built_.As<QPushButton>(id)) connect(b, &QPushButton::clicked, this, [this, id] { Search(id); });
  }
  if (auto* tips = built_.As<QCheckBox>(1013)) {
    connect(tips, &QCheckBox::toggled, this, [this](bool on) { model_->SetCellTips(on); });
  }
  if (auto* close = built_.As<QPushButton>(1)) connect(close, &QPushButton::clicked, this, &QWidget::close);

  // The window's own defaults, until the saved state says otherwise.
  ApplyState(playlist::PlaylistWindowState{});

  // What stands below the list keeps its distance from the bottom edge.
  const QRect listRect = table_->geometry();
  // Measured after the default state is applied and before any control has been moved. A control
  // at y 270 in a window 300 high gets offset 30, so at height 500 it is placed at 470. The list
  // is left out because it is resized instead.
  for (const auto& [id, w] : built_.byId) {
    if (w != table_) bottomOffsets_.emplace_back(w, height() - w->y());
  }
  // Children without a name are added only when they start below the list, so that they move along
  // with the controls there.
  for (QWidget* w : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (w->objectName().isEmpty() && w->y() > listRect.bottom()) bottomOffsets_.emplace_back(w, height() - w->y());
  }

  blink_.setInterval(kBlinkMs);
  connect(&blink_, &QTimer::timeout, this, &CPlayList::Blink);
  blink_.start();
  // The row that was current when the list was saved comes back as
  // searchIndex; it is marked once the window stands, unless the root marked
  // a row meanwhile.
  QTimer::singleShot(100, this, [this] {
    if (list_.currentIndex() < 0) SetCurrentEntry(list_.searchIndex());
  });
}

// Answers for ids 1011 to 1014 and 1019 only. Any other id reads as unchecked, even if it belongs
// to a button that can be checked.
bool CPlayList::IsChecked(int id) const {
  if (id < 1011 || (id > 1014 && id != 1019)) return false;
  const auto* box = built_.As<QAbstractButton>(id);
  return box != nullptr && box->isChecked();
}

void CPlayList::SetChecked(int id, bool on) {
  if (id < 1011 || (id > 1014 && id != 1019)) return;
  if (auto* box = built_.As<QAbstractButton>(id)) box->setChecked(on);
}

void CPlayList::ApplyState(const playlist::PlaylistWindowState& state) {
  // Without a stored position the stored size is ignored as well, and the window keeps its present
  // place. A stored size counts only if both sides are positive.
  if (state.left != playlist::kNoStoredPosition) {
    move(state.left, state.top);
    if (state.width > 0 && state.height > 0) resize(state.width, state.height);
  }
  const int32_t widths[] = {state.nameWidth,   state.gameWidth,  state.timeWidth,
                            state.artistWidth, state.albumWidth, state.folderWidth};
  for (int c = 0; c < PlaylistModel::kColumnCount; ++c) table_->setColumnWidth(c, ColumnWidthOr(widths[c], c));
  SetChecked(1012, state.loopPlay != 0);
  SetChecked(1011, state.continuousPlay != 0);
  SetChecked(1013, state.showTips != 0);
  SetChecked(1014, state.minimizeTogether != 0);
  // Set directly as well, because the box signals only when its state really changes, and the
  // model must match in either case.
  model_->SetCellTips(state.showTips != 0);
  PlaceControls();  // a hidden window gets its resize event only when shown
}

playlist::PlaylistWindowState CPlayList::CurrentState() const {
  playlist::PlaylistWindowState state;
  // The restored window's place, also while it is minimised.
  const QRect normal = isMinimized() ? normalGeometry() : geometry();
  // For a visible window this is the position including the frame, which is what move expects
  // back; geometry excludes the frame, and using it would shift the window at each restore.
  const QPoint frame = isVisible() ? pos() : normal.topLeft();
  state.left = frame.x();
  state.top = frame.y();
  state.width = normal.width();
  state.height = normal.height();
  state.nameWidth = table_->columnWidth(PlaylistModel::kName);
  state.gameWidth = table_->columnWidth(PlaylistModel::kGame);
  state.timeWidth = table_->columnWidth(PlaylistModel::kTime);
  state.artistWidth = table_->columnWidth(PlaylistModel::kArtist);
  state.albumWidth = table_->columnWidth(PlaylistModel::kAlbum);
  state.folderWidth = table_->columnWidth(PlaylistModel::kFolder);
  state.loopPlay = IsChecked(1012) ? 1 : 0;
  state.continuousPlay = IsChecked(1011) ? 1 : 0;
  state.showTips = IsChecked(1013) ? 1 : 0;
  state.minimizeTogether = IsChecked(1014) ? 1 : 0;
  // The row marked as current is saved with the layout.
  state.currentIndex = list_.currentIndex();
  return state;
}

void CPlayList::SetCurrentEntry(int32_t index) {
  // The engine marks the row it just added, often before the root's Refresh.
  if (list_.entryCount() != model_->rowCount()) model_->NotifyRowsChanged();
  // Read before the change, so that the row losing the marker can be repainted afterwards.
  const int32_t old = list_.currentIndex();
  // If the list refuses the index, the marker, the scroll position and the blink stay as they are.
  if (!list_.SetCurrentEntry(index)) return;
  model_->NotifyRowChanged(old);
  // Starts in the bright phase, and also repaints the new current row's marker.
  model_->SetBlinkDim(false);
  table_->scrollTo(model_->index(index, 0));
  blink_.start();  // a new current row shows its bright marker for a full period
}

// A differing count needs a full update, which repaints every row anyway. Otherwise only the given
// row is repainted, or all of them for a negative one.
void CPlayList::Refresh(int32_t row) {
  if (list_.entryCount() != model_->rowCount()) {
    model_->NotifyRowsChanged();
  } else {
    model_->NotifyRowChanged(row);
  }
}

void CPlayList::Blink() { model_->SetBlinkDim(!model_->blinkDim()); }

std::vector<int32_t> CPlayList::SelectedRows() const {
  std::vector<int32_t> rows;
  for (const QModelIndex& index : table_->selectionModel()->selectedRows()) rows.push_back(index.row());
  // The selection model promises no order. Callers rely on ascending rows and take the first one
  // as the topmost.
  std::sort(rows.begin(), rows.end());
  return rows;
}

void CPlayList::SelectRows(const std::vector<int32_t>& rows) {
  QItemSelection selection;
  for (int32_t row : rows) {
    // Rows outside the model are skipped instead of producing invalid selection ranges.
    if (row >= 0 && row < model_->rowCount()) selection.select(model_->index(row, 0), model_->index(row, 0));
  }
  table_->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  if (!rows.empty()) {
    // Moves the keyboard position to the first row; NoUpdate keeps the selection just made.
    table_->selectionModel()->setCurrentIndex(model_->index(rows.front(), 0), QItemSelectionModel::NoUpdate);
  }
}

// The order matters. The list changes first, and if it refuses, nothing else happens. The old
// selection is cleared before the model adds or removes rows, as its row numbers no longer name
// the same entries, and the new selection is set once the model knows the final count.
void CPlayList::ApplyReordering(const playlist::Reordering& reordering) {
  if (!list_.Apply(reordering)) return;
  table_->selectionModel()->clearSelection();
  model_->NotifyRowsChanged();
  SelectRows(reordering.selection);
}

// The buttons differ only in the reordering they compute. Each gets the row count, the sorted
// selection and the current row, and ApplyReordering does the rest.
void CPlayList::MoveSelection(int buttonId) {
  const int32_t count = list_.entryCount();
  const std::vector<int32_t> selected = SelectedRows();
  const int32_t current = list_.currentIndex();
  switch (buttonId) {
    case 1001: ApplyReordering(playlist::MoveSelectionToTop(count, selected, current)); break;
    case 1002: ApplyReordering(playlist::MoveSelectionUp(count, selected, current)); break;
    case 1003: ApplyReordering(playlist::MoveSelectionToBottom(count, selected, current)); break;
    case 1004: ApplyReordering(playlist::MoveSelectionDown(count, selected, current)); break;
    default: break;
  }
}

// The target is a row number, or -1 when the drop landed on no row.
void CPlayList::DropRowsAt(int32_t target) {
  ApplyReordering(playlist::DropSelectionAt(list_.entryCount(), SelectedRows(), target, list_.currentIndex()));
}

void CPlayList::DeleteSelection() {
  const std::vector<int32_t> selected = SelectedRows();
  if (selected.empty()) return;
  ApplyReordering(playlist::DeleteRows(list_.entryCount(), selected, list_.currentIndex()));
}

// An empty search text does nothing. The search does not wrap round at the end of the list, and
// without a hit the selection stays as it was.
void CPlayList::Search(int buttonId) {
  const auto* box = built_.As<QLineEdit>(kSearchBox);
  if (box == nullptr || box->text().isEmpty()) return;
  const auto direction = buttonId == 1007 ? playlist::SearchDirection::kUp : playlist::SearchDirection::kDown;
  const int32_t hit = list_.Search(View(box->text()), direction, playlist::SearchWrap::kStop);
  if (hit >= 0) {
    SelectRows({hit});
    table_->scrollTo(model_->index(hit, 0));
  }
  // Focus moves to the list whether or not something was found, so after a hit Enter plays the
  // selected row.
  table_->setFocus(Qt::OtherFocusReason);
}

// The dialogs and the menu live on the heap and do not block: the window
// may be closed ("*4", a second start) while one is open, and then takes it
// along instead of returning into a dialog that is gone.
void CPlayList::RenameSelected() {
  const std::vector<int32_t> selected = SelectedRows();
  if (selected.empty()) return;
  // With several rows selected, only the topmost one is renamed.
  const int32_t row = selected.front();
  auto* dialog = new RenameDialog(list_.Entries()[static_cast<size_t>(row)], this);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  connect(dialog, &QDialog::accepted, this, [this, dialog, row] {
    // Rows are only ever appended while the dialog is open; stay safe all the same.
    if (row >= list_.entryCount()) return;
    // The dialog still exists here, since deletion on close is deferred to the event loop.
    const playlist::PlaylistEntry edited = dialog->edited();
    list_.Rename(row, edited.name, edited.artist, edited.album, edited.path);
    model_->NotifyRowChanged(row);
  });
  // Returns at once; the rename happens later in the accepted handler, and a cancelled dialog
  // changes nothing.
  dialog->open();
}

void CPlayList::ShowSelectedDetails() {
  const std::vector<int32_t> selected = SelectedRows();
  if (selected.empty()) return;
  // The dialog reads what it needs while it is constructed, so the reference to the entry is not
  // used after that.
  auto* dialog = new ListDetailDialog(list_.Entries()[static_cast<size_t>(selected.front())], this);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->open();
}

void CPlayList::ShowContextMenu(const QPoint& pos) {
  auto* menu = new QMenu(this);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->addAction(QStringLiteral("ファイル名変更"), this, [this] { RenameSelected(); });
  menu->addAction(QStringLiteral("ファイル詳細"), this, [this] { ShowSelectedDetails(); });
  menu->addSeparator();
  menu->addAction(QStringLiteral("削除"), this, [this] { DeleteSelection(); });
  menu->addSeparator();
  menu->addAction(QStringLiteral("M3U8 形式で書き出す..."), this, [this] { AskExportTarget(); });
  // The position arrives in viewport coordinates, so the viewport does the mapping, not the table,
  // whose origin lies above the header.
  menu->popup(table_->viewport()->mapToGlobal(pos));
}

void CPlayList::AskExportTarget() {
  // Qt's own dialog: the same on every desktop and reachable from tests.
  auto* dialog = new QFileDialog(this, QStringLiteral("M3U8 形式で書き出す"));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setOption(QFileDialog::DontUseNativeDialog);
  dialog->setAcceptMode(QFileDialog::AcceptSave);
  dialog->setNameFilter(QStringLiteral("M3U8 プレイリスト (*.m3u8)"));
  // Added when the user types a name without an ending, so "list" is saved as "list.m3u8".
  dialog->setDefaultSuffix(QStringLiteral("m3u8"));
  dialog->selectFile(QStringLiteral("playlist.m3u8"));
  // The chosen name goes out as bytes in the file system's encoding, the same form in which
  // dropped paths are handed on.
  connect(dialog, &QFileDialog::fileSelected, this,
          [this](const QString& file) { emit exportM3u8(QFile::encodeName(file)); });
  dialog->open();
}

void CPlayList::PlaySelected() {
  const std::vector<int32_t> selected = SelectedRows();
  // Only the topmost selected row is played, and with nothing selected no signal is sent.
  if (!selected.empty()) emit playRow(selected.front());
}

// A count of 0 or more shows progress, and a negative one ends it and restores title and cursor.
// The flag set here also decides whether Escape cancels the drop or closes the window.
void CPlayList::ShowDropProgress(int32_t rows) {
  dropShown_ = rows >= 0;
  if (!dropShown_) {
    setWindowTitle(title_);
    unsetCursor();
    return;
  }
  setWindowTitle(QStringLiteral("%1 — 追加中 %2 件（Esc で中止）").arg(title_).arg(rows));
  setCursor(Qt::BusyCursor);
}

// Remote URLs and empty paths are left out, so the result can be shorter than the input or empty.
// A name byte 0xFF stands as %FF in the URL and comes back as that single byte; going through a
// decoded QString could lose it.
QList<QByteArray> CPlayList::LocalPaths(const QList<QUrl>& urls) {
  QList<QByteArray> paths;
  for (const QUrl& url : urls) {
    if (!url.isLocalFile()) continue;
    // The encoded path keeps bytes that are no UTF-8 as %XX escapes, which
    // decode back to the very bytes of the name.
    QByteArray path = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
    if (!path.isEmpty()) paths.push_back(path);
  }
  return paths;
}

// Returning true keeps an event from the table or viewport. Enter plays and Delete removes while
// the list has focus, and the view's own drag handling never sees the drags and drops handled
// here.
bool CPlayList::eventFilter(QObject* watched, QEvent* event) {
  if (watched == table_ && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      PlaySelected();
      return true;
    }
    if (key->key() == Qt::Key_Delete) {
      DeleteSelection();
      return true;
    }
  }
  if (watched == table_->viewport()) {
    if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
      // Enter and move events both derive from QDropEvent, so one cast serves for either.
      auto* drag = static_cast<QDropEvent*>(event);
      // A drag that began in this table is a reordering. Anything from elsewhere is accepted only
      // if it carries URLs.
      if (drag->source() == table_) {
        drag->setDropAction(Qt::MoveAction);
        drag->accept();
      } else if (drag->mimeData()->hasUrls()) {
        drag->acceptProposedAction();
      } else {
        drag->ignore();
      }
      return true;
    }
    if (event->type() == QEvent::Drop) {
      auto* drop = static_cast<QDropEvent*>(event);
      if (drop->source() == table_) {
        const QModelIndex at = table_->indexAt(drop->position().toPoint());
        // A drop on empty space has no index and is passed on as -1.
        DropRowsAt(at.isValid() ? at.row() : -1);
        // The rows are moved already; the view must not remove any.
        drop->setDropAction(Qt::IgnoreAction);
        drop->accept();
      } else {
        // Files dropped on the list take the same path as files dropped elsewhere on the window.
        // The call is direct because the filter consumes the event.
        dropEvent(drop);
      }
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void CPlayList::keyPressEvent(QKeyEvent* event) {
  // Enter never presses a button here (the search box ignores it too);
  // Escape closes the window like its close box, or cancels a drop.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) return;
  if (event->key() == Qt::Key_Escape) {
    // While a drop is being added, Escape only asks for it to stop, and the window stays open.
    if (dropShown_) {
      emit cancelDrop();
    } else {
      close();
    }
    return;
  }
  QDialog::keyPressEvent(event);
}

void CPlayList::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  PlaceControls();
}

// Runs after each resize and after ApplyState. A window of 520 by 365 gives a list of 500 by 300;
// sizes below the margins stop at 0. Only y changes for the controls below.
void CPlayList::PlaceControls() {
  if (table_ == nullptr) return;
  table_->resize(std::max(0, width() - kListMarginX), std::max(0, height() - kListMarginY));
  for (const auto& [w, offset] : bottomOffsets_) w->move(w->x(), height() - offset);
}

void CPlayList::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  // Both activation and minimising are passed on only while box 1014 is checked.
  if (!IsChecked(1014)) return;
  if (event->type() == QEvent::ActivationChange) {
    // A minimised window can still be reported active, so both conditions are needed before the
    // others are raised.
    if (isActiveWindow() && !isMinimized()) emit raiseTogether();
    return;
  }
  if (event->type() != QEvent::WindowStateChange) return;
  const auto* change = static_cast<QWindowStateChangeEvent*>(event);
  // The old state is compared with the new one because this event also comes for changes such as
  // maximising, which must not be signalled.
  const bool wasMinimised = (change->oldState() & Qt::WindowMinimized) != 0;
  if (isMinimized() && !wasMinimised) {
    emit minimiseTogether(true);
  } else if (!isMinimized() && wasMinimised) {
    emit minimiseTogether(false);
  }
}

void CPlayList::closeEvent(QCloseEvent* event) {
  QDialog::closeEvent(event);
  // Sent after the base class has handled the event, for each way of closing that arrives here,
  // Escape included.
  emit closed();
}

void CPlayList::dragEnterEvent(QDragEnterEvent* event) {
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void CPlayList::dropEvent(QDropEvent* event) {
  const QList<QByteArray> paths = LocalPaths(event->mimeData()->urls());
  // A drop without any local file is not accepted and sends no signal, although the drag itself
  // was accepted for having URLs.
  if (paths.isEmpty()) return;
  event->acceptProposedAction();
  emit dropPaths(paths);
}

}  // namespace miravo::ui
