// The playlist window over a playlist: its template, the table that reads the
// rows on demand, moving, searching, playing, renaming, details, dropped
// files and the blinking marker of the current row.
#include "ui/playlist_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <fstream>
#include <memory>
#include <functional>
#include <string>
#include <vector>

#include "resources/dialog_template.h"
#include "tools/testdata/id3_writer.h"
#include "ui/playlist_row_dialogs.h"

namespace miravo::ui {
namespace {

using playlist::Playlist;
using playlist::PlaylistEntry;

// An empty `path` is filled in from the name, so "a" becomes /music/a.ogg. The tests use such rows
// without creating the file. The path has to be built from `e.name`, because the parameter `name`
// has already been moved from by then.
PlaylistEntry FileRow(std::u16string name, std::u16string path = {}, int32_t seconds = 0) {
  PlaylistEntry e;
  e.name = std::move(name);
  e.path = path.empty() ? u"/music/" + e.name + u".ogg" : std::move(path);
  e.kind = -1;
  e.seconds = seconds;
  return e;
}

// A playlist of rows named by `names`.
Playlist ListOf(const std::vector<std::u16string>& names) {
  // The list starts without a current row: its index is -1 until a test sets one.
  Playlist list;
  for (const auto& name : names) list.AddEntry(FileRow(name), false, true);
  return list;
}

// Copies the names in list order, which is how the tests observe a reordering or a removal.
std::vector<std::u16string> Names(const Playlist& list) {
  std::vector<std::u16string> names;
  for (const PlaylistEntry& e : list.Entries()) names.push_back(e.name);
  return names;
}

// fromStdU16String takes a std::u16string, so the view is copied into one first.
QString Q16(std::u16string_view text) { return QString::fromStdU16String(std::u16string(text)); }

// Runs `act` on the modal dialog of type T once it is open.
// The poll is a timer owned by the application, so that nothing is left
// behind when the dialog never opens.
template <typename T>
void OnModal(std::function<void(T*)> act) {
  // Call this before the call that opens the dialog. It returns at once, and the poll runs in
  // whichever event loop turns next, be it the dialog's own or the test's.
  auto* poll = new QTimer(QApplication::instance());
  poll->setInterval(10);
  QObject::connect(poll, &QTimer::timeout, poll, [poll, act] {
    auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget());
    // No modal window, or one of another type: the poll stays active and tries again.
    if (!dialog) return;
    // Stopped before `act` runs, since `act` may let events through and a second tick would then
    // run it twice. deleteLater keeps the timer, and this lambda with its captures, alive until
    // the call is over.
    poll->stop();
    poll->deleteLater();
    act(dialog);
  });
  poll->start(0);
}

// The kind of widget each template control becomes.
void ExpectBuiltAsTemplate(const resources::DialogTemplate& t, const std::function<QWidget*(int)>& find) {
  using K = resources::ControlKind;
  // `find` maps an id to a widget, so one helper serves the window and both row dialogs. Controls
  // with id -1 are left out of the lookup.
  for (const resources::ControlTemplate& c : t.controls) {
    if (c.id == -1) continue;
    SCOPED_TRACE(c.id);
    QWidget* w = find(c.id);
    // A failing ASSERT leaves this helper alone: the remaining controls are skipped, but the
    // calling test goes on.
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->objectName(), QString::number(c.id));
    // isHidden() tells whether the child itself was hidden. That works on a window that has not
    // been shown, where isVisible() would be false for each child.
    EXPECT_EQ(w->isHidden(), (c.flags & resources::kHidden) != 0);
    switch (c.kind) {
      case K::kPush:
      case K::kDefaultPush:
        ASSERT_NE(qobject_cast<QPushButton*>(w), nullptr);
        EXPECT_EQ(qobject_cast<QPushButton*>(w)->text(), Q16(c.caption));
        break;
      case K::kToggle: EXPECT_TRUE(qobject_cast<QPushButton*>(w)->isCheckable()); break;
      case K::kIconButton:
        ASSERT_NE(qobject_cast<QPushButton*>(w), nullptr);
        // A button with an icon carries no text, so the template's caption is not compared here.
        EXPECT_TRUE(qobject_cast<QPushButton*>(w)->text().isEmpty());
        break;
      case K::kCheck: EXPECT_EQ(qobject_cast<QCheckBox*>(w)->text(), Q16(c.caption)); break;
      case K::kEdit: EXPECT_NE(qobject_cast<QLineEdit*>(w), nullptr); break;
      case K::kMultiLine: EXPECT_TRUE(qobject_cast<QPlainTextEdit*>(w)->isReadOnly()); break;
      case K::kTable: EXPECT_NE(qobject_cast<QTableView*>(w), nullptr); break;
      // A template that gains a control of another kind fails here until that kind gets its own
      // case.
      default: ADD_FAILURE() << "unexpected kind"; break;
    }
  }
}

