// The playlist window (template 157): a modeless, resizable dialog that shows
// and edits the playlist the composition root owns. The list asks the
// playlist for each cell's text when it draws it, so a long playlist opens at
// once. Rows move with buttons 1001–1004 or by dragging, are deleted with the
// Delete key or the context menu, renamed and inspected in two small dialogs,
// and searched with box 1017. What the window cannot do itself (start a row,
// read dropped files, minimise the main window) it hands on through signals.
#pragma once

#include <QAbstractTableModel>
#include <QByteArray>
#include <QDialog>
#include <QList>
#include <QTimer>

#include <cstdint>
#include <set>

#include "playlist/playlist.h"
#include "ui/dialog_builder.h"

class QTableView;

namespace miravo::ui {

// The playlist's rows as a table: every text is read from the playlist when
// the view asks for it. The window calls the Notify functions after it or
// the root changed the playlist.
class PlaylistModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  enum Column { kName, kGame, kTime, kArtist, kAlbum, kFolder, kColumnCount };

  explicit PlaylistModel(const playlist::Playlist& list, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  Qt::DropActions supportedDropActions() const override { return Qt::MoveAction; }
  QStringList mimeTypes() const override;
  QMimeData* mimeData(const QModelIndexList& indexes) const override;
  // What a drag of rows carries: its type only.
  static constexpr char kRowDragType[] = "application/x-miravo-playlist-rows";

  // The image a row shows: the row's icon, except that the current row dims
  // (image 2) in the blink's second phase.
  int32_t ShownIcon(int32_t row) const;
  void SetBlinkDim(bool dim);
  bool blinkDim() const { return blinkDim_; }
  // Cell tips (1013 on) replace the plain tips of cut texts.
  void SetCellTips(bool on) { cellTips_ = on; }

  // The row count changed (rows added, moved or deleted): the view takes the
  // new count without losing what stays selected.
  void NotifyRowsChanged();
  // Row `row`'s texts changed; −1 every row's.
  void NotifyRowChanged(int32_t row);

  // The rows whose texts data() was asked for (DisplayRole); kept for tests.
  const std::set<int>& askedRows() const { return askedRows_; }
  void ClearAskedRows() { askedRows_.clear(); }

 private:
  QString CellText(int32_t row, int column) const;

  const playlist::Playlist& list_;
  int32_t shownRows_ = 0;
  bool blinkDim_ = false;
  bool cellTips_ = false;
  mutable std::set<int> askedRows_;
};

// The length column: "%d:%02d" below an hour, "%d:%02d:%02d" from an hour
// on, empty for an unmeasured row and "取得不能" for one that cannot be
// measured.
QString LengthText(int32_t seconds);

// The tip of a cell when 1013 is on: the row's name, artist, album, length
// and game label.
QString CellTip(const playlist::PlaylistEntry& entry);

class CPlayList : public QDialog {
  Q_OBJECT

 public:
  // The blink of the current row's marker.
  static constexpr int kBlinkMs = 1200;

  explicit CPlayList(playlist::Playlist& list, QWidget* parent = nullptr);

  // The check boxes 1011 … 1014 and the toggle 1019; false for other ids.
  bool IsChecked(int id) const;
  void SetChecked(int id, bool on);

  // Geometry, column widths and options from the saved file; values the
  // file did not hold keep the template's.
  void ApplyState(const playlist::PlaylistWindowState& state);
  // The same, as the window stands now, for saving.
  playlist::PlaylistWindowState CurrentState() const;

  // Marks `index` current (see Playlist::SetCurrentEntry), restarts the
  // blink and scrolls the row into view.
  void SetCurrentEntry(int32_t index);
  // Rows the root added or changed (−1: any); the selection stays.
  void Refresh(int32_t row = -1);

  // The selected rows, ascending.
  std::vector<int32_t> SelectedRows() const;
  void SelectRows(const std::vector<int32_t>& rows);

  // Button 1001 … 1004: moves the selection.
  void MoveSelection(int buttonId);
  // Dragged rows dropped on row `target` (−1: beside the rows).
  void DropRowsAt(int32_t target);
  void DeleteSelection();
  // Searches with box 1017's text; 1005 down, 1007 up.
  void Search(int buttonId);
  // The first selected row's dialogs; nothing when no row is selected.
  void RenameSelected();
  void ShowSelectedDetails();
  // A drop being read shows in the title with its row count so far, and
  // Escape then cancels it instead of closing the window; −1: none runs.
  void ShowDropProgress(int32_t rows);
  // Plays the first selected row (playRow), as Enter on the list does.
  void PlaySelected();
  // Dropped file:// URLs: their local paths, byte for byte.
  static QList<QByteArray> LocalPaths(const QList<QUrl>& urls);

  QTableView* table() const { return table_; }
  PlaylistModel* model() const { return model_; }
  QWidget* control(int id) const { return built_.Find(id); }
  // The blink timer, so tests can step it.
  QTimer& blinkTimer() { return blink_; }

 signals:
  // Double click or Enter on row `index`: the root starts it.
  void playRow(int index);
  // Files or folders dropped on the window, as local paths (bytes as the file
  // system has them).
  void dropPaths(const QList<QByteArray>& localPaths);
  // The context menu's export: the ".m3u8" file chosen to write.
  void exportM3u8(const QByteArray& localPath);
  // Escape while a drop is read: the rows read so far stay.
  void cancelDrop();
  // The window was minimised (true) or restored (false) with 1014 on.
  void minimiseTogether(bool minimised);
  // The window was activated, not minimised, with 1014 on: the root brings
  // the main window up beside it (without activating it).
  void raiseTogether();
  void closed();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void Blink();
  void ApplyReordering(const playlist::Reordering& reordering);
  void ShowContextMenu(const QPoint& pos);
  // Asks where the ".m3u8" export goes (a file dialog that does not block).
  void AskExportTarget();
  void PlaceControls();

  playlist::Playlist& list_;
  BuiltDialog built_;
  QTableView* table_ = nullptr;
  PlaylistModel* model_ = nullptr;
  QTimer blink_;
  QString title_;
  bool dropShown_ = false;
  // Where the controls below the list stand, measured from the bottom.
  std::vector<std::pair<QWidget*, int>> bottomOffsets_;
};

}  // namespace miravo::ui
