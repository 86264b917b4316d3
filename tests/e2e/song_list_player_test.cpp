// The player's own composition root with the real SDL output (its disk
// driver writes what reaches the device to a file), headless, on the demo
// game library: a game button opens the song list, a double click on a row
// (the list's own mouse events) starts the track, and what is heard is
// compared sample by sample with the track rendered through its manifest
// request, across its first loop jump. One game for every storage form.
// The list's "export all" opens the game's export window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/player_root.h"
#include "engine/playback_control.h"
#include "games/catalog.h"
#include "games/game_registry.h"
#include "games/track_resolution.h"
#include "platform/game_path.h"
#include "platform/sdl_sound_device.h"
#include "platform/utf.h"
#include "settings/settings_record.h"
#include "tests/render/wav_reading.h"
#include "tests/support/disk_device.h"
#include "tests/support/disk_device_suite.h"
#include "tests/support/item_view_input.h"
#include "tests/support/player_process.h"
#include "tests/support/temp_dir.h"
#include "tools/demo/demo_library.h"
#include "tools/render/render_job.h"
#include "ui/folder_dialog.h"
#include "ui/soundtrack_export_dialog.h"
#include "ui/velune_dlg.h"

namespace miravo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Set by main before SDL opens the device.
fs::path g_deviceFile;

uint64_t DeviceBytes() { return test::DeviceFile(g_deviceFile).Bytes(); }

void Pump() { QApplication::processEvents(QEventLoop::AllEvents, 20); }

// The song list that a button opened: the modal dialog's list box 1006.
QListWidget* OpenSongList() {
  QWidget* modal = QApplication::activeModalWidget();
  return modal ? modal->findChild<QListWidget*>(QStringLiteral("1006")) : nullptr;
}

// Presses `game`'s button; while its list is open `inList` acts on it (or on
// nullptr when no list opened). Returns whether a list opened.
bool PressGameButton(ui::CVeluneDlg& window, games::GameId game, const std::function<void(QListWidget*)>& inList) {
  const games::GameInfo* info = games::FindGame(game);
  auto* button = qobject_cast<QPushButton*>(window.control(info->buttonId));
  bool opened = false;
  bool looked = false;
  QTimer::singleShot(50, [&] {
    QListWidget* list = OpenSongList();
    opened = list != nullptr;
    inList(list);
    looked = true;
  });
  button->setEnabled(true);
  QTest::mouseClick(button, Qt::LeftButton);
  test::PumpUntil([&] { return looked && QApplication::activeModalWidget() == nullptr; }, 5s);
  return opened;
}

void DoubleClickRow(QListWidget* list, int row) {
  ASSERT_NE(list, nullptr);
  ASSERT_TRUE(test::DoubleClickRow(list, row));
}

// The row of `game`'s list whose request is `request`.
std::optional<int32_t> RowOf(games::GameId game, const std::u16string& request,
                             const settings::SettingsRecord& settings) {
  for (int32_t row = 0; row < games::RulesOf(game)->rowCount; ++row) {
    const auto read = games::ReadRow(game, row);
    if (read && games::BuildRequest(*read, settings, platform::ProcessEnvironment()).playTarget == request)
      return row;
  }
  return std::nullopt;
}

// The track as miravo-render makes it from the manifest's request: two loop
// jumps, no fade.
std::vector<int16_t> Rendered(const demo::DemoTrack& track, const fs::path& folder) {
  render::RenderOptions options;
  options.game = track.game;
  options.input = platform::Utf16ToUtf8(track.request);
  options.rowTitle = platform::Utf16ToUtf8(track.title);
  options.loops = 2;
  options.fade = false;
  options.quiet = true;
  options.output = (folder / "reference.wav").string();
  render::RenderContext context;
  context.env = platform::ProcessEnvironment();
  context.programFolder = folder;
  if (render::RunRenderJob(options, context) != render::kExitOk) return {};
  const auto wav = test::ReadWavFile(options.output);
  return wav ? wav->samples : std::vector<int16_t>{};
}

