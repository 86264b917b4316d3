// The main window on a real engine whose sound device is turned by hand.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QBuffer>
#include <QImage>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QSlider>
#include <QTableView>
#include <QFileDialog>
#include <QMenu>
#include <QMimeData>
#include <QUrl>
#include <QDropEvent>
#include <QTest>
#include <QTimer>

#include <fstream>

#include "app/multi_game_player.h"
#include "app/player_root.h"
#include "engine/fade.h"
#include "platform/manual_sound_device.h"
#include "platform/utf.h"
#include "playlist/playlist_file.h"
#include "resources/dialog_template.h"
#include "resources/texts.h"
#include "ui/playlist_window.h"
#include "tests/support/ogg_fixtures.h"
#include "tests/support/temp_dir.h"
#include "tools/testdata/id3_writer.h"
#include "tools/testdata/mp3_writer.h"
#include "tools/testdata/tone.h"
#include "ui/jacket_window.h"
#include "ui/master_volume_slider.h"
#include "ui/render_dialog.h"
#include "ui/velune_dlg.h"

namespace miravo::ui {
namespace {

using resources::ControlKind;

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The pixel rows of the first information line (y = 48 ... 63).
QImage InformationLineOf(const QImage& status) { return status.copy(0, 48, status.width(), 16); }

// The same rows as the status display draws them for `in`.
QImage InformationLineDrawnFor(const StatusInputs& in) {
  StatusDisplay display;
  display.Clear();
  display.DrawLines(in, ComputeTimes(in));
  return InformationLineOf(
      display.backBuffer().copy(0, 0, StatusDisplay::kVisibleWidth, StatusDisplay::kVisibleHeight));
}

class MainWindowTest : public ::testing::Test {
 protected:
  MainWindowTest() {
    settings.spectrumOn = 0;  // the status lines alone
    auto manual = std::make_unique<platform::ManualSoundDevice>();
    device = manual.get();
    root = std::make_unique<app::PlayerRoot>(std::move(manual), u"", settings);
    dialog = &root->window();
    // The machine's own sound server stays out of the window's checks.
    root->masterVolume().UseBackends({});
    dialog->messagePresenter = [this](std::u16string_view text, std::u16string_view, engine::MessageButtons) {
      messages.emplace_back(text);
      return engine::MessageAnswer::kOk;
    };
  }
  ~MainWindowTest() override { root.reset(); }

  QPushButton* Button(int id) { return qobject_cast<QPushButton*>(dialog->control(id)); }

  void Play(const std::string& path) {
    root->dispatcher().DispatchPlayRequest(std::u16string(path.begin(), path.end()));
  }