TEST(PlaylistWindow, BuildsTemplate157AndItsDialogsWithTheirIdsKindsAndTips) {
  Playlist list = ListOf({u"a"});
  // The window works on this very list, not on a copy: other tests change one side and read the
  // change from the other. The list is therefore declared first, so that it is destroyed after the
  // window.
  CPlayList window(list);
  const auto& t = resources::PlaylistDialogTemplate();
  EXPECT_EQ(window.windowTitle(), QStringLiteral("プレイリスト"));
  ExpectBuiltAsTemplate(t, [&](int id) { return window.control(id); });
  // The texts as the template has them; a long one broken into lines.
  auto flat = [](QString text) { return text.remove('\n').remove(' '); };
  // Both sides lose their line breaks and spaces before the comparison, so "ab\ncd" equals "ab
  // cd". Where a tip is broken is left open here.
  for (const auto& tip : t.tooltips)
    EXPECT_EQ(flat(window.control(tip.id)->toolTip()), flat(Q16(tip.text))) << tip.id;
  // One tip compared exactly, because the loop above cannot notice a line break in the wrong
  // place.
  EXPECT_EQ(
      window.control(1011)->toolTip(),
      QStringLiteral(
          "プレイリストの順番に再生を行います。\n再生中にファイルドロップして追加しても演奏中の曲はそのまま鳴り続けます。"));
  // The template check proves that an icon button has no text; this proves that it has a picture.
  EXPECT_FALSE(qobject_cast<QPushButton*>(window.control(1001))->icon().isNull());

  const QStringList headers = {"名前", "ゲーム", "時間", "アーティスト", "アルバム/コメント", "フォルダ"};
  const int widths[] = {200, 50, 50, 200, 200, 50};
  // Has to be an ASSERT: the loop below indexes `headers` and `widths` by column, and more columns
  // than entries would read past their ends.
  ASSERT_EQ(window.model()->columnCount(), headers.size());
  for (int c = 0; c < headers.size(); ++c) {
    EXPECT_EQ(window.model()->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString(), headers[c]);
    EXPECT_EQ(window.table()->columnWidth(c), widths[c]) << c;
  }

  // The dialogs are built on a row but not shown. Their controls exist after the constructor, so
  // no event loop is needed.
  RenameDialog rename(list.Entries()[0]);
  EXPECT_EQ(rename.windowTitle(), QStringLiteral("ファイル名変更"));
  ExpectBuiltAsTemplate(resources::RenameDialogTemplate(), [&](int id) { return rename.control(id); });
  ListDetailDialog details(list.Entries()[0]);
  EXPECT_EQ(details.windowTitle(), QStringLiteral("リスト詳細情報"));
  ExpectBuiltAsTemplate(resources::ListDetailDialogTemplate(), [&](int id) { return details.control(id); });
}

TEST(PlaylistWindow, LengthColumnText) {
  // 3725 is 1 * 3600 + 2 * 60 + 5, hence 1:02:05. Hours appear from 3600 on, while 3599 is still
  // 59:59. The leading part is not padded (0:59), the following ones have two digits. Zero gives
  // an empty text and -1 a text of its own.
  const std::pair<int32_t, const char*> cases[] = {
      {3725, "1:02:05"}, {59, "0:59"},    {0, ""},        {-1, "取得不能"},
      {3600, "1:00:00"}, {3599, "59:59"}, {600, "10:00"},
  };
  for (const auto& [seconds, text] : cases) EXPECT_EQ(LengthText(seconds), QString::fromUtf8(text)) << seconds;

  Playlist list;
  list.AddEntry(FileRow(u"long", {}, 3725), false, true);
  CPlayList window(list);
  EXPECT_EQ(window.model()->index(0, PlaylistModel::kTime).data().toString(), QStringLiteral("1:02:05"));
  // The folder column shows the whole path, file name included.
  EXPECT_EQ(window.model()->index(0, PlaylistModel::kFolder).data().toString(), QStringLiteral("/music/long.ogg"));
  // Masked with AlignRight, so the model is free to add a vertical alignment flag.
  EXPECT_EQ(window.model()->index(0, PlaylistModel::kTime).data(Qt::TextAlignmentRole).toInt() & Qt::AlignRight,
            Qt::AlignRight);
}