class SongListPlayerTest : public ::testing::Test {
 protected:
  // Waits until the device has played `frames` frames of `want` from frame
  // `from` on (after byte `since` of the device), and compares them.
  void ExpectHeardFrom(uint64_t since, const std::vector<int16_t>& want, size_t from, size_t frames) {
    const test::DeviceFile device(g_deviceFile);
    test::DeviceTap tap(device, since);
    ASSERT_TRUE(test::HeardExactly(tap, want, from, frames, Pump, 30s));
  }

  void SetUp() override {
    setenv("WINEPREFIX", prefix.string().c_str(), 1);
    fs::create_directories(programFolder);
  }
  void TearDown() override { unsetenv("WINEPREFIX"); }

  void Start() {
    video::GraphChoices media;
    media.audio = video::AudioOutput::kNone;  // a movie's own sound stays off the desktop
    root.emplace(std::make_unique<platform::SdlSoundDevice>(), u"", settings, std::function<void()>{},
                 programFolder, engine::FeederTiming{}, media);
    root->window().messagePresenter = [this](std::u16string_view text, std::u16string_view,
                                             engine::MessageButtons) {
      messages.emplace_back(text);
      return engine::MessageAnswer::kOk;
    };
    test::PumpUntil([] { return false; }, 200ms);  // the window's first ticks
  }

  engine::PlaybackEngine& engine() { return root->engine(); }

  test::TempDir temp;
  fs::path prefix = temp.path() / "prefix";
  fs::path programFolder = temp.path() / "program";
  settings::SettingsRecord settings = settings::DefaultSettings();
  std::optional<app::PlayerRoot> root;
  std::vector<std::u16string> messages;
};

TEST_F(SongListPlayerTest, AChosenRowLoopsSampleExactlyAtTheDeviceForEveryStorageForm) {
  // One game per way of storing music: Ogg files, ".dec", ".de2", WAV with
  // ".pos", the loop list, loop trailers, whole WAV files, WAV-or-MP3, MP3
  // files, "wav.dat", "bgm.arc" and "music.pak".
  const games::GameId forms[] = {5, 10, 15, 11, 13, 20, 17, -14, -11, 14, 16, -13};
  for (const games::GameId game : forms) demo::WriteDemoGame(prefix, game);
  Start();

  for (const games::GameId game : forms) {
    SCOPED_TRACE("game " + std::to_string(game));
    const std::vector<demo::DemoTrack> tracks = demo::DemoTracks(game);
    const demo::DemoTrack* looped = nullptr;
    for (const auto& t : tracks) {
      if (t.loopLength > 0 && RowOf(game, t.request, settings)) {
        looped = &t;
        break;
      }
    }
    ASSERT_NE(looped, nullptr) << "no looping track with a row";
    const int32_t row = *RowOf(game, looped->request, settings);
    const std::vector<int16_t> want = Rendered(*looped, temp.path());

    const uint64_t before = DeviceBytes();
    const uint64_t serial = engine().playSerial();
    ASSERT_TRUE(PressGameButton(root->window(), game, [&](QListWidget* list) { DoubleClickRow(list, row); }));
    ASSERT_GT(engine().playSerial(), serial) << platform::Utf16ToUtf8(engine().state.PlayTitle);
    EXPECT_EQ(engine().state.lastRow, row);
    EXPECT_EQ(engine().state.RequestedKind, game);

    // The opening, then (after a seek to two seconds before the loop end, so
    // that long loops need not be heard whole) the loop end and what follows
    // the jump, each found in what was heard and compared sample by sample.
    const size_t loopEnd = static_cast<size_t>(looped->loopStart) + static_cast<size_t>(looped->loopLength);
    const size_t second = static_cast<size_t>(looped->rate);
    ExpectHeardFrom(before, want, 0, second / 2);
    if (HasFailure()) return;
    ASSERT_TRUE(test::PumpUntil([&] { return engine().state.loaderDone.load() == 1; }, 20s));
    const uint64_t beforeSeek = DeviceBytes();
    engine().SeekTo(static_cast<int64_t>(loopEnd - 2 * second));
    ExpectHeardFrom(beforeSeek, want, loopEnd - second, second + second / 2);
    if (HasFailure()) return;
  }
}