  settings::SettingsRecord settings = settings::DefaultSettings();
  platform::ManualSoundDevice* device = nullptr;
  std::unique_ptr<app::PlayerRoot> root;
  CVeluneDlg* dialog = nullptr;
  std::vector<std::u16string> messages;
  test::TempDir fixtures;
};

TEST_F(MainWindowTest, EveryControlOfTheTemplateExistsWhereItBelongs) {
  const auto& t = resources::MainDialogTemplate();
  EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Miravo Ver 0.6i"));
  for (const auto& c : t.controls) {
    if (c.id == -1) continue;
    QWidget* w = dialog->control(c.id);
    ASSERT_NE(w, nullptr) << c.id;
    EXPECT_EQ(w->objectName(), QString::number(c.id));
    EXPECT_EQ(w->geometry(), dialog->units().ToPixels(resources::PlacedRect(t, c))) << c.id;
    const QString caption = QString::fromStdU16String(std::u16string(c.caption));
    switch (c.kind) {
      case ControlKind::kPush:
      case ControlKind::kDefaultPush:
      case ControlKind::kToggle: {
        auto* b = qobject_cast<QPushButton*>(w);
        ASSERT_NE(b, nullptr) << c.id;
        EXPECT_EQ(b->isCheckable(), c.kind == ControlKind::kToggle) << c.id;
        if (c.id != 1017 && c.id != 1009) {  // these two change their captions at start
          EXPECT_EQ(b->text(), caption) << c.id;
        }
        break;
      }
      case ControlKind::kCheck: ASSERT_NE(qobject_cast<QCheckBox*>(w), nullptr) << c.id; break;
      case ControlKind::kEdit: ASSERT_NE(qobject_cast<QLineEdit*>(w), nullptr) << c.id; break;
      case ControlKind::kSlider: ASSERT_NE(qobject_cast<QSlider*>(w), nullptr) << c.id; break;
      case ControlKind::kStatic: ASSERT_NE(qobject_cast<QLabel*>(w), nullptr) << c.id; break;
      case ControlKind::kList: ADD_FAILURE() << c.id << ": the main window has no list box"; break;
      case ControlKind::kTable:
      case ControlKind::kIconButton:
      case ControlKind::kMultiLine:
        ADD_FAILURE() << c.id << ": the main window has no control of this kind";
        break;
      case ControlKind::kGroup: ASSERT_NE(qobject_cast<QGroupBox*>(w), nullptr) << c.id; break;
    }
  }
  EXPECT_FALSE(dialog->control(1073)->isEnabled()) << "the jacket button starts disabled";
  EXPECT_TRUE(dialog->control(1018)->isHidden());
  EXPECT_TRUE(qobject_cast<QCheckBox*>(dialog->control(1004))->isChecked()) << "checked at start, hidden";
  EXPECT_EQ(dialog->control(1032)->toolTip(), QStringLiteral("Zweii II"));
  EXPECT_EQ(qobject_cast<QLineEdit*>(dialog->control(1016))->text(), QStringLiteral("2"));
}

TEST(MainWindowGames, MissingGamesHaveTheirControlsDisabled) {
  test::TempDir prefix;  // a Wine prefix without any game
  setenv("WINEPREFIX", prefix.path().c_str(), 1);
  settings::SettingsRecord settings = settings::DefaultSettings();
  app::PlayerRoot root(std::make_unique<platform::ManualSoundDevice>(), u"", settings);
  CVeluneDlg& dialog = root.window();
  for (const MultiGameBox& box : MultiGameBoxes()) ASSERT_TRUE(dialog.control(box.id)->isEnabled());
  QTest::qWait(80);  // the detection runs 20 ms after the window opens
  for (int id : {1014, 1013, 1006, 1066, 1064}) EXPECT_FALSE(dialog.control(id)->isEnabled()) << id;
  for (const MultiGameBox& box : MultiGameBoxes()) EXPECT_FALSE(dialog.control(box.id)->isEnabled()) << box.id;
  EXPECT_TRUE(dialog.control(1001)->isEnabled()) << "the transport stays";
  unsetenv("WINEPREFIX");
}

TEST_F(MainWindowTest, PanelTogglesBetweenItsTwoSizes) {
  ASSERT_TRUE(dialog->panelOpen()) << "the window opens with the panel shown";
  const QRect corner = dialog->control(1018)->geometry();
  const QSize open(corner.right() + 6, corner.bottom() + 4);
  EXPECT_EQ(dialog->size(), open);
  Button(1017)->click();
  EXPECT_FALSE(dialog->panelOpen());
  const QRect toggle = dialog->control(1017)->geometry();
  EXPECT_EQ(dialog->size(), QSize(toggle.right() + 6, toggle.bottom() + 4));
  EXPECT_EQ(Button(1017)->text(), QStringLiteral("▼"));
  Button(1017)->click();
  EXPECT_EQ(dialog->size(), open);
  EXPECT_EQ(Button(1017)->text(), QStringLiteral("▲"));
}

TEST_F(MainWindowTest, TransportButtonsDriveTheEngine) {
  const auto f =
      test::MakeOggFixture("window.ogg", 88200, 2, 44100, {"TITLE=窓", "LOOPSTART=0", "LOOPLENGTH=88200"});
  Play(f.path);
  auto& engine = dialog->engine();
  ASSERT_EQ(engine.state.playing, 1);
  EXPECT_TRUE(Button(1010)->isEnabled());

  Button(1009)->click();
  EXPECT_TRUE(engine.paused());
  EXPECT_EQ(Button(1009)->text(), QStringLiteral("再開"));
  Button(1009)->click();
  EXPECT_FALSE(engine.paused());
  EXPECT_EQ(Button(1009)->text(), QStringLiteral("一時停止"));

  Button(1002)->click();
  EXPECT_EQ(engine.state.gainStep, engine::kFadeStep);

  Button(1001)->click();
  EXPECT_EQ(engine.state.playing, 0);
  EXPECT_FALSE(dialog->multiPlayRunning());
  EXPECT_EQ(device->ring(), nullptr);

  Button(1010)->click();
  EXPECT_EQ(engine.state.playing, 1) << "replay starts the same file again";
  EXPECT_EQ(engine.state.gainStep, 0.0f);
}

// The visible jacket windows.
std::vector<CMp3Image*> JacketWindows() {
  std::vector<CMp3Image*> found;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (auto* jacket = qobject_cast<CMp3Image*>(w); jacket && jacket->isVisible()) found.push_back(jacket);
  }
  return found;
}

TEST_F(MainWindowTest, ButtonJacketShowsTheCoverOfThePlayingMp3AndTheNextStartClosesIt) {
  QImage cover(120, 80, QImage::Format_RGB32);
  cover.fill(Qt::green);
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  cover.save(&buffer, "PNG");
  testdata::Bytes apic =
      testdata::EncodedContent(0, {testdata::ByteString("image/png"), {3}, testdata::ByteString("")});
  apic.insert(apic.end(), png.begin(), png.end());
  testdata::Bytes file = testdata::Id3v2Tag({3}, {{"APIC", apic}});
  testdata::Mp3Encoding e;
  const auto mp3 = testdata::EncodeMp3(testdata::Tone(330, 44100, 2, 44100, 0.6), e);
  file.insert(file.end(), mp3.bytes.begin(), mp3.bytes.end());
  const std::string path = (fixtures.path() / "cover.mp3").string();
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));

  Play(path);
  ASSERT_EQ(dialog->engine().state.playing, 1);
  ASSERT_TRUE(Button(1073)->isEnabled()) << "an APIC in the first 2,000 bytes";
  Button(1073)->click();
  ASSERT_EQ(JacketWindows().size(), 1u);
  EXPECT_EQ(JacketWindows()[0]->image().size(), QSize(120, 80));
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(dialog->engine().state.playing, 1) << "the track plays on";

  // The next start closes it, and its button is off for an Ogg file.
  const auto f = test::MakeOggFixture("after-cover.ogg", 88200, 2, 44100, {});
  Play(f.path);
  EXPECT_TRUE(JacketWindows().empty());
  EXPECT_FALSE(Button(1073)->isEnabled());
  // Pressed anyway (it cannot be, but a remote click could): nothing opens.
  Button(1073)->setEnabled(true);
  Button(1073)->click();
  EXPECT_TRUE(JacketWindows().empty());
  EXPECT_TRUE(messages.empty());
}

