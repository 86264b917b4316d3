// The song lists on the built-in catalogs: what each shows, which row it
// selects, how a row is chosen (double click, Enter, type-ahead) or none
// (button 1, Escape), and the context menu's "export all".
#include "ui/song_list_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QInputMethodEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <string_view>
#include <vector>

#include "games/game_registry.h"

namespace miravo::ui {
namespace {

// A modal dialog still open when `guard` fires (after `ms`) fails the test
// and is closed, instead of hanging it.
void FailAModalStillOpenAfter(QTimer& guard, int ms) {
  // The timer belongs to the caller and fires inside the modal dialog's own event loop. When the
  // caller's scope ends it is destroyed with its connection, so it cannot strike a later dialog.
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [] {
    if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
      ADD_FAILURE() << "still open";
      // reject() ends the modal loop, so the blocked call in the test returns and its checks still
      // run.
      dialog->reject();
    }
  });
  guard.start(ms);
}

QString Q16(std::u16string_view text) { return QString::fromStdU16String(std::u16string(text)); }

// Compared with the whole text of a label, line break included.
const QString kBinkNote =
    QStringLiteral("動画(★印)を再生するにはBinkの環境が必要です\nreadme.txtを読んで導入してください。");

// The static texts a dialog shows.
QStringList Statics(const QDialog& dialog) {
  // Hidden labels are left out, so a note that is present but hidden counts as not shown.
  // isHidden() answers this for a dialog that has not been shown itself.
  QStringList texts;
  for (const QLabel* label : dialog.findChildren<QLabel*>()) {
    if (!label->isHidden()) texts << label->text();
  }
  return texts;
}

TEST(SongListDialog, ShowsEveryRowOfTheGamesListInCatalogOrder) {
  struct Shown {
    int row;
    std::u16string_view text;
  };
  struct Case {
    games::GameId game;
    int rows;
    std::u16string_view button;
    bool binkNote;
    std::vector<Shown> shown;
  };
  // In game 1 the tracks fill rows 0 to 97 and the ★ rows 98 to 107, together 108. The rows listed
  // lie mostly at the borders between kinds of entries. Games 18 and -15 start with two rows that
  // share a key and differ in their title.
  const Case cases[] = {
      {1,
       108,
       u"閉じる",
       false,
       {{0, u"ED6001 --/SC 風を共に舞う気持ち SC Ver"},
        {97, u"ED6556 --/SC トラック 098"},
        {98, u"★FALCOMロゴ動画"},
        {99, u"★オープニング動画"},
        {100, u"★エンディング動画"},
        {101, u"★動画1"},
        {107, u"★動画7"}}},
      {5,
       48,
       u"閉じる",
       false,
       {{0, u"YSO_001 タイトル<THE GUIDANCE OF A WHITE TOWER>"}, {40, u"★FALCOMロゴ動画"}}},
      {6, 147, u"閉じる", false, {{0, u"ED6001◆風を共に舞う気持ち SC Ver"}}},
      {18, 67, u"OK", false, {{0, u"ED3940DA 白き魔女ゲルド"}, {1, u"ED3940DA もうひとつの英雄たちの物語"}}},
      {-14, 48, u"OK", true, {{0, u"42 永遠的旋律"}, {43, u"★盡頭"}, {47, u"★動画4"}}},
      {-15, 53, u"OK", true, {{0, u"41 主題曲：界線(日本語Ver)"}, {1, u"41 主題曲：界線(中国Ver)"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.game);
    SongListDialog dialog(c.game, 0, {});
    EXPECT_EQ(dialog.windowTitle(), Q16(games::FindGame(c.game)->listTitle));
    QListWidget* list = dialog.list();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->objectName(), QStringLiteral("1006"));
    ASSERT_EQ(list->count(), c.rows);
    // Each item carries its catalog row, which has to equal its place in the list. The ASSERT
    // stops at the first mismatch, as one shift would fail in all the rows after it.
    for (int row = 0; row < list->count(); ++row) ASSERT_EQ(list->item(row)->data(Qt::UserRole).toInt(), row);
    for (const Shown& s : c.shown) EXPECT_EQ(list->item(s.row)->text(), Q16(s.text)) << s.row;
    EXPECT_EQ(qobject_cast<QPushButton*>(dialog.control(1))->text(), Q16(c.button));
    EXPECT_EQ(Statics(dialog).contains(kBinkNote), c.binkNote);
  }
}

TEST(SongListDialog, EveryGameHasItsOwnTitleAndTheButtonOfItsTemplate) {
  for (const games::GameInfo& game : games::AllGames()) {
    SongListDialog dialog(game.id, 0, {});
    ASSERT_NE(dialog.list(), nullptr) << game.id;
    EXPECT_EQ(dialog.windowTitle(), Q16(game.listTitle)) << game.id;
    EXPECT_GT(dialog.list()->count(), 0) << game.id;
    const QString button = qobject_cast<QPushButton*>(dialog.control(1))->text();
    // Template numbers from 141 on have the OK button, and those from 155 on have the note as
    // well. A template 155 thus expects both, a 140 neither.
    EXPECT_EQ(button, game.listTemplate >= 141 ? QStringLiteral("OK") : QStringLiteral("閉じる")) << game.id;
    EXPECT_EQ(Statics(dialog).contains(kBinkNote), game.listTemplate >= 155) << game.id;
  }
}

TEST(SongListDialog, SelectsTheLastRowWhenItIsInTheListAndFocusesTheList) {
  struct Case {
    int32_t lastRow;
    int selected;
  };
  // Game 5 has the rows 0 to 47. 47 is the last one accepted; 48, a negative row and a huge one
  // all fall back to row 0.
  for (const Case& c : {Case{0, 0}, Case{12, 12}, Case{47, 47}, Case{48, 0}, Case{-3, 0}, Case{100000, 0}}) {
    SongListDialog dialog(5, c.lastRow, {});  // 48 rows
    EXPECT_EQ(dialog.list()->currentRow(), c.selected) << c.lastRow;
    // In an item view the current item and the selected ones are kept apart, so both are checked.
    EXPECT_TRUE(dialog.list()->currentItem()->isSelected()) << c.lastRow;
  }
  SongListDialog dialog(5, 30, {});
  // Focus and scrolling need a window on the screen, unlike the checks in the loop above.
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  dialog.activateWindow();
  EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == dialog.list(); }));
  const QRect shown = dialog.list()->viewport()->rect();
  // Both rectangles are in viewport coordinates, so they overlap exactly when part of row 30 is in
  // view.
  EXPECT_TRUE(shown.intersects(dialog.list()->visualItemRect(dialog.list()->item(30)))) << "scrolled to the row";
}