// "WAVファイルへ保存する" on: a demo game track through two loop jumps (each
// after a seek to just before the loop's end) and stopped is saved in the
// game's music folder, as the device heard it after its leading silence.
TEST_F(SongListPlayerTest, ASavedGameTrackIsWhatTheDeviceHeard) {
  const games::GameId game = 5;  // Ogg files with loop tags
  demo::WriteDemoGame(prefix, game);
  Start();
  qobject_cast<QCheckBox*>(root->window().control(engine::control::kSaveToWav))->setChecked(true);
  const demo::DemoTrack* looped = nullptr;
  const std::vector<demo::DemoTrack> tracks = demo::DemoTracks(game);
  for (const auto& t : tracks) {
    if (t.loopLength > 0 && RowOf(game, t.request, settings)) {
      looped = &t;
      break;
    }
  }
  ASSERT_NE(looped, nullptr);
  const test::DeviceFile device(g_deviceFile);
  test::DeviceRecording recording(device, DeviceBytes());
  ASSERT_TRUE(PressGameButton(root->window(), game, [&](QListWidget* list) {
    DoubleClickRow(list, *RowOf(game, looped->request, settings));
  }));
  ASSERT_EQ(engine().state.playing, 1);
  const fs::path wav = engine().TargetPath() + ".wav";
  const auto second = static_cast<size_t>(looped->rate);
  test::PumpUntil([&] { return recording.Look(), false; }, 800ms);
  // Two loops: each time a second before the loop's end, then through the
  // jump back to its start (long loops need not be heard whole).
  for (int loop = 0; loop < 2; ++loop) {
    engine().SeekTo(static_cast<int64_t>(looped->loopStart) + looped->loopLength - static_cast<int64_t>(second));
    test::PumpUntil([&] { return recording.Look(), false; }, 2500ms);
  }
  qobject_cast<QPushButton*>(root->window().control(1001))->click();  // 停止
  test::PumpUntil([&] { return recording.Look(), false; }, 300ms);

  const auto saved = test::ReadWavFile(wav.string());
  ASSERT_TRUE(saved) << wav;
  const std::vector<int16_t>& heard = recording.heard();
  size_t first = 0;
  while (first < saved->samples.size() && saved->samples[first] == 0) ++first;
  ASSERT_GT(saved->samples.size(), first + 4096);
  const std::vector<int16_t> marker(saved->samples.begin() + static_cast<ptrdiff_t>(first),
                                    saved->samples.begin() + static_cast<ptrdiff_t>(first + 1024));
  const size_t at = test::FindSamples(heard, marker);
  ASSERT_NE(at, std::string::npos) << "the file's sound was not heard";
  // Sample for sample, except that the device may play a moment of
  // silence while the ring starts again at each of the two seeks.
  size_t h = at - first, i = 0, gaps = 0;
  while (i < saved->samples.size() && h < heard.size()) {
    if (heard[h] == saved->samples[i]) {
      ++h, ++i;
      continue;
    }
    ASSERT_EQ(heard[h], 0) << "sample " << i << " differs";
    size_t silence = 0;
    while (h < heard.size() && heard[h] == 0 && silence < 16384) ++h, ++silence;
    ASSERT_LT(silence, 16384u) << "a gap of silence longer than a restart";
    ASSERT_LE(++gaps, 2u) << "silence elsewhere than at the seeks, sample " << i;
  }
  EXPECT_GT(i, saved->samples.size() * 9 / 10) << "the device heard (nearly) all of the file";
}