// Button 1025 starts multi-game play and is disabled while it runs; without
// any game's data the mode ends at its first tick and says why; the stop
// button ends it too. The order boxes are one choice.
TEST_F(MainWindowTest, MultiGamePlayStartsWithItsButtonAndEndsWhenNothingCanPlay) {
  auto* random = qobject_cast<QCheckBox*>(dialog->control(1019));
  auto* fixed = qobject_cast<QCheckBox*>(dialog->control(1020));
  random->click();
  EXPECT_TRUE(random->isChecked());
  EXPECT_FALSE(fixed->isChecked());
  fixed->click();
  fixed->click();  // a second click keeps it chosen
  EXPECT_TRUE(fixed->isChecked());
  EXPECT_FALSE(random->isChecked());
  EXPECT_EQ(settings.multiPlaySequential, 1);

  for (const MultiGameBox& box : MultiGameBoxes()) {
    dialog->control(box.id)->setEnabled(true);  // as if the game were installed
    qobject_cast<QCheckBox*>(dialog->control(box.id))->setChecked(box.id == 1021);
  }
  qputenv("WINEPREFIX", QByteArray((fixtures.path() / "no-prefix").string().c_str()));
  Button(1025)->click();
  EXPECT_TRUE(dialog->multiPlayRunning());
  EXPECT_FALSE(Button(1025)->isEnabled());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->multiPlayRunning(); }, 2000));
  EXPECT_TRUE(Button(1025)->isEnabled());
  EXPECT_EQ(dialog->engine().state.PlayTitle, app::kNothingToPlayText);

  qobject_cast<QCheckBox*>(dialog->control(1021))->setChecked(false);
  Button(1025)->click();
  ASSERT_TRUE(dialog->multiPlayRunning());
  Button(1001)->click();
  EXPECT_FALSE(dialog->multiPlayRunning());
  EXPECT_TRUE(Button(1025)->isEnabled());
  qunsetenv("WINEPREFIX");
}

// The player's root on a fresh program folder and a manual sound device;
// every message is answered OK and kept.
class MainWindowPlaylist : public testing::Test {
 protected:
  void SetUp() override {
    root.window().messagePresenter = [this](std::u16string_view text, std::u16string_view,
                                            engine::MessageButtons) {
      messages.emplace_back(text);
      return engine::MessageAnswer::kOk;
    };
  }
  // Opens the playlist and waits until it counts as shown.
  void OpenShownPlaylist() {
    root.OpenPlaylist();
    ASSERT_TRUE(QTest::qWaitFor([&] { return root.window().IsPlaylistShown(); }, 2000));
  }

  test::TempDir program;
  settings::SettingsRecord settings = settings::DefaultSettings();
  app::PlayerRoot root{std::make_unique<platform::ManualSoundDevice>(), u"", settings, {}, program.path()};
  std::vector<std::u16string> messages;
};