// What the window system sends for a double click on `row`: a click, then
// the second press as a double click.
void DoubleClickRow(QListWidget* list, int row) {
  // Has to come first: the rectangle of a row out of view lies outside the viewport, and the
  // clicks would miss it.
  list->scrollToItem(list->item(row));
  const QPoint at = list->visualItemRect(list->item(row)).center();
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
  QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
}

// A shown dialog whose list rows can be clicked.
class Shown {
 public:
  // An ASSERT cannot be used in a constructor because it returns a value, so a window that is not
  // exposed is reported and the test goes on.
  Shown(games::GameId game, int32_t lastRow, games::TitleFile titles = {})
      : dialog(game, lastRow, std::move(titles)) {
    dialog.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  }
  void DoubleClick(int row) { DoubleClickRow(dialog.list(), row); }
  SongListDialog dialog;
};

TEST(SongListDialog, DoubleClickOrEnterChoosesTheRow) {
  {
    Shown shown(1, 0);
    shown.DoubleClick(100);  // "★エンディング動画"
    EXPECT_FALSE(shown.dialog.isVisible());
    // The dialog has only been hidden and still exists, so its result and the chosen row can be
    // read after it closed.
    EXPECT_EQ(shown.dialog.result(), SongListDialog::kChosen);
    ASSERT_TRUE(shown.dialog.chosen().has_value());
    EXPECT_EQ(shown.dialog.chosen()->row, 100);
    EXPECT_EQ(shown.dialog.chosen()->number, 100);
    EXPECT_TRUE(shown.dialog.chosen()->movie);
  }
  {
    // The key alone would not tell the two rows apart; the row and the title do.
    Shown shown(18, 1);  // the second "ED3940DA"
    QTest::keyClick(shown.dialog.list(), Qt::Key_Return);
    EXPECT_EQ(shown.dialog.result(), SongListDialog::kChosen);
    ASSERT_TRUE(shown.dialog.chosen().has_value());
    EXPECT_EQ(shown.dialog.chosen()->row, 1);
    EXPECT_EQ(shown.dialog.chosen()->key, u"ED3940DA");
    EXPECT_EQ(shown.dialog.chosen()->title, u"もうひとつの英雄たちの物語");
  }
  {
    Shown shown(-14, 0);
    // On this ★ row the key is the bare star, without a number.
    shown.DoubleClick(43);
    ASSERT_TRUE(shown.dialog.chosen().has_value());
    EXPECT_EQ(shown.dialog.chosen()->key, u"★");
  }
  {
    Shown shown(16, 31);
    // Down moves from row 31 to 32. Rows count from 0 and the numbers in these keys from 1, hence
    // dinow_33.
    QTest::keyClick(shown.dialog.list(), Qt::Key_Down);  // then the keypad's Enter
    QTest::keyClick(shown.dialog.list(), Qt::Key_Enter, Qt::KeypadModifier);
    ASSERT_TRUE(shown.dialog.chosen().has_value());
    EXPECT_EQ(shown.dialog.chosen()->row, 32);
    EXPECT_EQ(shown.dialog.chosen()->key, u"dinow_33");
  }
}