TEST_F(SongListPlayerTest, AMissingFolderOpensNoListAndCancellingKeepsTheTrack) {
  demo::WriteDemoGame(prefix, 5);
  const games::GameInfo* sc = games::FindGame(1);
  const std::u16string missing = u"C:\\FALCOM\\NOT_INSTALLED";
  char16_t(&field)[settings::kSettingsStringUnits] = settings.*(sc->folderField);
  std::copy(missing.begin(), missing.end(), field);
  field[missing.size()] = 0;
  Start();

  EXPECT_FALSE(PressGameButton(root->window(), 1, [](QListWidget* list) {
    if (list) list->window()->close();
  }));
  EXPECT_EQ(engine().state.PlayTitle, engine::kMissingFileOrFolder);

  ASSERT_TRUE(PressGameButton(root->window(), 5, [](QListWidget* list) { DoubleClickRow(list, 1); }));
  ASSERT_EQ(engine().state.playing, 1);
  const uint64_t serial = engine().playSerial();
  const std::u16string title = engine().state.PlayTitle;
  // Escape in the list, then the button: neither chooses anything.
  ASSERT_TRUE(
      PressGameButton(root->window(), 5, [](QListWidget* list) { QTest::keyClick(list, Qt::Key_Escape); }));
  ASSERT_TRUE(PressGameButton(root->window(), 5, [](QListWidget* list) {
    auto* button = list->window()->findChild<QPushButton*>(QStringLiteral("1"));
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
  }));
  EXPECT_EQ(engine().state.playing, 1);
  EXPECT_EQ(engine().playSerial(), serial);
  EXPECT_EQ(engine().state.PlayTitle, title);
  const uint64_t before = DeviceBytes();
  ASSERT_TRUE(test::PumpUntil([&] { return DeviceBytes() > before + 44100; }, 10s));
  const std::vector<int16_t> after = test::DeviceFile(g_deviceFile).SamplesSince(before);
  EXPECT_TRUE(std::any_of(after.begin(), after.end(), [](int16_t s) { return s != 0; }))
      << "the track went silent";
}

TEST_F(SongListPlayerTest, ATitleFileRenamesTheRowAndABrokenOneChangesNothing) {
  demo::WriteDemoGame(prefix, 5);
  fs::create_directories(programFolder / "titles");
  {
    std::ofstream file(programFolder / "titles" / "YSO.txt", std::ios::binary);
    file << "# Ys Origin\n002\t白い塔の序曲\n";
  }
  Start();
  QString shown;
  ASSERT_TRUE(PressGameButton(root->window(), 5, [&](QListWidget* list) {
    shown = list->item(1)->text();
    DoubleClickRow(list, 1);
  }));
  EXPECT_TRUE(shown.contains(QStringLiteral("白い塔の序曲"))) << shown.toStdString();
  EXPECT_EQ(engine().state.PlayTitle, u"白い塔の序曲");

  // NUL bytes and a line that names nothing: the other rows keep their titles.
  {
    std::ofstream file(programFolder / "titles" / "YSO.txt", std::ios::binary);
    file << std::string("002\tA\0B\n", 8) << "999\tnothing\n";
  }
  ASSERT_TRUE(PressGameButton(root->window(), 5, [&](QListWidget* list) { DoubleClickRow(list, 2); }));
  EXPECT_EQ(engine().state.PlayTitle, games::ReadRow(5, 2)->title);
}

void SetShowVideo(ui::CVeluneDlg& window, bool on) {
  auto* box = qobject_cast<QCheckBox*>(window.control(engine::control::kShowVideo));
  ASSERT_NE(box, nullptr);
  box->setChecked(on);
}