TEST(PlaylistWindow, TenThousandRowsOpenFastAndOnlyVisibleRowsAreRead) {
  Playlist list;
  // The names repeat after ten rows ("row 0" to "row 9"), so the checks below identify rows by
  // index and not by text.
  for (int i = 0; i < 10000; ++i) list.AddEntry(FileRow(u"row " + std::u16string(1, u'0' + i % 10)), false, true);
  QElapsedTimer clock;
  clock.start();
  CPlayList window(list);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  QApplication::processEvents();
  // The time covers building the window, showing it and handling its first events. A constructor
  // that reads or lays out each row in turn would show here.
  EXPECT_LT(clock.elapsed(), 2000);
  EXPECT_EQ(window.model()->rowCount(), 10000);
  // The model records the rows whose data was asked for. The set is ordered, so its last element
  // is the lowest row in the view that was read.
  const std::set<int>& asked = window.model()->askedRows();
  ASSERT_FALSE(asked.empty());
  EXPECT_LT(*asked.rbegin(), 100) << "rows far below the visible ones were read";

  // Without this, the rows read at the top would still be in the set, and its first element would
  // be near 0 instead of near the end.
  window.model()->ClearAskedRows();
  window.table()->scrollToBottom();
  QApplication::processEvents();
  // repaint() paints immediately, so the rows now in view have been read before the set is
  // checked.
  window.table()->viewport()->repaint();
  ASSERT_FALSE(window.model()->askedRows().empty());
  // The smallest row read has to lie above 9800, which leaves room for up to 199 rows (9801 to
  // 9999) in view.
  EXPECT_GT(*window.model()->askedRows().begin(), 9800);

  // Dragging every row reads none of their texts.
  window.model()->ClearAskedRows();
  QModelIndexList all;
  for (int row = 0; row < 10000; ++row) all << window.model()->index(row, 0);
  // mimeData() hands a new object to its caller, so the test has to delete it.
  std::unique_ptr<QMimeData> payload(window.model()->mimeData(all));
  ASSERT_NE(payload, nullptr);
  EXPECT_TRUE(payload->hasFormat(QString::fromLatin1(PlaylistModel::kRowDragType)));
  EXPECT_TRUE(window.model()->askedRows().empty());
}