// Through RunSongList, as the game buttons open it: the modal run answers
// what was chosen.
TEST(SongListDialog, ButtonOneAndEscapeChooseNothing) {
  enum class Close { kButton, kEscape, kDoubleClick };
  for (Close how : {Close::kButton, Close::kEscape, Close::kDoubleClick}) {
    bool ran = false;
    // Queued before RunSongList() blocks, and run by the modal loop once the dialog is open. The
    // captured locals outlive it, as the call returns within this pass.
    QTimer::singleShot(0, [&] {
      auto* dialog = qobject_cast<SongListDialog*>(QApplication::activeModalWidget());
      // Inside a lambda a failing ASSERT leaves the lambda alone, so `ran` is checked after the
      // call to prove that the action got this far.
      ASSERT_NE(dialog, nullptr);
      ran = true;
      switch (how) {
        case Close::kButton: qobject_cast<QPushButton*>(dialog->control(1))->click(); break;
        case Close::kEscape: QTest::keyClick(dialog, Qt::Key_Escape); break;
        case Close::kDoubleClick: DoubleClickRow(dialog->list(), dialog->list()->currentRow()); break;
      }
    });
    // A dialog the action failed to close fails the test instead of hanging it.
    QTimer guard;
    FailAModalStillOpenAfter(guard, 5000);
    const auto chosen = RunSongList(3, 5, {}, nullptr);
    EXPECT_TRUE(ran);
    if (how == Close::kDoubleClick) {
      ASSERT_TRUE(chosen.has_value());
      EXPECT_EQ(chosen->number, 5) << "YSF: the track number − 1, which is the row";
    } else {
      EXPECT_FALSE(chosen.has_value()) << static_cast<int>(how);
    }
  }
  // Both ids name no game. The call has to return without opening a dialog, since here nothing
  // would close one.
  EXPECT_FALSE(RunSongList(0, 0, {}, nullptr).has_value()) << "no game, no dialog";
  EXPECT_FALSE(RunSongList(21, 0, {}, nullptr).has_value());
}