// Button 1068 opens the playlist window beside the main window: from then on
// every start is a row, its boxes are the ones the engine reads, drops on
// the main window go to it, and closing it writes the list that the next
// opening reads back.
TEST_F(MainWindowPlaylist, TheButtonOpensThePlaylistThatRecordsStartsAndKeepsItsRows) {
  CVeluneDlg& dialog = root.window();
  auto* button = qobject_cast<QPushButton*>(dialog.control(1068));
  button->click();
  ASSERT_NE(root.playlistWindow(), nullptr);
  EXPECT_FALSE(dialog.IsPlaylistShown()) << "shown only from 500 ms on";
  ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.IsPlaylistShown(); }, 2000));

  const auto a = test::MakeOggFixture("pl-a.ogg", 44100, 2, 44100, {"TITLE=一曲目", "X=1"});
  const auto b = test::MakeOggFixture("pl-b.ogg", 44100, 2, 44100, {});
  const auto c = test::MakeOggFixture("pl-c.ogg", 44100, 2, 44100, {});
  root.dispatcher().DispatchPlayRequest(std::u16string(a.path.begin(), a.path.end()));
  ASSERT_EQ(root.playlist().list().entryCount(), 1);
  EXPECT_EQ(root.playlist().list().Entries()[0].name, u"一曲目");

  root.playlistWindow()->SetChecked(1011, true);
  EXPECT_TRUE(dialog.IsChecked(engine::control::kContinuous));
  EXPECT_FALSE(dialog.IsChecked(engine::control::kLoopWholeFile));

  // Two files dropped on the main window: no message, two rows; what plays
  // goes on with continuous play on.
  dialog.DropFiles({QString::fromStdString(b.path), QString::fromStdString(c.path)});
  ASSERT_TRUE(QTest::qWaitFor([&] { return root.playlist().list().entryCount() == 3; }, 3000));
  EXPECT_EQ(dialog.engine().state.PlayTarget, std::u16string(a.path.begin(), a.path.end()));

  button->click();  // closes and writes the list
  EXPECT_EQ(root.playlistWindow(), nullptr);
  EXPECT_FALSE(dialog.IsPlaylistShown());
  EXPECT_FALSE(dialog.IsChecked(engine::control::kContinuous));
  EXPECT_EQ(playlist::LoadPlaylistFile(program.path() / "playlistu.dat").entries.size(), 3u);
  button->click();
  ASSERT_NE(root.playlistWindow(), nullptr);
  EXPECT_EQ(root.playlist().list().entryCount(), 3);
  EXPECT_TRUE(root.playlistWindow()->IsChecked(1011));
  ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.IsPlaylistShown(); }, 2000));

  // Enter with the focus on the main window (here on one of its buttons)
  // plays the playlist's selected row.
  root.playlistWindow()->SelectRows({2});
  QTest::keyClick(button, Qt::Key_Return);
  EXPECT_NE(root.playlistWindow(), nullptr) << "Enter must not press the focused button";
  EXPECT_EQ(dialog.engine().state.PlayTarget, std::u16string(c.path.begin(), c.path.end()));
  EXPECT_EQ(root.playlist().list().currentIndex(), 2);
  dialog.done(QDialog::Accepted);
  EXPECT_EQ(settings.playlistOpen, 1);
}

// Box 1019 reaches the record as it changes: at exit the record is written
// when the main window has closed, before the playlist window is taken down.
TEST_F(MainWindowPlaylist, SavePositionBoxIsInTheRecordWhenTheMainWindowCloses) {
  root.OpenPlaylist();
  auto* box = qobject_cast<QAbstractButton*>(root.playlistWindow()->control(1019));
  ASSERT_NE(box, nullptr);
  ASSERT_FALSE(box->isChecked());
  box->click();
  root.window().done(QDialog::Accepted);
  EXPECT_EQ(settings.savePlayPosition, 1);
  box->click();
  EXPECT_EQ(settings.savePlayPosition, 0);
}