TEST_F(SongListPlayerTest, AMovieRowShowsItsMovieBesideTheMusicOrAloneAsTheVideoBoxSays) {
  for (const games::GameId game : {1, 11, -15}) demo::WriteDemoGame(prefix, game);
  Start();
  const auto tracks = demo::DemoTracks(1);
  const auto music =
      std::find_if(tracks.begin(), tracks.end(), [](const auto& t) { return t.request == u"ED6011.ogg"; });
  ASSERT_NE(music, tracks.end());
  const std::vector<int16_t> want = Rendered(*music, temp.path());
  app::MediaPlayback& media = root->media();

  // Game 1, row 99: its music, and with the box on its opening movie beside it.
  for (const bool video : {true, false}) {
    SCOPED_TRACE(video ? "with the movie" : "music only");
    SetShowVideo(root->window(), video);
    const uint64_t before = DeviceBytes();
    ASSERT_TRUE(PressGameButton(root->window(), 1, [&](QListWidget* list) { DoubleClickRow(list, 99); }));
    EXPECT_EQ(engine().state.PlayTarget, u"ED6011.ogg");
    ExpectHeardFrom(before, want, 0, static_cast<size_t>(music->rate) / 2);
    EXPECT_FALSE(media.Starting()) << "the movie stands before the music starts";
    EXPECT_EQ(media.moviePlaying(), video);
    if (video) {
      ASSERT_NE(media.window(), nullptr);
      EXPECT_TRUE(media.window()->isVisible());
      EXPECT_EQ(media.window()->VideoSize().width, 64);
      ASSERT_TRUE(test::PumpUntil([&] { return !media.window()->LatestFrame().isNull(); }, 10s))
          << "no picture reached the window";
    } else {
      EXPECT_EQ(media.window(), nullptr);
    }
  }
  engine().StopPlayback();
  EXPECT_EQ(media.window(), nullptr);

  // Game 11, row 25: a movie without music. With the box on the movie plays
  // alone and the transport acts on it; off, the row names no music.
  SetShowVideo(root->window(), true);
  ASSERT_TRUE(PressGameButton(root->window(), 11, [&](QListWidget* list) { DoubleClickRow(list, 25); }));
  EXPECT_FALSE(media.Starting());
  EXPECT_TRUE(media.moviePlaying());
  ASSERT_NE(media.window(), nullptr);
  EXPECT_EQ(engine().state.playing, 1);
  ASSERT_TRUE(test::PumpUntil([&] { return media.Position() > 0; }, 10s)) << "the movie never ran";
  engine().TogglePause();
  EXPECT_EQ(root->window().control(1009)->property("text").toString(), QString::fromUtf16(engine::kResumeCaption));
  engine().StopPlayback();
  EXPECT_EQ(media.window(), nullptr);

  // Game -15, row 49: a Bink movie alone, through our own Bink decoding.
  ASSERT_TRUE(PressGameButton(root->window(), -15, [&](QListWidget* list) { DoubleClickRow(list, 49); }));
  EXPECT_TRUE(media.moviePlaying()) << platform::Utf16ToUtf8(engine().state.PlayTitle);
  ASSERT_NE(media.window(), nullptr);
  EXPECT_EQ(media.window()->VideoSize().width, 64);
  EXPECT_EQ(engine().state.playing, 1);
  ASSERT_TRUE(
      test::PumpUntil([&] { return media.Position() > 0 && !media.window()->LatestFrame().isNull(); }, 10s))
      << "the Bink movie never ran";
  engine().StopPlayback();
  EXPECT_EQ(media.window(), nullptr);

  SetShowVideo(root->window(), false);
  ASSERT_TRUE(PressGameButton(root->window(), 11, [&](QListWidget* list) { DoubleClickRow(list, 25); }));
  EXPECT_FALSE(media.moviePlaying());
  EXPECT_EQ(media.window(), nullptr);
  EXPECT_EQ(engine().state.PlayTitle, engine::kMissingFileOrFolder);
}