// The window's buttons and a drop of rows give what the pure rules give.
TEST(PlaylistWindow, MoveButtonsAndDraggingFollowThePureRules) {
  const std::vector<std::u16string> names = {u"r0", u"r1", u"r2", u"r3", u"r4", u"r5"};
  // `act` works on the window and `rule` computes the expected result from the row count, the
  // selection and the current row. The test thus checks that the window applies the rule, not that
  // the rule itself is right.
  struct Case {
    const char* what;
    std::vector<int32_t> selected;
    std::function<void(CPlayList&)> act;
    std::function<playlist::Reordering(int32_t, std::span<const int32_t>, int32_t)> rule;
  };
  // The id is captured by value, because the inner lambda runs long after this one has returned.
  auto button = [](int id) { return [id](CPlayList& w) { QTest::mouseClick(w.control(id), Qt::LeftButton); }; };
  // Fixes the drop target, so that the four-argument drop rule fits the three-argument `rule` of a
  // case.
  auto dropAt = [](int32_t target) {
    return [target](int32_t n, std::span<const int32_t> sel, int32_t cur) {
      return playlist::DropSelectionAt(n, sel, target, cur);
    };
  };
  const Case cases[] = {
      {"top", {2, 4}, button(1001), playlist::MoveSelectionToTop},
      {"up", {0, 2, 3}, button(1002), playlist::MoveSelectionUp},
      {"bottom", {1, 3}, button(1003), playlist::MoveSelectionToBottom},
      {"down", {1, 2, 5}, button(1004), playlist::MoveSelectionDown},
      {"drag down", {0, 1}, [](CPlayList& w) { w.DropRowsAt(4); }, dropAt(4)},
      {"drag up", {3, 5}, [](CPlayList& w) { w.DropRowsAt(1); }, dropAt(1)},
      {"drag onto itself", {2, 3}, [](CPlayList& w) { w.DropRowsAt(3); }, dropAt(3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Playlist list = ListOf(names);
    // The current row is set so that each case also shows whether the marker follows its entry.
    // The same 2 is handed to the rule below, and the two have to stay equal.
    list.SetCurrentEntry(2);
    CPlayList window(list);
    window.SelectRows(c.selected);
    c.act(window);
    const playlist::Reordering expected = c.rule(6, c.selected, 2);
    std::vector<std::u16string> order;
    // order[i] is the old row that ends up at place i: an order beginning 2, 0 expects the names
    // r2, r0 first.
    for (int32_t from : expected.order) order.push_back(names[static_cast<size_t>(from)]);
    EXPECT_EQ(Names(list), order);
    EXPECT_EQ(window.SelectedRows(), expected.selection);
    EXPECT_EQ(list.currentIndex(), expected.currentIndex);
    // No Refresh() is called, so the model must have followed the move by itself.
    for (int row = 0; row < 6; ++row) {
      EXPECT_EQ(window.model()->index(row, 0).data().toString(), Q16(list.Entries()[row].name));
    }
  }
  // Checked once more against a fixed order, which does not depend on what the rule answers.
  Playlist list = ListOf(names);
  CPlayList window(list);
  window.SelectRows({2, 3});
  window.DropRowsAt(3);
  EXPECT_EQ(Names(list), names) << "a block dropped on its own row stays";
}

TEST(PlaylistWindow, DeleteKeyRemovesTheSelectedRows) {
  Playlist list = ListOf({u"a", u"b", u"c", u"d"});
  CPlayList window(list);
  // The rows are not adjacent on purpose. Once row 1 is gone, "d" moves from 3 to 2, so a removal
  // that counted on the old indexes from the top would miss it.
  window.SelectRows({1, 3});
  QTest::keyClick(window.table(), Qt::Key_Delete);
  EXPECT_EQ(Names(list), (std::vector<std::u16string>{u"a", u"c"}));
  EXPECT_EQ(window.model()->rowCount(), 2);
  EXPECT_TRUE(window.SelectedRows().empty());
}

TEST(PlaylistWindow, AnEmptyListOrNoSelectionMakesEveryCommandDoNothing) {
  // The first list has no rows; the second has rows but none selected, so a command cannot fall
  // back on the first row unnoticed.
  for (const std::vector<std::u16string>& names : {std::vector<std::u16string>{}, {u"a", u"b"}}) {
    Playlist list = ListOf(names);
    CPlayList window(list);
    QSignalSpy played(&window, &CPlayList::playRow);
    // The move buttons and both searches. The search box is still empty here; the second press of
    // 1005 below has a text that no name contains.
    for (int id : {1001, 1002, 1003, 1004, 1005, 1007}) QTest::mouseClick(window.control(id), Qt::LeftButton);
    qobject_cast<QLineEdit*>(window.control(1017))->setText(QStringLiteral("zzz"));
    QTest::mouseClick(window.control(1005), Qt::LeftButton);
    window.DropRowsAt(0);
    window.DropRowsAt(-1);
    QTest::keyClick(window.table(), Qt::Key_Delete);
    QTest::keyClick(window.table(), Qt::Key_Return);
    window.RenameSelected();  // no row selected: no dialog
    window.ShowSelectedDetails();
    // A rename or details dialog opened without a row would still be up here.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    // 5 and 7 lie past the end of both lists. They have to be ignored: the current index stays -1
    // and no row appears.
    window.SetCurrentEntry(5);
    window.Refresh(7);
    EXPECT_EQ(Names(list), names);
    EXPECT_EQ(played.count(), 0);
    EXPECT_EQ(list.currentIndex(), -1);
  }
}

TEST(PlaylistWindow, SearchSelectsTheNextHitIgnoringCaseAndStopsAtTheEnd) {
  Playlist list = ListOf({u"Alpha", u"beta song", u"gamma", u"other", u"more beta"});
  CPlayList window(list);
  // The window is shown because hasFocus() can become true only in an active window. The selection
  // checks alone would not need it.
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  auto* box = qobject_cast<QLineEdit*>(window.control(1017));
  box->setText(QStringLiteral("BETA"));
  // 1005 searches downwards. "BETA" is found within "beta song" in row 1, and the next press
  // starts below that and reaches "more beta" in row 4.
  QTest::mouseClick(window.control(1005), Qt::LeftButton);
  EXPECT_EQ(window.SelectedRows(), std::vector<int32_t>{1});
  EXPECT_TRUE(QTest::qWaitFor([&] { return window.table()->hasFocus(); }));
  QTest::mouseClick(window.control(1005), Qt::LeftButton);
  EXPECT_EQ(window.SelectedRows(), std::vector<int32_t>{4});
  // From the last row downwards nothing more matches: the selection stays,
  // the list still gets the focus.
  box->setFocus();
  QTest::mouseClick(window.control(1005), Qt::LeftButton);
  EXPECT_EQ(window.SelectedRows(), std::vector<int32_t>{4});
  // The failed search leaves the search position on the last hit as well, so the upward search
  // below starts from row 4.
  EXPECT_EQ(list.searchIndex(), 4);
  EXPECT_TRUE(QTest::qWaitFor([&] { return window.table()->hasFocus(); }));
  // 1007 searches upwards: from row 4 the next "beta" is row 1.
  QTest::mouseClick(window.control(1007), Qt::LeftButton);
  EXPECT_EQ(window.SelectedRows(), std::vector<int32_t>{1});
  box->setText(QStringLiteral("gamma"));
  QTest::mouseClick(window.control(1007), Qt::LeftButton);
  EXPECT_EQ(window.SelectedRows(), std::vector<int32_t>{1}) << "upwards from row 1 the hit below is not found";
}

TEST(PlaylistWindow, EnterPlaysTheSelectedRowExceptInTheSearchBox) {
  Playlist list = ListOf({u"a", u"b", u"c"});
  CPlayList window(list);
  QSignalSpy played(&window, &CPlayList::playRow);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  // Selected beforehand, so that an Enter let through by the search box would show up as a played
  // row.
  window.SelectRows({2});
  window.control(1017)->setFocus();
  // Return is the main key and Enter the one on the keypad; Qt reports them as different keys, so
  // both are tried.
  QTest::keyClick(window.control(1017), Qt::Key_Return);
  QTest::keyClick(window.control(1017), Qt::Key_Enter);
  EXPECT_EQ(played.count(), 0);
  EXPECT_TRUE(window.isVisible()) << "Enter pressed no button";

  window.table()->setFocus();
  QTest::keyClick(window.table(), Qt::Key_Return);
  ASSERT_EQ(played.count(), 1);
  // takeFirst() also removes the signal from the spy, so the double click below starts from a
  // count of zero.
  EXPECT_EQ(played.takeFirst().at(0).toInt(), 2);

  // visualRect() answers in coordinates of the viewport, so the clicks are sent to the viewport
  // and not to the table.
  const QRect cell = window.table()->visualRect(window.model()->index(1, 0));
  QTest::mouseClick(window.table()->viewport(), Qt::LeftButton, {}, cell.center());
  QTest::mouseDClick(window.table()->viewport(), Qt::LeftButton, {}, cell.center());
  // How many signals a double click gives is left open; the last one has to name the row under the
  // mouse.
  ASSERT_GE(played.count(), 1);
  EXPECT_EQ(played.last().at(0).toInt(), 1);

  QTest::keyClick(window.table(), Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(window.SelectedRows(), (std::vector<int32_t>{0, 1, 2}));
}

TEST(PlaylistWindow, RenameReplacesTheFourTextsOnOkOnly) {
  Playlist list = ListOf({u"a", u"b"});
  CPlayList window(list);
  window.SelectRows({1});
  // Registered before RenameSelected(), so it works whether that call blocks until the dialog ends
  // or returns while it is open. In this dialog 1016 is the name, 1017 the artist, 1018 the album,
  // 1071 accepts and 2 cancels.
  OnModal<RenameDialog>([](RenameDialog* d) {
    qobject_cast<QLineEdit*>(d->control(1016))->setText(QStringLiteral("new name"));
    qobject_cast<QLineEdit*>(d->control(1017))->setText(QString(1500, QChar(u'x')));
    // Sent before the album is filled in: had Enter ended the dialog, the row would miss the text
    // set next.
    QTest::keyClick(d->control(1018), Qt::Key_Return);  // does not end the dialog
    qobject_cast<QLineEdit*>(d->control(1018))->setText(QStringLiteral("album"));
    QTest::mouseClick(d->control(1071), Qt::LeftButton);
  });
  window.RenameSelected();
  // Lets events run until the dialog is gone; the row is read after that.
  ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeModalWidget() == nullptr; }, 3000));
  const PlaylistEntry& row = list.Entries()[1];
  EXPECT_EQ(row.name, u"new name");
  // 1500 characters were typed and 1023 are kept: the text is cut, not refused.
  EXPECT_EQ(row.artist, std::u16string(1023, u'x'));
  EXPECT_EQ(row.album, u"album");
  // A rename changes the texts of the row; the path still points to the same file.
  EXPECT_EQ(row.path, u"/music/b.ogg");
  EXPECT_EQ(window.model()->index(1, 0).data().toString(), QStringLiteral("new name"));

  // The same way in, ended by the cancel button: the text typed into the field must not reach the
  // row.
  OnModal<RenameDialog>([](RenameDialog* d) {
    qobject_cast<QLineEdit*>(d->control(1016))->setText(QStringLiteral("dropped"));
    QTest::mouseClick(d->control(2), Qt::LeftButton);
  });
  window.RenameSelected();
  ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeModalWidget() == nullptr; }, 3000));
  EXPECT_EQ(list.Entries()[1].name, u"new name");
}