// The row a start makes current is scrolled into view; the next row of
// continuous play is also selected alone.
TEST_F(MainWindowPlaylist, TheCurrentRowIsShownAndContinuousPlaySelectsItsNextRowAlone) {
  OpenShownPlaylist();
  for (int i = 0; i < 100; ++i) {
    playlist::PlaylistEntry row;
    row.name = u"row " + platform::Utf8ToUtf16(std::to_string(i));
    row.path = u"/music/" + row.name + u".ogg";
    row.kind = engine::kind::kOggFile;
    root.playlist().list().AddEntry(row, true, true);
  }
  CPlayList& window = *root.playlistWindow();
  window.Refresh();
  window.SelectRows({3, 4});
  QTableView& table = *window.table();
  const auto visible = [&](int row) {
    return table.viewport()->rect().intersects(table.visualRect(window.model()->index(row, 0)));
  };
  ASSERT_FALSE(visible(80));

  ASSERT_TRUE(root.playlist().SelectRow(79));
  ASSERT_TRUE(root.engine().seams.playlistNextRow());
  EXPECT_EQ(root.playlist().list().currentIndex(), 80);
  EXPECT_EQ(window.SelectedRows(), (std::vector<int32_t>{80}));
  EXPECT_TRUE(visible(80));

  // A start from elsewhere: its new last row becomes current and is shown.
  ASSERT_FALSE(visible(100));
  const auto a = test::MakeOggFixture("pl-shown.ogg", 44100, 2, 44100, {});
  root.dispatcher().DispatchPlayRequest(platform::Utf8ToUtf16(a.path));
  ASSERT_EQ(root.playlist().list().currentIndex(), 100);
  EXPECT_TRUE(visible(100));
  EXPECT_EQ(window.SelectedRows(), (std::vector<int32_t>{80})) << "a start keeps the selection";
}

// While the playlist is shown a drop on the main window goes to it, and a
// name that is not UTF-8 (Shift-JIS from an old archive) keeps its bytes.
TEST_F(MainWindowPlaylist, ADropOnTheMainWindowKeepsTheBytesOfNames) {
  OpenShownPlaylist();
  const std::string name = program.path().string() + "/\x83\x65\x83\x58\x83\x67.wav";  // "テスト" in Shift-JIS
  std::ofstream(name) << "RIFF";
  QMimeData mime;
  mime.setUrls({QUrl::fromEncoded("file://" + QByteArray(name.c_str()).toPercentEncoding("/"))});
  QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&root.window(), &enter);
  QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&root.window(), &drop);
  ASSERT_TRUE(QTest::qWaitFor([&] { return root.playlist().list().entryCount() == 1; }, 3000));
  EXPECT_EQ(root.playlist().list().Entries()[0].path, platform::Utf8ToUtf16KeepingBytes(name));
}

// A large drop shows its progress in the title; Escape then cancels the walk
// instead of closing the window, and the cancelled drop starts nothing.
TEST_F(MainWindowPlaylist, ADropShowsItsProgressAndEscapeCancelsItWithoutClosing) {
  OpenShownPlaylist();
  ui::CPlayList& window = *root.playlistWindow();
  const QString title = window.windowTitle();
  const std::filesystem::path tree = program.path() / "tree";
  std::filesystem::create_directories(tree);
  const auto first = test::MakeOggFixture("pl-drop-first.ogg", 44100, 2, 44100, {});
  std::filesystem::copy_file(first.path, tree / "000.ogg");
  for (int i = 1; i < 300; ++i) std::ofstream(tree / ("f" + std::to_string(i) + ".wav")) << "RIFF";

  QMimeData mime;
  mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(tree.string()))});
  // Qt delivers a drop to the widget that accepted the drag's entry.
  QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(window.table()->viewport(), &enter);
  QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(window.table()->viewport(), &drop);
  // The walk's rows reach the window only through its event loop: the drop
  // still runs here, whatever the walk's thread has done.
  EXPECT_TRUE(window.windowTitle().startsWith(title + " — 追加中")) << window.windowTitle().toStdString();
  QTest::keyClick(&window, Qt::Key_Escape);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !root.playlist().dropping() && window.windowTitle() == title; }, 5000))
      << window.windowTitle().toStdString();
  EXPECT_EQ(root.playlistWindow(), &window);
  EXPECT_TRUE(window.isVisible());
  EXPECT_LE(root.playlist().list().entryCount(), 300);
  EXPECT_EQ(root.engine().state.playing, 0);

  // A drop left to finish starts its first file, so the check above can fail.
  mime.setUrls({QUrl::fromLocalFile(QString::fromStdString((tree / "000.ogg").string()))});
  QApplication::sendEvent(window.table()->viewport(), &enter);
  QDropEvent again(QPointF(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(window.table()->viewport(), &again);
  EXPECT_TRUE(QTest::qWaitFor([&] { return root.engine().state.playing != 0; }, 3000));
  EXPECT_EQ(window.windowTitle(), title);
}

// The context menu exports the list as ".m3u8" through a file dialog that
// does not block; a target that cannot be written says so.
TEST_F(MainWindowPlaylist, TheContextMenuExportsTheListAsM3u8) {
  root.OpenPlaylist();
  ui::CPlayList& window = *root.playlistWindow();
  const auto a = test::MakeOggFixture("pl-export.ogg", 44100, 2, 44100, {});
  playlist::PlaylistEntry row;
  row.name = u"一曲目";
  row.path = std::u16string(a.path.begin(), a.path.end());
  row.kind = engine::kind::kOggFile;
  row.seconds = 61;
  root.playlist().list().AddEntry(row, true, true);
  window.Refresh();

  // Chooses the menu entry and answers the file dialog with `target`.
  auto exportTo = [&](const std::filesystem::path& target) {
    emit window.table()->customContextMenuRequested(QPoint(5, 5));
    QMenu* menu = window.findChild<QMenu*>();
    ASSERT_NE(menu, nullptr);
    QAction* entry = nullptr;
    for (QAction* action : menu->actions())
      if (action->text().startsWith("M3U8")) entry = action;
    ASSERT_NE(entry, nullptr);
    entry->trigger();
    menu->close();
    QFileDialog* dialog = nullptr;
    auto shownDialog = [&] {
      for (QFileDialog* d : window.findChildren<QFileDialog*>())
        if (d->isVisible()) dialog = d;
      return dialog != nullptr;
    };
    ASSERT_TRUE(QTest::qWaitFor(shownDialog, 2000));
    dialog->selectFile(QString::fromStdString(target.string()));
    static_cast<QDialog*>(dialog)->accept();  // public in QDialog, Qt's own check still runs
  };
  const std::filesystem::path target = program.path() / "out.m3u8";
  exportTo(target);
  std::ifstream in(target);
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(text.find("#EXTINF:61,"), std::string::npos) << text;
  EXPECT_NE(text.find(a.path), std::string::npos) << text;
  EXPECT_TRUE(messages.empty());

  exportTo(program.path() / "missing-folder" / "out.m3u8");
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find(u"書き出せません"), std::u16string::npos);
}