// "export all" in the list's context menu (the menu key): the list closes
// choosing nothing, the game's export window opens beside the main window,
// and asking again raises the same window. Its export reads the player's
// settings as they are when it starts, the process's environment and the
// title file of the program folder.
TEST_F(SongListPlayerTest, ExportAllOpensOneExportWindowThatReadsThePlayersSettingsAndTitles) {
  const games::GameId game = 17;
  demo::WriteDemoGame(prefix, game);
  fs::create_directories(programFolder / "titles");
  {
    std::ofstream file(programFolder / "titles" / (std::string(games::FindGame(game)->code) + ".txt"),
                       std::ios::binary);
    file << "VT01DA\t最初の曲\n";
  }
  Start();
  const uint64_t serial = engine().playSerial();
  const auto exportAll = [&] {
    return PressGameButton(root->window(), game, [](QListWidget* list) {
      ASSERT_NE(list, nullptr);
      const QPoint at = list->inputMethodQuery(Qt::ImCursorRectangle).toRect().center();
      QContextMenuEvent key(QContextMenuEvent::Keyboard, at, list->mapToGlobal(at));
      QApplication::sendEvent(list, &key);
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      ASSERT_NE(menu, nullptr);
      ASSERT_FALSE(menu->actions().isEmpty());
      menu->actions().front()->trigger();
    });
  };
  ASSERT_TRUE(exportAll());
  const QPointer<ui::SoundtrackExportDialog> dialog = root->soundtrackExport(game);
  ASSERT_FALSE(dialog.isNull());
  EXPECT_EQ(dialog->game(), game);
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_FALSE(dialog->isModal());
  EXPECT_EQ(dialog->parentWidget(), &root->window());
  EXPECT_TRUE(dialog->testAttribute(Qt::WA_DeleteOnClose));
  EXPECT_EQ(engine().playSerial(), serial) << "nothing was chosen to play";
  ASSERT_TRUE(exportAll());
  EXPECT_EQ(root->soundtrackExport(game), dialog.data()) << "raised, not opened again";
  EXPECT_EQ(root->window().findChildren<ui::SoundtrackExportDialog*>().size(), 1);

  const auto exportTo = [&](const fs::path& out) {
    std::optional<soundtrack::ExportReport> ended;
    QObject::connect(dialog, &ui::SoundtrackExportDialog::exportFinished,
                     [&](const soundtrack::ExportReport& report) { ended = report; });
    dialog->setFolder(QString::fromStdString(out.string()));
    dialog->setFormat(soundtrack::FileFormat::kWav);
    EXPECT_TRUE(dialog->Start());
    EXPECT_TRUE(test::PumpUntil([&] { return ended.has_value(); }, 20s));
    QObject::disconnect(dialog, &ui::SoundtrackExportDialog::exportFinished, nullptr, nullptr);
    return ended.value_or(soundtrack::ExportReport{});
  };
  const soundtrack::ExportReport found = exportTo(temp.path() / "out");
  EXPECT_GT(found.Count(soundtrack::RowOutcome::Status::kWritten), 0);
  EXPECT_TRUE(fs::is_regular_file(soundtrack::GameExportFolder(temp.path() / "out", game) /
                                  fs::u8path("001 最初の曲.wav")))
      << "named by the title file";

  // The game's folder changed in the player's settings after the window
  // opened: the next export looks there.
  const std::u16string missing = u"C:\\FALCOM\\NOT_INSTALLED";
  char16_t(&field)[settings::kSettingsStringUnits] = settings.*(games::FindGame(game)->folderField);
  std::copy(missing.begin(), missing.end(), field);
  field[missing.size()] = 0;
  const soundtrack::ExportReport moved = exportTo(temp.path() / "moved");
  EXPECT_EQ(moved.Count(soundtrack::RowOutcome::Status::kWritten), 0);
  EXPECT_EQ(moved.Count(soundtrack::RowOutcome::Status::kMissing), static_cast<int>(moved.rows.size()));

  dialog->close();
  EXPECT_TRUE(test::PumpUntil([&] { return dialog.isNull(); }, 5s)) << "deleted on close";
  EXPECT_EQ(root->soundtrackExport(game), nullptr);
}

}  // namespace
}  // namespace miravo