TEST(SongListDialog, TypingJumpsToTheNextRowContainingTheTextAndEnterChoosesIt) {
  Shown shown(5, 0);  // "YSO_001 タイトル…", "YSO_002 トラック 002", … "★FALCOMロゴ動画" (40) …
  QListWidget* list = shown.dialog.list();
  QTest::keyClicks(list, QStringLiteral("035"));
  // Typing goes 0, 1, 2, 34: "0" is looked for after the current row and found in YSO_002, "03"
  // next in YSO_003, "035" in YSO_035. A longer text may stay on the row it has reached.
  EXPECT_EQ(list->currentRow(), 34) << "\"0\" goes on to row 1; \"03\", \"035\" look on from there";
  QTest::keyClicks(list, QStringLiteral("x"));
  EXPECT_EQ(list->currentRow(), 34) << "\"035x\" is nowhere: the row stays";

  // Without the pause the letters would be added to "035x" and find nothing. The extra 100 ms make
  // sure the reset time is over.
  QTest::qWait(SongListDialog::kTypeAheadResetMs + 100);
  QTest::keyClicks(list, QStringLiteral("fAlCoM"));
  EXPECT_EQ(list->currentRow(), 40) << "a new search after a pause, letters in any case";
  QTest::qWait(SongListDialog::kTypeAheadResetMs + 100);
  // The rows after 40 contain no "0", so the search wraps round and finds YSO_001 at the top.
  QTest::keyClicks(list, QStringLiteral("0"));
  EXPECT_EQ(list->currentRow(), 0) << "from the row after the current one, round to the top";

  // Text from an input method searches as well.
  QTest::qWait(SongListDialog::kTypeAheadResetMs + 100);
  // An input method delivers finished text in an event of its own and not as key presses, so the
  // list has to handle it separately.
  QInputMethodEvent composed;
  composed.setCommitString(QStringLiteral("ロゴ"));
  QApplication::sendEvent(list, &composed);
  EXPECT_EQ(list->currentRow(), 40);
  QTest::keyClick(list, Qt::Key_Return);
  ASSERT_TRUE(shown.dialog.chosen().has_value());
  EXPECT_EQ(shown.dialog.chosen()->row, 40);
  EXPECT_EQ(shown.dialog.chosen()->number, 40);
}

TEST(SongListDialog, TitlesFromTheTitleFileAreShown) {
  const std::string_view file = "# my titles\n002\t白い塔の記憶\n★#3\t夜明けの映像\n";
  const games::TitleFile titles =
      games::ParseTitleFile(5, std::span(reinterpret_cast<const uint8_t*>(file.data()), file.size()));
  // The line starting with # is a comment, so three lines give two titles.
  ASSERT_EQ(titles.titles.size(), 2u);
  SongListDialog dialog(5, 0, titles);
  // The file counts tracks from 1, the list from 0: 002 is row 1.
  EXPECT_EQ(dialog.list()->item(1)->text(), QStringLiteral("YSO_002 白い塔の記憶"));
  // ★#3 is the third movie. The movies of this game start at row 40, so it is row 42.
  EXPECT_EQ(dialog.list()->item(42)->text(), QStringLiteral("★夜明けの映像"));
  EXPECT_EQ(dialog.list()->item(2)->text(), QStringLiteral("YSO_003 トラック 003")) << "the others stay";
}

const QString kExportAllText = QStringLiteral("このゲームの曲をすべて書き出す…");

// The context menu the list opens, as the desktop asks for it: a right click
// on the current row through the window, or the menu key (which the window
// system sends as a keyboard context menu event to the focused list).
enum class MenuBy { kRightClick, kMenuKey };

// Returns null when no menu opened. The menu must open without blocking, or this function would
// not come back while it is up.
QMenu* OpenContextMenu(SongListDialog& dialog, MenuBy by) {
  QListWidget* list = dialog.list();
  if (by == MenuBy::kRightClick) {
    const QPoint at = list->viewport()->mapTo(&dialog, list->visualItemRect(list->currentItem()).center());
    // Sent to the native window, because Qt itself makes the context menu event out of a right
    // click there. A click sent straight to the widget would bring the mouse events alone.
    QTest::mouseClick(dialog.windowHandle(), Qt::RightButton, {}, at);
  } else {
    // The menu key has no mouse position, so the point is taken from the list's cursor rectangle,
    // which has to follow the current row.
    const QPoint at = list->inputMethodQuery(Qt::ImCursorRectangle).toRect().center();
    QContextMenuEvent key(QContextMenuEvent::Keyboard, at, list->mapToGlobal(at));
    QApplication::sendEvent(list, &key);
  }
  return qobject_cast<QMenu*>(QApplication::activePopupWidget());
}

QStringList ActionTexts(const QMenu& menu) {
  QStringList texts;
  for (const QAction* action : menu.actions()) texts << action->text();
  return texts;
}