// "*4" (or the button) may close the playlist while its rename dialog is
// open: the dialog goes with the window, and the list is written whole.
TEST_F(MainWindowPlaylist, ClosingThePlaylistWhileItsDialogIsOpenTakesTheDialogAlong) {
  root.OpenPlaylist();
  const auto a = test::MakeOggFixture("pl-close.ogg", 44100, 2, 44100, {});
  playlist::PlaylistEntry row;
  row.name = u"row";
  row.path = std::u16string(a.path.begin(), a.path.end());
  row.kind = engine::kind::kOggFile;
  root.playlist().list().AddEntry(row, true, true);
  root.playlistWindow()->Refresh();
  root.playlistWindow()->SelectRows({0});
  bool closed = false;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (closed || QApplication::activeModalWidget() == nullptr) return;
    closed = true;
    root.dispatcher().DispatchPlayRequest(u"*4");  // closes the playlist
  });
  poll.start(10);
  root.playlistWindow()->RenameSelected();
  ASSERT_TRUE(QTest::qWaitFor([&] { return closed; }, 3000));
  QTest::qWait(50);
  EXPECT_EQ(root.playlistWindow(), nullptr);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_EQ(playlist::LoadPlaylistFile(program.path() / "playlistu.dat").entries.size(), 1u);
}

TEST_F(MainWindowTest, DropTakesExactlyOneReadableFile) {
  const auto f = test::MakeOggFixture("dropped.ogg", 44100, 2, 44100, {"A=1", "B=2"});
  dialog->DropFiles({QString::fromStdString(f.path), QString::fromStdString(f.path)});
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], CVeluneDlg::kDropOneFileText);
  EXPECT_EQ(dialog->engine().state.playing, 0);

  dialog->engine().state.PlayTarget = u"before";
  dialog->DropFiles({QStringLiteral("/nonexistent/miravo.ogg")});
  EXPECT_EQ(messages.size(), 2u);
  EXPECT_EQ(dialog->engine().state.PlayTarget, u"before") << "an unreadable drop changes nothing";

  dialog->DropFiles({QString::fromStdString(f.path)});
  EXPECT_EQ(messages.size(), 2u);
  EXPECT_EQ(dialog->engine().state.playing, 1);
  EXPECT_EQ(dialog->engine().state.CurrentKind, engine::kind::kOggFile);
}