int main(int argc, char** argv) {
  // SDL's disk driver stands in for the sound card, writing a little faster
  // than real time so that a loop jump is heard in a few seconds.
  return miravo::test::RunOnDiskDevice(argc, argv, "miravo-song-list", 12, miravo::g_deviceFile);
}

namespace miravo {
namespace {

// A home folder whose Lutris keeps a game in a prefix of its own: the
// player finds it at start-up, off the UI thread, puts it into the settings
// (and says so in the folder dialog), and its button plays from there. A
// folder the user chose stays as it is, even where the search would find the
// game.
TEST_F(SongListPlayerTest, AGameInALutrisPrefixIsFoundAtStartAndPlaysWhileAUsersFolderStays) {
  const fs::path home = temp.path() / "home";
  const fs::path lutrisPrefix = home / "Games" / "ys-origin";
  const games::GameId found = 5, chosen = 11;
  demo::WriteDemoGame(lutrisPrefix, found);
  demo::WriteDemoGame(lutrisPrefix, chosen);
  fs::create_directories(prefix / "drive_c");  // the Wine prefix holds neither
  const games::GameInfo& foundInfo = *games::FindGame(found);
  const games::GameInfo& chosenInfo = *games::FindGame(chosen);
  settings::SetString(settings.*chosenInfo.folderField, u"/nowhere/ys");  // the user's, missing
  const char* oldHome = std::getenv("HOME");
  const std::string savedHome = oldHome ? oldHome : "";
  setenv("HOME", home.c_str(), 1);
  Start();
  ASSERT_TRUE(test::PumpUntil([&] { return root->gameSearchDone(); }, 20s));
  if (!savedHome.empty()) setenv("HOME", savedHome.c_str(), 1);

  const std::u16string folder = settings::GetString(settings.*foundInfo.folderField);
  EXPECT_TRUE(platform::Utf16ToUtf8(folder).starts_with(fs::canonical(lutrisPrefix).string() + "/drive_c/"))
      << platform::Utf16ToUtf8(folder);
  EXPECT_EQ(settings::GetString(settings.*chosenInfo.folderField), u"/nowhere/ys");
  EXPECT_TRUE(fs::is_regular_file(programFolder / "found_folders.txt"));
  // The folder dialog tells where the folder came from, for that game only.
  const auto where = root->window().foundFolderWhere;
  ASSERT_TRUE(where);
  const auto said = where(foundInfo);
  ASSERT_TRUE(said);
  EXPECT_NE(said->find("Lutris"), std::string::npos) << *said;
  EXPECT_FALSE(where(chosenInfo));
  ui::CFolder dialog(settings, platform::ProcessEnvironment(), nullptr, where);
  auto* edit = qobject_cast<QLineEdit*>(dialog.control(foundInfo.folderEditId));
  ASSERT_NE(edit, nullptr);
  EXPECT_TRUE(edit->toolTip().contains(QStringLiteral("自動で見つけたフォルダです")))
      << edit->toolTip().toStdString();

  // Its button plays a row of the library from the found folder.
  auto* button = qobject_cast<QPushButton*>(root->window().control(foundInfo.buttonId));
  ASSERT_NE(button, nullptr);
  EXPECT_TRUE(button->isEnabled());
  const std::optional<int32_t> row = RowOf(found, demo::DemoTracks(found).front().request, settings);
  ASSERT_TRUE(row);
  const uint64_t serial = engine().playSerial();
  ASSERT_TRUE(PressGameButton(root->window(), found, [&](QListWidget* list) { DoubleClickRow(list, *row); }));
  EXPECT_GT(engine().playSerial(), serial);
  EXPECT_EQ(engine().state.playing, 1) << platform::Utf16ToUtf8(engine().state.PlayTitle);
  EXPECT_TRUE(messages.empty());
}

}  // namespace
}  // namespace miravo
