// The folder settings dialog on a generated Wine prefix, with the folder
// chooser answered by the test.
#include "ui/folder_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <set>

#include "app/player_root.h"
#include "platform/manual_sound_device.h"
#include "platform/utf.h"
#include "resources/dialog_template.h"
#include "resources/texts.h"
#include "tests/support/temp_dir.h"
#include "ui/plugin_dialogs.h"
#include "ui/qt_text.h"
#include "ui/velune_dlg.h"

namespace miravo::ui {
namespace {

namespace fs = std::filesystem;

QString FromPath(const fs::path& path) { return QString::fromStdString(path.string()); }

// A Wine prefix whose drive C: holds the folders a test makes below "FALCOM".
class FolderDialogTest : public testing::Test {
 protected:
  // Builds the smallest prefix the dialog can resolve drive C: in. The folder on disk is spelled
  // "Falcom" while the default settings say "FALCOM", so the tests that find a game folder here
  // also depend on a lookup that ignores case.
  FolderDialogTest() {
    prefix = temp.path() / "prefix";
    fs::create_directories(prefix / "dosdevices");
    fs::create_directories(prefix / "drive_c" / "Falcom");
    // The link target is relative to dosdevices, where the link lies, so "c:" leads to this
    // prefix's own drive_c wherever the temporary folder was made.
    fs::create_directory_symlink("../drive_c", prefix / "dosdevices" / "c:");
    // Answers for WINEPREFIX alone, so a prefix or any other variable of the machine running the
    // tests cannot reach the dialog through this lookup.
    env = [this](const char* name) -> std::optional<std::string> {
      if (std::string_view(name) == "WINEPREFIX") return prefix.string();
      return std::nullopt;
    };
  }

  fs::path MakeFalcomFolder(const std::string& below) {
    const fs::path path = prefix / "drive_c" / "Falcom" / below;
    fs::create_directories(path);
    // The result is compared as text with tool tips and chooser starts, so links in the temporary
    // path are resolved first. canonical() needs an existing path and therefore comes after the
    // folder is created.
    return fs::canonical(path);
  }

  // A dialog whose chooser notes where it started and answers `answer`.
  std::unique_ptr<CFolder> Open() {
    auto dialog = std::make_unique<CFolder>(settings, env);
    // Reads `answer` at each call, not when the dialog opens, so a test can change the reply
    // between two browses of one dialog. Every call is added to `starts`, even one that is
    // answered with a cancel.
    dialog->chooseFolder = [this](QWidget*, const QString& caption, const QString& start) {
      EXPECT_EQ(caption, QStringLiteral("各ゲームのフォルダを指定してください。"));
      starts.push_back(start);
      return answer;
    };
    return dialog;
  }

  // Gives null when the control is missing or is not a line edit.
  static QLineEdit* Edit(const CFolder& dialog, int id) { return qobject_cast<QLineEdit*>(dialog.control(id)); }