TEST_F(MainWindowTest, StatusTickShowsTheTrackAndMovesTheVolumeLabels) {
  const auto f =
      test::MakeOggFixture("status.ogg", 88200, 2, 44100, {"TITLE=銀の意志", "LOOPSTART=100", "LOOPLENGTH=1000"});
  Play(f.path);
  QTest::qWait(100);  // a few status ticks
  const QImage status = dialog->StatusImage();
  int lit = 0;
  for (int y = 0; y < status.height(); ++y) {
    for (int x = 0; x < 300; ++x) lit += status.pixel(x, y) != qRgb(0, 0, 0);
  }
  EXPECT_GT(lit, 500) << "the six lines are drawn";
  EXPECT_FALSE(dialog->control(1033)->isHidden()) << "the first tick shows the stream volume slider";
  EXPECT_EQ(qobject_cast<QLabel*>(dialog->control(1034))->text(), QStringLiteral("100"));
  EXPECT_EQ(qobject_cast<QLabel*>(dialog->control(1008))->text(), QStringLiteral("100.0%"));
  qobject_cast<QSlider*>(dialog->control(1033))->setValue(-100);
  QTest::qWait(60);
  EXPECT_EQ(qobject_cast<QLabel*>(dialog->control(1034))->text(), QStringLiteral(" 79"));
  EXPECT_EQ(device->ring()->Volume(), -707);
  // The slider's 0 is full volume, as its top position 1 is.
  for (int position : {0, 1}) {
    qobject_cast<QSlider*>(dialog->control(1033))->setValue(position);
    QTest::qWait(60);
    EXPECT_EQ(qobject_cast<QLabel*>(dialog->control(1034))->text(), QStringLiteral("100")) << position;
    EXPECT_EQ(device->ring()->Volume(), 0) << position;
    EXPECT_EQ(dialog->engine().state.dsoundVolumePos, 1) << position;
  }
}

// MP3 files made by LAME through the real window: the first information line
// shows the file's bit rate, its VBR mark and its sample rate.
TEST_F(MainWindowTest, MpegInformationLineShowsTheFilesBitRateAndRate) {
  struct Case {
    int rate, channels;
    bool vbr;
    int kbps;  // the constant bit rate
  };
  for (const Case& c : {Case{44100, 2, false, 128}, Case{22050, 1, false, 32}, Case{44100, 2, true, 0}}) {
    testdata::Mp3Encoding e;
    e.rate = c.rate;
    e.channels = c.channels;
    e.vbr = c.vbr;
    e.bitrateKbps = c.kbps;
    const auto mp3 = testdata::EncodeMp3(testdata::Tone(440, c.rate * 2, c.channels, c.rate, 0.5), e);
    ASSERT_FALSE(mp3.bytes.empty());
    const std::string path = fixtures.File("info" + std::to_string(c.rate) + (c.vbr ? "v" : "c") + ".mp3");
    WriteBytes(path, mp3.bytes);
    Play(path);
    ASSERT_EQ(dialog->engine().state.CurrentKind, engine::kind::kMpegFile);
    QTest::qWait(60);
    // The average of a VBR file: its bytes over its frames' time, to a kbit/s.
    std::vector<int> rates{c.kbps};
    if (c.vbr) {
      const double seconds = double(mp3.frames - 1) * 1152 / c.rate;
      const int average = static_cast<int>(mp3.bytes.size() * 8 / seconds / 1000);
      rates = {average - 1, average, average + 1};
    }
    bool matched = false;
    for (int kbps : rates) {
      StatusInputs in;
      in.kind = engine::kind::kMpegFile;
      in.mp3BitRate = kbps;
      in.mp3Vbr = c.vbr;
      in.mp3SampleRate = c.rate;
      matched = matched || InformationLineOf(dialog->StatusImage()) == InformationLineDrawnFor(in);
    }
    EXPECT_TRUE(matched) << c.rate << (c.vbr ? " VBR" : " CBR");
    dialog->engine().StopPlayback();
  }
}

TEST_F(MainWindowTest, TheWindowShowsEachTicksStatusImage) {
  // What the window system gets is compared with the back buffer after each
  // of several ticks, where no other control covers the panel.
  const auto f = test::MakeOggFixture("shown.ogg", 441000, 2, 44100, {"TITLE=銀の意志"});
  dialog->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
  Play(f.path);
  const QRect panel = dialog->statusPanelWidget().geometry();
  QRegion covered;
  for (QWidget* child : dialog->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (child != &dialog->statusPanelWidget() && child->isVisible()) covered += child->geometry();
  }
  int compared = 0, differing = 0, changedBetweenTicks = 0;
  QImage previous;
  for (int tick = 0; tick < 6; ++tick) {
    QTest::qWait(40);
    device->ring()->Advance(4410 * 4);
    const QImage status = dialog->StatusImage();
    const QImage screen =
        dialog->screen()->grabWindow(dialog->winId()).toImage().convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < panel.height(); ++y) {
      for (int x = 0; x < panel.width(); ++x) {
        if (covered.contains(panel.topLeft() + QPoint(x, y))) continue;
        ++compared;
        differing += screen.pixel(panel.x() + x, panel.y() + y) != status.pixel(x, y);
      }
    }
    if (!previous.isNull() && previous != status) ++changedBetweenTicks;
    previous = status;
  }
  EXPECT_GT(compared, 6 * panel.width() * panel.height() / 2) << "most of the panel is uncovered";
  EXPECT_EQ(differing, 0);
  // At least one change between the compared images: the comparison saw the
  // panel follow the ticks, not one still picture. (How many depends on how
  // often the feeder ran meanwhile, which a loaded machine decides.)
  EXPECT_GT(changedBetweenTicks, 0) << "the status changed while it was compared";
}