TEST(PlaylistWindow, DetailsShowTheRowOrItsMpegTagsAndOpenOnlyRealFolders) {
  PlaylistEntry game;
  game.name = u"track";
  game.path = u"ED6001";
  game.kind = 1;
  game.artist = u"Falcom";
  std::vector<QString> opened;
  // The callback takes the place of opening a folder on the desktop. It records the folder, so the
  // test sees both whether and where one would be opened.
  ListDetailDialog gameDetails(game, nullptr, [&](const QString& f) { opened.push_back(f); });
  // The path "ED6001" names no folder, so the button that opens it is disabled.
  EXPECT_FALSE(gameDetails.control(2)->isEnabled());
  EXPECT_EQ(gameDetails.Text(1016), QStringLiteral("track"));
  EXPECT_EQ(gameDetails.Text(1017), QStringLiteral("1"));
  EXPECT_EQ(gameDetails.Text(1019), QStringLiteral("Falcom"));
  QTest::keyClick(&gameDetails, Qt::Key_Escape);
  EXPECT_TRUE(opened.empty());

  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::string file = dir.path().toStdString() + "/song.mp3";
  {
    using namespace testdata;
    // The file consists of a tag with a title and a year and holds no sound, which is enough for a
    // dialog that reads tags. The tag has no artist, which matters for the artist check below.
    const Bytes tag = Id3v2Tag({}, {{"TIT2", EncodedContent(0, {ByteString("Tag Title", false)})},
                                    {"TYER", EncodedContent(0, {ByteString("1999", false)})}});
    // The stream is closed at the end of this block, so the file is complete before the dialog
    // reads it.
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(tag.data()), static_cast<std::streamsize>(tag.size()));
  }
  PlaylistEntry mp3 = FileRow(u"file name", std::u16string(QString::fromStdString(file).toStdU16String()));
  mp3.artist = u"row artist";
  ListDetailDialog mp3Details(mp3, nullptr, [&](const QString& f) { opened.push_back(f); });
  EXPECT_EQ(mp3Details.Text(1016), QStringLiteral("Tag Title"));
  EXPECT_EQ(mp3Details.Text(1022), QStringLiteral("1999"));
  EXPECT_EQ(mp3Details.Text(1019), QString()) << "the tag's empty artist replaces the row's";
  ASSERT_TRUE(mp3Details.control(2)->isEnabled());
  QTest::mouseClick(mp3Details.control(2), Qt::LeftButton);
  // `opened` is shared with the game row's dialog above, so a size of one also confirms that the
  // first dialog added nothing.
  ASSERT_EQ(opened.size(), 1U);
  // The folder is passed without the file name.
  EXPECT_EQ(opened[0], dir.path());

  // Not an MPEG ending exactly: the row's own texts.
  PlaylistEntry ogg = FileRow(u"name", u"/music/x.Mp3");
  ListDetailDialog oggDetails(ogg, nullptr, [](const QString&) {});
  EXPECT_EQ(oggDetails.Text(1016), QStringLiteral("name"));
}

