/*
 * Builds the rename and details dialogs from their templates and fills them from one playlist row.
 * RenameDialog keeps a copy of the row and returns an edited copy on request, so nothing reaches
 * the playlist from here. ListDetailDialog fills its fields once, in the constructor, reading the
 * file's tags where the path allows it, and afterwards only opens the row's folder.
 */
#include "ui/playlist_row_dialogs.h"

#include <QDesktopServices>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QUrl>

#include <array>

#include "engine/source_kind.h"
#include "platform/utf.h"
#include "tags/mpeg_file_tags.h"
#include "ui/qt_text.h"

namespace miravo::ui {

namespace {

constexpr int kRenameName = 1016, kRenameArtist = 1017, kRenameAlbum = 1018, kRenamePath = 1019;

// A control that is missing or of another type is skipped; LineText reads such a control as empty.
void SetLine(const BuiltDialog& built, int id, std::u16string_view text) {
  if (auto* edit = built.As<QLineEdit>(id)) edit->setText(Q(text));
}

std::u16string LineText(const BuiltDialog& built, int id) {
  const auto* edit = built.As<QLineEdit>(id);
  return edit ? std::u16string(View(edit->text())) : std::u16string();
}

}  // namespace

RenameDialog::RenameDialog(const playlist::PlaylistEntry& row, QWidget* parent) : QDialog(parent), row_(row) {
  const auto& t = resources::RenameDialogTemplate();
  built_ = BuildDialog(t, this);
  setFixedSize(built_.units.X(t.width), built_.units.Y(t.height));
  SetLine(built_, kRenameName, row.name);
  SetLine(built_, kRenameArtist, row.artist);
  SetLine(built_, kRenameAlbum, row.album);
  SetLine(built_, kRenamePath, row.path);
  if (auto* ok = built_.As<QPushButton>(1071)) connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  if (auto* cancel = built_.As<QPushButton>(2)) connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

playlist::PlaylistEntry RenameDialog::edited() const {
  // Starts from the whole stored row, so the fields without an edit box keep their values.
  playlist::PlaylistEntry row = row_;
  row.name = playlist::CutText(LineText(built_, kRenameName));
  row.artist = playlist::CutText(LineText(built_, kRenameArtist));
  row.album = playlist::CutText(LineText(built_, kRenameAlbum));
  row.path = playlist::CutText(LineText(built_, kRenamePath));
  return row;
}

void RenameDialog::keyPressEvent(QKeyEvent* event) {
  // No default button: Enter in an edit box neither accepts nor cancels.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) return;
  QDialog::keyPressEvent(event);
}

// The folder test comes first, so a bare name is refused even when it has an MPEG ending, and no
// tags are read for it.
bool IsMpegFilePath(std::u16string_view path) { return !FolderOf(path).empty() && engine::IsMpegFileName(path); }

// Cuts at the last slash of either kind: "/music/a.mp3" gives "/music", "/a.mp3" gives "/" and
// "a.mp3" gives an empty string. The root case is kept apart because cutting before position 0
// would leave nothing.
std::u16string FolderOf(std::u16string_view path) {
  // A game track's key and a bare name have no folder; a file's path has.
  const size_t slash = path.find_last_of(u"/\\");
  if (slash == std::u16string_view::npos) return {};
  return std::u16string(slash == 0 ? path.substr(0, 1) : path.substr(0, slash));
}

ListDetailDialog::ListDetailDialog(const playlist::PlaylistEntry& row, QWidget* parent, FolderOpener open)
    : QDialog(parent), open_(std::move(open)) {
  const auto& t = resources::ListDetailDialogTemplate();
  built_ = BuildDialog(t, this);
  setFixedSize(built_.units.X(t.width), built_.units.Y(t.height));
  // The row's own values stand unless the path qualifies for tags. Year, track, genre and comment
  // have no value in the row and stay empty otherwise.
  std::u16string name = row.name, artist = row.artist, album = row.album;
  std::u16string year, track, genre, comment;
  if (IsMpegFilePath(row.path)) {
    // The tag's values replace the row's even when they are empty.
    tags::MpegFileTags tags = tags::ReadMpegFileTags(platform::Utf16ToUtf8(row.path));
    name = std::move(tags.title);
    artist = std::move(tags.artist);
    album = std::move(tags.album);
    year = std::move(tags.year);
    track = std::move(tags.track);
    genre = std::move(tags.genre);
    comment = std::move(tags.comment);
  }
  const std::pair<int, QString> texts[] = {
      {1016, Q(name)},          {1017, QString::number(row.kind)},
      {1018, Q(row.gameLabel)}, {1019, Q(artist)},
      {1020, Q(album)},         {1021, Q(row.path)},
      {1022, Q(year)},          {1024, Q(track)},
      {1025, Q(genre)},         {1026, Q(comment)},
  };
  // Pairs whose control is missing are skipped, so the template decides which texts are visible.
  for (const auto& [id, text] : texts) {
    if (auto* edit = built_.As<QPlainTextEdit>(id)) edit->setPlainText(text);
  }
  const std::u16string folder = FolderOf(row.path);
  // Qt's file functions take a QString, so the UTF-8 bytes of the path are decoded the way Qt
  // decodes file names.
  folder_ = QFile::decodeName(QByteArray::fromStdString(platform::Utf16ToUtf8(folder)));
  if (auto* openButton = built_.As<QPushButton>(2)) {
    // Disabling the button does not cover Escape, which calls OpenFolder directly; that method
    // therefore tests for an empty folder itself.
    openButton->setEnabled(!folder.empty());
    connect(openButton, &QPushButton::clicked, this, &ListDetailDialog::OpenFolder);
  }
  if (auto* close = built_.As<QPushButton>(1)) connect(close, &QPushButton::clicked, this, &QDialog::accept);
}

QString ListDetailDialog::Text(int id) const {
  const auto* edit = built_.As<QPlainTextEdit>(id);
  return edit ? edit->toPlainText() : QString();
}

void ListDetailDialog::keyPressEvent(QKeyEvent* event) {
  // Escape is the folder button's command; the window's close box still
  // closes.
  if (event->key() == Qt::Key_Escape) {
    OpenFolder();
    return;
  }
  QDialog::keyPressEvent(event);
}

void ListDetailDialog::OpenFolder() {
  if (folder_.isEmpty()) return;
  // An opener handed to the constructor replaces the desktop's, and the dialog stays open either
  // way.
  if (open_) {
    open_(folder_);
  } else {
    QDesktopServices::openUrl(QUrl::fromLocalFile(folder_));
  }
}

}  // namespace miravo::ui