TEST_F(MainWindowTest, ClosingCopiesTheWindowStateIntoTheSettings) {
  settings.playlistOpen = 1;  // there is no playlist window to reopen next time
  qobject_cast<QLineEdit*>(dialog->control(1016))->setText(QStringLiteral("7x"));
  qobject_cast<QCheckBox*>(dialog->control(1022))->setChecked(true);
  qobject_cast<QCheckBox*>(dialog->control(1020))->click();
  Button(1012)->click();
  dialog->move(123, 45);
  Button(1)->click();
  EXPECT_EQ(settings.loopsBeforeNext, 7);
  EXPECT_EQ(settings.multiYSF, 1);
  EXPECT_EQ(settings.multiYS6, 0);
  EXPECT_EQ(settings.multiPlaySequential, 1);
  EXPECT_TRUE(qobject_cast<QCheckBox*>(dialog->control(1020))->isChecked());
  EXPECT_FALSE(qobject_cast<QCheckBox*>(dialog->control(1019))->isChecked());
  EXPECT_EQ(settings.spectrumStereo, 1);
  EXPECT_EQ(settings.mainWindowLeft, 123);
  EXPECT_EQ(settings.mainWindowTop, 45);
  EXPECT_EQ(settings.playlistOpen, 0);
}

TEST_F(MainWindowTest, ArrowKeysActOnlyWhileTheWindowIsActive) {
  dialog->show();
  dialog->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
  QTest::qWait(60);  // the first tick puts the stream slider at its setting
  auto* volume = qobject_cast<QSlider*>(dialog->control(1033));
  volume->setValue(-50);
  QTest::keyClick(dialog, Qt::Key_Down);
  EXPECT_EQ(volume->value(), -55);
  QTest::keyClick(dialog, Qt::Key_Up);
  EXPECT_EQ(volume->value(), -50);

  QWidget other;
  other.show();
  other.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
  QTest::keyClick(&other, Qt::Key_Down);
  EXPECT_EQ(volume->value(), -50) << "another window has the keys";
}

TEST_F(MainWindowTest, SeekKeysWorkWhereverTheFocusIsInTheWindow) {
  const auto f = test::MakeOggFixture("keys.ogg", 22050 * 40, 2, 22050, {"TITLE=鍵"});
  dialog->show();
  dialog->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
  auto& state = dialog->engine().state;
  auto* edit = qobject_cast<QLineEdit*>(dialog->control(1016));
  for (int id : {1016, 1033, 1010}) {
    Play(f.path);
    ASSERT_EQ(state.playing, 1);
    QTest::qWait(40);
    dialog->control(id)->setFocus();
    ASSERT_TRUE(dialog->control(id)->hasFocus()) << id;
    edit->setCursorPosition(0);
    const int64_t before = state.position;
    ASSERT_LT(before, 5 * 22050) << id;
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
    EXPECT_GE(state.position - before, 9 * 22050) << id << ": ten seconds on";
    const int64_t ahead = state.position;
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left);
    EXPECT_LE(state.position, ahead - 9 * 22050) << id << ": ten seconds back";
    EXPECT_EQ(edit->cursorPosition(), 0) << id << ": the edit's caret stays";
    EXPECT_EQ(edit->text(), QStringLiteral("2"));
    dialog->engine().StopPlayback();
  }
}

// Button 1036 runs the rendering settings; a gain clicked there and then
// cancelled stays, and the settings are saved once the dialog has closed.
TEST(MainWindowRenderSettings, ButtonRunsTheDialogAndSavesAfterACancel) {
  settings::SettingsRecord settings = settings::DefaultSettings();
  settings.mp3Gain = 1;
  int saves = 0;
  app::PlayerRoot root(std::make_unique<platform::ManualSoundDevice>(), u"", settings, [&saves] { ++saves; });
  bool ran = false;
  QTimer::singleShot(0, &root.window(), [&] {
    auto* dialog = qobject_cast<CRender*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    ran = true;
    qobject_cast<QCheckBox*>(dialog->control(1018))->click();  // mp3 x3.0
    EXPECT_EQ(saves, 0) << "saved when the dialog closes, not before";
    qobject_cast<QPushButton*>(dialog->control(2))->click();
  });
  qobject_cast<QPushButton*>(root.window().control(1036))->click();
  ASSERT_TRUE(ran);
  EXPECT_EQ(settings.mp3Gain, 5);
  EXPECT_EQ(saves, 1);
}

}  // namespace
}  // namespace miravo::ui