TEST(PlaylistWindow, DroppedFileUrlsReachDropPathsByteForByte) {
  Playlist list;
  CPlayList window(list);
  QSignalSpy dropped(&window, &CPlayList::dropPaths);
  QMimeData data;
  // One path with bytes that are not valid UTF-8, one web address and one local name beyond ASCII.
  // The web address is no local file and is left out, so three URLs give two paths.
  data.setUrls({QUrl::fromEncoded("file:///tmp/m%FFsic/%82%A0.mp3"), QUrl(QStringLiteral("https://example.com/a")),
                QUrl::fromLocalFile(QStringLiteral("/tmp/曲 1.ogg"))});
  // As the window system delivers a drop: the drag enters, then drops.
  QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&window, &enter);
  // A drag refused on entering would get no drop from the window system, so the acceptance is
  // checked separately from the drop sent below.
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&window, &drop);
  // The conversion is also called directly, so a failure shows whether the URLs or the event
  // handling are at fault.
  const QList<QByteArray> direct = CPlayList::LocalPaths(data.urls());
  ASSERT_EQ(direct.size(), 2) << direct.size();
  ASSERT_EQ(dropped.count(), 1);
  const auto paths = dropped.at(0).at(0).value<QList<QByteArray>>();
  ASSERT_EQ(paths.size(), 2);
  // %FF, %82 and %A0 have to arrive as the single bytes FF, 82 and A0; a detour through QString
  // would replace them. In the literal the s ends the escape \xFF; a hex digit there would be
  // taken as part of it.
  EXPECT_EQ(paths[0], QByteArray("/tmp/m\xFFsic/\x82\xA0.mp3"));
  EXPECT_EQ(paths[1], QByteArray("/tmp/曲 1.ogg"));

  // The same through the list's own drop area.
  QDragEnterEvent enterList(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  // An item view receives its drops on the viewport, not on its frame. The count of 2 below also
  // means that the window does not report this drop a second time.
  QApplication::sendEvent(window.table()->viewport(), &enterList);
  QDropEvent onList(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(window.table()->viewport(), &onList);
  EXPECT_EQ(dropped.count(), 2);
}

TEST(PlaylistWindow, CurrentRowMarkerBlinksBetweenImages0And2) {
  Playlist list = ListOf({u"a", u"b", u"c"});
  CPlayList window(list);
  window.SetCurrentEntry(1);
  EXPECT_EQ(list.currentIndex(), 1);
  EXPECT_EQ(window.blinkTimer().interval(), 1200);
  EXPECT_TRUE(window.blinkTimer().isActive());
  // The current row alternates between images 0 and 2, while the other rows show image 1.
  EXPECT_EQ(window.model()->ShownIcon(1), 0);
  EXPECT_EQ(window.model()->ShownIcon(0), 1);
  // The limit of 2000 ms exceeds one interval of 1200 ms, so one tick is sure to fit and a slow
  // machine still has some room.
  EXPECT_TRUE(QTest::qWaitFor([&] { return window.model()->ShownIcon(1) == 2; }, 2000));
  EXPECT_TRUE(QTest::qWaitFor([&] { return window.model()->ShownIcon(1) == 0; }, 2000));
  window.SetCurrentEntry(2);
  // The old row loses its marker at once, and the new one starts with image 0 without waiting for
  // the next tick.
  EXPECT_EQ(window.model()->ShownIcon(1), 1);
  EXPECT_EQ(window.model()->ShownIcon(2), 0);

  // A row added and marked before any Refresh is shown and marked.
  list.AddEntry(FileRow(u"d"), false, true);
  window.SetCurrentEntry(3);
  EXPECT_EQ(window.model()->rowCount(), 4);
  EXPECT_EQ(window.model()->ShownIcon(3), 0);
  EXPECT_EQ(window.model()->index(3, 0).data().toString(), QStringLiteral("d"));
}

TEST(PlaylistWindow, StateRoundTripsAndRefreshKeepsTheSelection) {
  Playlist list = ListOf({u"a", u"b"});
  CPlayList window(list);
  playlist::PlaylistWindowState state;
  // The sizes and widths all differ, so two fields swapped on the way in or out would make the
  // comparison below fail.
  state.left = 40;
  state.top = 50;
  state.width = 700;
  state.height = 300;
  state.nameWidth = 111;
  state.gameWidth = 22;
  state.timeWidth = 33;
  state.artistWidth = 144;
  state.albumWidth = 155;
  state.folderWidth = 66;
  state.loopPlay = 1;
  state.continuousPlay = 1;
  state.showTips = 0;
  state.minimizeTogether = 0;
  window.ApplyState(state);
  EXPECT_TRUE(window.IsChecked(1011));
  EXPECT_TRUE(window.IsChecked(1012));
  EXPECT_FALSE(window.IsChecked(1013));
  EXPECT_FALSE(window.IsChecked(1014));
  // No field set above stands for this one; it has to stay off.
  EXPECT_FALSE(window.IsChecked(1006));
  EXPECT_EQ(window.CurrentState(), state);
  // The table keeps fixed margins inside the window: 700 - 20 = 680 wide and 300 - 65 = 235 high.
  // The size follows the state even though the window has not been shown.
  EXPECT_EQ(window.table()->width(), 700 - 20);
  EXPECT_EQ(window.table()->height(), 300 - 65);

  // Tips on: a cell's tip names the row; off: the cell's own text.
  EXPECT_EQ(window.model()->index(0, PlaylistModel::kArtist).data(Qt::ToolTipRole), QVariant());
  // Takes effect immediately: the next request for the tip already gets the long text.
  window.SetChecked(1013, true);
  EXPECT_EQ(
      window.model()->index(0, PlaylistModel::kArtist).data(Qt::ToolTipRole).toString(),
      QStringLiteral("名前：a\nアーティスト：\nアルバム：\n時間：\n種類：") + Q16(list.Entries()[0].gameLabel));

  window.SelectRows({1});
  // The row goes into the list behind the window's back, so Refresh() has to find it without
  // resetting the selection.
  list.AddEntry(FileRow(u"c"), false, true);
  window.Refresh();
  EXPECT_EQ(window.model()->rowCount(), 3);
  EXPECT_EQ(window.model()->index(2, 0).data().toString(), QStringLiteral("c"));
  EXPECT_EQ(window.SelectedRows(), std::vector<int32_t>{1});
}

TEST(PlaylistWindow, MinimisesTogetherOnlyWith1014AndReportsItsClosing) {
  Playlist list = ListOf({u"a"});
  CPlayList window(list);
  QSignalSpy together(&window, &CPlayList::minimiseTogether);
  QSignalSpy closed(&window, &CPlayList::closed);
  window.show();
  window.SetChecked(1014, true);
  window.setWindowState(Qt::WindowMinimized);
  window.setWindowState(Qt::WindowNoState);
  // Minimising reports true and restoring reports false, one signal each.
  ASSERT_EQ(together.count(), 2);
  EXPECT_TRUE(together.at(0).at(0).toBool());
  EXPECT_FALSE(together.at(1).at(0).toBool());
  window.SetChecked(1014, false);
  window.setWindowState(Qt::WindowMinimized);
  window.setWindowState(Qt::WindowNoState);
  // Still the two from before: with 1014 off, neither change is reported.
  EXPECT_EQ(together.count(), 2);
  QSignalSpy raised(&window, &CPlayList::raiseTogether);
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  EXPECT_EQ(raised.count(), 0) << "1014 is off";
  // Another window has to take the activation first. `window` is active already, and activating it
  // again would be no change to react to.
  QWidget other;
  other.show();
  other.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
  window.SetChecked(1014, true);
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  EXPECT_EQ(raised.count(), 1);
  QTest::keyClick(&window, Qt::Key_Escape);
  EXPECT_EQ(closed.count(), 1);
  EXPECT_FALSE(window.isVisible());
}

TEST(PlaylistWindow, MarksTheSavedCurrentRowOnceShown) {
  playlist::PlaylistFile file;
  for (const char16_t* name : {u"a", u"b", u"c"}) file.entries.push_back(FileRow(name));
  file.window.currentIndex = 2;
  Playlist list;
  list.Load(file);
  CPlayList window(list);
  // The marker may be set after the constructor has returned, so the event loop runs until it is
  // there, for one second at most.
  EXPECT_TRUE(QTest::qWaitFor([&] { return list.currentIndex() == 2; }, 1000));
  EXPECT_EQ(window.model()->ShownIcon(2), 0);
}

}  // namespace
}  // namespace miravo::ui