TEST(SongListDialogExport, TheContextMenuOffersTheExportOnlyWhenAsked) {
  for (const bool offered : {false, true}) {
    for (const MenuBy by : {MenuBy::kRightClick, MenuBy::kMenuKey}) {
      SCOPED_TRACE(testing::Message() << "offered " << offered << ", by " << static_cast<int>(by));
      Shown shown(17, 3);
      shown.dialog.OfferExportAll(offered);
      QMenu* menu = OpenContextMenu(shown.dialog, by);
      if (!offered) {
        EXPECT_EQ(menu, nullptr) << "no menu at all";
        continue;
      }
      ASSERT_NE(menu, nullptr);
      EXPECT_EQ(ActionTexts(*menu), QStringList{kExportAllText});
      QListWidget* list = shown.dialog.list();
      // The row's rectangle is moved to screen coordinates, since the position of a popup menu is
      // given in those. Two pixels above and below are tolerated.
      const QRect row = list->visualItemRect(list->item(3)).translated(list->viewport()->mapToGlobal(QPoint()));
      EXPECT_TRUE(row.adjusted(0, -2, 0, 2).contains(menu->pos())) << "opens at the current row";
      menu->close();
      EXPECT_TRUE(shown.dialog.isVisible()) << "closing the menu leaves the list open";
    }
  }
}

// Through RunSongList, as the game buttons open it: "export all" closes the
// list choosing no row, and the callback runs once the modal list is gone.
TEST(SongListDialogExport, ChoosingExportAllEndsTheListAndThenCallsTheCallback) {
  // Three ways out of a list whose menu has been opened: the export itself, then two in which the
  // menu is closed first and the list is used as if it had not been there.
  enum class Then { kExportAll, kMenuClosedThenButton, kDoubleClickRow };
  for (const Then then : {Then::kExportAll, Then::kMenuClosedThenButton, Then::kDoubleClickRow}) {
    SCOPED_TRACE(static_cast<int>(then));
    bool ran = false;
    QTimer::singleShot(0, [&] {
      auto* dialog = qobject_cast<SongListDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(dialog, nullptr);
      ran = true;
      QMenu* menu = OpenContextMenu(*dialog, MenuBy::kMenuKey);
      ASSERT_NE(menu, nullptr);
      switch (then) {
        case Then::kExportAll: {
          // value(0) gives null for a menu without entries, where an index would be out of range.
          QAction* item = menu->actions().value(0);
          ASSERT_NE(item, nullptr);
          QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
          break;
        }
        case Then::kMenuClosedThenButton:
          // The key goes to the menu, so Escape must close that and leave the dialog behind it
          // open.
          QTest::keyClick(menu, Qt::Key_Escape);
          EXPECT_TRUE(dialog->isVisible());
          qobject_cast<QPushButton*>(dialog->control(1))->click();
          break;
        case Then::kDoubleClickRow:
          // An open menu takes the mouse for itself, so it is closed before the row is clicked.
          menu->close();
          DoubleClickRow(dialog->list(), dialog->list()->currentRow());
          break;
      }
    });
    QTimer guard;
    FailAModalStillOpenAfter(guard, 5000);
    int calls = 0;
    bool listGone = false;
    const auto chosen = RunSongList(17, 2, {}, nullptr, [&] {
      ++calls;
      // A closed dialog could still exist as an object. The callback therefore looks for one among
      // all widgets, besides checking that nothing is modal.
      const QWidgetList widgets = QApplication::allWidgets();
      listGone = QApplication::activeModalWidget() == nullptr &&
                 std::none_of(widgets.begin(), widgets.end(),
                              [](QWidget* w) { return qobject_cast<SongListDialog*>(w) != nullptr; });
    });
    EXPECT_TRUE(ran);
    switch (then) {
      case Then::kExportAll:
        // The export ends the list without a choice, so the caller sees the same answer as for
        // Escape and learns of the export through the callback.
        EXPECT_FALSE(chosen.has_value());
        EXPECT_EQ(calls, 1);
        EXPECT_TRUE(listGone) << "called after the list was closed and destroyed";
        break;
      case Then::kMenuClosedThenButton:
        EXPECT_FALSE(chosen.has_value());
        EXPECT_EQ(calls, 0);
        break;
      case Then::kDoubleClickRow:
        ASSERT_TRUE(chosen.has_value());
        EXPECT_EQ(chosen->row, 2);
        // Choosing a row after looking at the menu must not start the export.
        EXPECT_EQ(calls, 0);
        break;
    }
  }
}

}  // namespace
}  // namespace miravo::ui