  test::TempDir temp;
  fs::path prefix;
  platform::EnvironmentLookup env;
  settings::SettingsRecord settings = settings::DefaultSettings();
  QString answer;  // empty: the user cancels
  std::vector<QString> starts;
};

// Template 131 and the game registry name the same rows: each edit box sits
// between its game's label and its "..." button, and every game has a row.
TEST(FolderDialogTemplate, RowsAreTheRegistrysFolders) {
  const auto& t = resources::FolderDialogTemplate();
  EXPECT_EQ(t.id, 131);
  EXPECT_EQ(t.caption, u"フォルダ設定");
  std::set<int> edits;
  // The order of the controls matters here: the label is the control just before the edit box and
  // the browse button the one just after. Inserting a control between them in the template breaks
  // the row.
  for (size_t i = 0; i < t.controls.size(); ++i) {
    const auto& c = t.controls[i];
    if (c.kind != resources::ControlKind::kEdit) continue;
    EXPECT_TRUE(c.flags & resources::kReadOnly) << c.id;
    ASSERT_TRUE(i >= 1 && i + 1 < t.controls.size());
    int games = 0;
    for (const games::GameInfo& game : games::AllGames()) {
      if (game.folderEditId != c.id) continue;
      ++games;
      EXPECT_EQ(game.folderLabel, t.controls[i - 1].caption) << c.id;
      EXPECT_EQ(game.browseId, t.controls[i + 1].id) << c.id;
      EXPECT_EQ(t.controls[i + 1].caption, u"...");
    }
    EXPECT_EQ(games, c.id == 1023 ? 2 : 1) << c.id << ": the Chronicles games share one row";
    edits.insert(c.id);
  }
  // With one game to each box and two for 1023, 24 boxes account for 23 + 2 = 25 games.
  EXPECT_EQ(edits.size(), 24u);
  // The loop above goes from boxes to games and would not notice a game whose edit id is absent
  // from the template; this goes the other way.
  for (const games::GameInfo& game : games::AllGames()) EXPECT_TRUE(edits.count(game.folderEditId)) << game.id;
}

TEST_F(FolderDialogTest, EditBoxesShowTheFoldersAndWhereTheyAreOnThisMachine) {
  // Only this folder is made in the prefix. The default setting for YSF then resolves, while the
  // one for YS6 does not.
  const fs::path ysf = MakeFalcomFolder("YSF_WIN");
  const fs::path linuxFolder = temp.path() / "games" / "zwei";
  fs::create_directories(linuxFolder);
  settings::SetString(settings.folderZwei, platform::Utf8ToUtf16(linuxFolder.string()));
  settings::SetString(settings.folderArc, u"/nowhere/Arcturus");
  settings::SetString(settings.folderSan1, u"");
  auto dialog = Open();
  EXPECT_EQ(dialog->windowTitle(), QStringLiteral("フォルダ設定"));

  for (const games::GameInfo& game : games::AllGames()) {
    QLineEdit* edit = Edit(*dialog, game.folderEditId);
    ASSERT_NE(edit, nullptr) << game.id;
    EXPECT_TRUE(edit->isReadOnly()) << game.id;
    // The box repeats the stored setting unchanged, Windows path or not. What became of that path
    // on this machine appears only in the tool tip, checked below.
    EXPECT_EQ(edit->text(), Q(settings::GetString(settings.*game.folderField))) << game.id;
  }
  const QString missing = Q(CFolder::kMissingFolderNote);
  struct Case {
    int edit;
    QString tooltip;
  };
  // Three outcomes: a Windows path that resolves gives the Linux path, a Linux folder that exists
  // gives no tool tip because the text already says it, and everything else, an empty setting
  // included, gives the note.
  for (const Case& c : {Case{1017, FromPath(ysf)},  // "C:\FALCOM\YSF_WIN": the folder in the prefix
                        Case{1016, missing},        // "C:\FALCOM\YS6_WIN" is not there
                        Case{1028, QString()},      // a Linux folder shows itself
                        Case{1045, missing},        // a Linux folder that is not there
                        Case{1047, missing}}) {     // no folder at all
    EXPECT_EQ(Edit(*dialog, c.edit)->toolTip(), c.tooltip) << c.edit;
  }
}

TEST_F(FolderDialogTest, BrowsingStartsAtTheGamesFolderElseWhereItStartedLastElseHome) {
  const fs::path ysf = MakeFalcomFolder("YSF_WIN");
  auto dialog = Open();
  // `answer` is empty throughout, so all these browses are cancelled. The third one still starts
  // at the YSF folder, which shows that the starting place is remembered whether or not a folder
  // is chosen.
  dialog->OnBrowse(4);  // YS6: no folder, nothing browsed before
  dialog->OnBrowse(3);  // YSF: its folder in the prefix
  dialog->OnBrowse(4);  // YS6 again: where the last browse started
  ASSERT_EQ(starts.size(), 3u);
  EXPECT_EQ(starts[0], QDir::homePath());
  EXPECT_EQ(starts[1], FromPath(ysf));
  EXPECT_EQ(starts[2], FromPath(ysf));

  // The owner hands the last start to the next dialog; a start that has gone since is not used.
  auto next = Open();
  next->lastStartFolder = dialog->lastStartFolder;
  // This game has no folder in the prefix either, so the start handed over is used for as long as
  // it exists; once it is removed, the same call falls back to the home folder.
  next->OnBrowse(-15);
  EXPECT_EQ(starts.back(), FromPath(ysf));
  fs::remove(ysf);
  next->OnBrowse(-15);
  EXPECT_EQ(starts.back(), QDir::homePath());
}

TEST_F(FolderDialogTest, CancellingOrAnUnusableAnswerChangesNothing) {
  auto dialog = Open();
  const std::u16string before = settings::GetString(settings.folderYSO);
  const QString tooltip = Edit(*dialog, 1020)->toolTip();
  // A cancel, a path that is not absolute, and one that is too long: a slash and 1,024 letters
  // make 1,025 units, over the 1,023 the record holds. The long one is refused whole, not
  // shortened.
  for (const QString& reply :
       {QString(), QStringLiteral("relative/folder"), QString(1024, QLatin1Char('a')).prepend(QLatin1Char('/'))}) {
    answer = reply;
    qobject_cast<QPushButton*>(dialog->control(1005))->click();
    EXPECT_EQ(settings::GetString(settings.folderYSO), before) << reply.size();
    EXPECT_EQ(Edit(*dialog, 1020)->text(), Q(before));
    EXPECT_EQ(Edit(*dialog, 1020)->toolTip(), tooltip);
  }
  // Without this count the checks above would also pass if the button did nothing at all.
  EXPECT_EQ(starts.size(), 3u) << "the chooser was asked each time";
}

TEST_F(FolderDialogTest, AChosenFolderIsStoredAsItStandsAndShown) {
  // The Japanese folder name makes the path pass through the UTF-8 and UTF-16 conversions, and it
  // must come back identical from the settings.
  const fs::path chosen = temp.path() / "ゲーム" / "YSO";
  fs::create_directories(chosen);
  answer = FromPath(chosen);
  auto dialog = Open();
  qobject_cast<QPushButton*>(dialog->control(1005))->click();
  EXPECT_EQ(Q(settings::GetString(settings.folderYSO)), answer);
  EXPECT_EQ(Edit(*dialog, 1020)->text(), answer);
  EXPECT_EQ(Edit(*dialog, 1020)->toolTip(), QString()) << "it is there";

  // The longest folder the record holds (1023 units) is taken whole.
  const QString longest = QStringLiteral("/") + QString(1022, QLatin1Char('x'));
  // One slash and 1,022 letters make exactly 1,023 units, the largest accepted length.
  answer = longest;
  dialog->OnBrowse(-12);
  EXPECT_EQ(Q(settings::GetString(settings.folderNishi)), longest);
  // No such folder exists, yet the answer was stored: a missing folder changes the tool tip and is
  // no reason to refuse the choice.
  EXPECT_EQ(Edit(*dialog, 1043)->toolTip(), Q(CFolder::kMissingFolderNote));
}

TEST_F(FolderDialogTest, TheChroniclesRowSetsBothChroniclesGames) {
  answer = QStringLiteral("/games/Ys Chronicles");
  auto dialog = Open();
  qobject_cast<QPushButton*>(dialog->control(1008))->click();
  ASSERT_EQ(starts.size(), 1u) << "one button, one chooser";
  // Both games' own settings fields are checked, since the shared edit box could show the new
  // folder with only one of them written.
  for (games::GameId game : {8, 9}) {
    EXPECT_EQ(Q(settings::GetString(settings.*games::FindGame(game)->folderField)), answer) << game;
  }
  EXPECT_EQ(Edit(*dialog, 1023)->text(), answer);
}

TEST_F(FolderDialogTest, OkAndEscapeCloseAndTheHiddenCancelStaysHidden) {
  auto dialog = Open();
  EXPECT_TRUE(dialog->control(2)->isHidden());
  EXPECT_EQ(qobject_cast<QPushButton*>(dialog->control(2))->text(), QStringLiteral("ｷｬﾝｾﾙ"));
  int pvi = 0;
  dialog->pviPath = [&pvi] { ++pvi; };
  qobject_cast<QPushButton*>(dialog->control(1040))->click();
  EXPECT_EQ(pvi, 1);

  // exec() blocks in its own event loop, so the click that ends it is queued beforehand and fires
  // once that loop runs. Queued after exec(), it would never be reached.
  QTimer::singleShot(0, dialog.get(), [&] { qobject_cast<QPushButton*>(dialog->control(1))->click(); });
  EXPECT_EQ(dialog->exec(), QDialog::Accepted);
  QTimer::singleShot(0, dialog.get(), [&] { QTest::keyClick(dialog.get(), Qt::Key_Escape); });
  EXPECT_EQ(dialog->exec(), QDialog::Rejected);
}

// Button 1015 of the real window: a folder chosen in the dialog and kept
// through Escape is saved, and its game becomes playable.
TEST_F(FolderDialogTest, MainWindowButtonRunsTheDialogThenProbesAndSaves) {
  // The window probes the process's prefix.
  setenv("WINEPREFIX", prefix.string().c_str(), 1);
  // A destructor clears the variable even when an ASSERT leaves the test early. Being declared
  // before `root`, it runs after the window is destroyed.
  struct Unset {
    ~Unset() { unsetenv("WINEPREFIX"); }
  } unset;
  int saves = 0;
  app::PlayerRoot root(std::make_unique<platform::ManualSoundDevice>(), u"", settings, [&saves] { ++saves; });
  CVeluneDlg& window = root.window();
  std::vector<std::u16string> messages;
  // Collects messages and answers at once, so no message box can block the test; the list must
  // still be empty at the end.
  window.messagePresenter = [&messages](std::u16string_view text, std::u16string_view, engine::MessageButtons) {
    messages.emplace_back(text);
    return engine::MessageAnswer::kOk;
  };
  QTest::qWait(80);  // the first probe, 20 ms after the start
  ASSERT_FALSE(window.control(1013)->isEnabled()) << "no YSF in the prefix";

  const fs::path ysf = temp.path() / "linux games" / "ysf";
  fs::create_directories(ysf / "release" / "music");
  window.chooseFolder = [&](QWidget*, const QString&, const QString& start) {
    starts.push_back(start);
    return FromPath(ysf);
  };
  // Button 1040 opens the PVI path over the folder dialog; its store here
  // is the test's, not Wine's.
  std::vector<std::u16string> pviWrites;
  // The store is a pair of functions, one reading the path and one writing it. The writer notes
  // the text and reports success through the comma expression.
  window.pviStore = [&] {
    return PviStore{[] { return std::optional<std::u16string>(u"c:\\pvi\\"); },
                    [&](const std::u16string& text) { return pviWrites.push_back(text), true; }};
  };
  bool ran = false;
  bool pviShown = false;
  // The click on 1015 further down does not return until the folder dialog closes, so everything
  // done inside that dialog is queued here first. An ASSERT in a lambda leaves only the lambda,
  // which is why `ran` and `pviShown` are checked afterwards.
  QTimer::singleShot(0, &window, [&] {
    auto* dialog = qobject_cast<CFolder*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    ran = true;
    // Queued before the click on 1040 for the same reason: that click blocks until the PVI dialog
    // is closed, which this inner step does with its OK button. Only then does the browse on 1002
    // follow.
    QTimer::singleShot(0, dialog, [&] {
      auto* pvi = qobject_cast<CPVI*>(QApplication::activeModalWidget());
      ASSERT_NE(pvi, nullptr);
      pviShown = true;
      EXPECT_EQ(qobject_cast<QPlainTextEdit*>(pvi->control(1016))->toPlainText(), QStringLiteral("c:\\pvi\\"));
      qobject_cast<QPushButton*>(pvi->control(1))->click();
    });
    qobject_cast<QPushButton*>(dialog->control(1040))->click();
    qobject_cast<QPushButton*>(dialog->control(1002))->click();
    EXPECT_EQ(saves, 0) << "saved when the dialog closes, not before";
    QTest::keyClick(dialog, Qt::Key_Escape);
  });
  qobject_cast<QPushButton*>(window.control(1015))->click();

  ASSERT_TRUE(ran);
  EXPECT_TRUE(pviShown);
  EXPECT_EQ(pviWrites, std::vector<std::u16string>{u"c:\\pvi\\"});
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(Q(settings::GetString(settings.folderYSF)), FromPath(ysf));
  EXPECT_EQ(saves, 1);
  EXPECT_TRUE(window.control(1013)->isEnabled()) << "probed again after the dialog";
  // A single chooser opened, and at home, because YSF had no folder in the prefix and nothing had
  // been browsed before.
  EXPECT_EQ(starts, std::vector<QString>{QDir::homePath()});
}

// The remote command "*6" opens the same dialog, then probes and saves.
TEST_F(FolderDialogTest, RemoteCommandSixRunsTheDialog) {
  int saves = 0;
  app::PlayerRoot root(std::make_unique<platform::ManualSoundDevice>(), u"", settings, [&saves] { ++saves; });
  std::vector<std::u16string> messages;
  root.window().messagePresenter = [&messages](std::u16string_view text, std::u16string_view,
                                               engine::MessageButtons) {
    messages.emplace_back(text);
    return engine::MessageAnswer::kOk;
  };
  bool ran = false;
  // RunRemoteCommand returns only after the dialog has closed, so the Escape has to be waiting in
  // the event queue before the command is given.
  QTimer::singleShot(0, &root.window(), [&] {
    auto* dialog = qobject_cast<CFolder*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    ran = true;
    QTest::keyClick(dialog, Qt::Key_Escape);
  });
  EXPECT_TRUE(root.dispatcher().RunRemoteCommand(u"*6"));
  EXPECT_TRUE(ran);
  // The save happens although no folder was chosen and the dialog was left with Escape.
  EXPECT_EQ(saves, 1);
  EXPECT_TRUE(messages.empty()) << "no placeholder any more";
}

}  // namespace
}  // namespace miravo::ui
