// The playlist through the player's own composition root with the real SDL
// output (its disk driver writes what reaches the device to a file, faster
// than real time), headless: a folder tree dropped on the playlist window as
// a file manager drops it becomes rows in walk order with their tags, a
// double-clicked row is heard sample by sample, continuous play goes through
// three rows with the loop count and its fade, and the window, its rows and
// its boxes come back when the program starts again.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDropEvent>
#include <QHeaderView>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QUrl>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "app/player_root.h"
#include "engine/playback_control.h"
#include "platform/sdl_sound_device.h"
#include "platform/utf.h"
#include "playlist/playlist_file.h"
#include "settings/settings_record.h"
#include "tests/engine/mpeg_reference.h"
#include "tests/support/disk_device.h"
#include "tests/support/disk_device_suite.h"
#include "tests/support/item_view_input.h"
#include "tests/support/ogg_fixtures.h"
#include "tests/support/player_process.h"
#include "tests/support/temp_dir.h"
#include "tools/testdata/game_wav_writer.h"
#include "tools/testdata/id3_writer.h"
#include "tools/testdata/mp3_writer.h"
#include "tools/testdata/tone.h"
#include "ui/playlist_window.h"
#include "ui/velune_dlg.h"

namespace miravo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Column = ui::PlaylistModel::Column;

// Set by main before SDL opens the device.
fs::path g_deviceFile;

void Pump() { QApplication::processEvents(QEventLoop::AllEvents, 5); }

std::u16string U(const fs::path& path) { return platform::Utf8ToUtf16(path.string()); }

void WriteBytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The first 1,024 samples of sound of `pcm`: where a file starts in what
// was heard. npos in `first` when it has none.
struct Marker {
  size_t first = std::string::npos;
  std::vector<int16_t> samples;
};
Marker MarkerOf(const std::vector<int16_t>& pcm) {
  Marker marker;
  size_t first = 0;
  while (first < pcm.size() && pcm[first] == 0) ++first;
  if (first + 1024 > pcm.size()) return marker;
  marker.first = first;
  marker.samples.assign(pcm.begin() + static_cast<std::ptrdiff_t>(first),
                        pcm.begin() + static_cast<std::ptrdiff_t>(first + 1024));
  return marker;
}

// The feeder's wait: the device plays about five times faster than
// real time, and the ring must never come round to bytes not yet written.
constexpr engine::FeederTiming kFastFeeder{std::chrono::milliseconds(3), std::chrono::milliseconds(0)};

class PlaylistPlayerTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(programFolder); }
  void TearDown() override { root.reset(); }

  // Starts the player as the program does: the record, the root that writes
  // it back, the window's first ticks.
  void Start() {
    root.emplace(
        std::make_unique<platform::SdlSoundDevice>(), u"", settings,
        [this] { settings::SaveSettings(programFolder, settings); }, programFolder, kFastFeeder);
    root->window().messagePresenter = [this](std::u16string_view text, std::u16string_view,
                                             engine::MessageButtons) {
      messages.emplace_back(text);
      return engine::MessageAnswer::kOk;
    };
    test::PumpUntil([] { return false; }, 100ms);
  }

  // Ends it as the program does: the main window closes (its state goes into
  // the record), the record is written, and the root goes with the playlist.
  void Exit() {
    root->window().done(QDialog::Accepted);
    settings::SaveSettings(programFolder, settings);
    root.reset();
  }

  ui::CVeluneDlg& window() { return root->window(); }
  engine::PlaybackEngine& engine() { return root->engine(); }
  ui::CPlayList* list() { return root->playlistWindow(); }
  ui::PlaylistModel& model() { return *list()->model(); }

  // Button 1068, then the half second until the window counts as shown.
  void OpenPlaylistWithItsButton() {
    QTest::mouseClick(qobject_cast<QPushButton*>(window().control(1068)), Qt::LeftButton);
    ASSERT_NE(list(), nullptr);
    ASSERT_TRUE(test::PumpUntil([&] { return window().IsPlaylistShown(); }, 3s));
  }

  // As a file manager drops: the drag enters and moves over the list, then
  // drops its file:// URLs; then the walk ends.
  void DropOnList(const std::vector<fs::path>& paths) {
    QMimeData mime;
    QList<QUrl> urls;
    for (const fs::path& path : paths) urls.push_back(QUrl::fromLocalFile(QString::fromStdString(path.string())));
    mime.setUrls(urls);
    QWidget* viewport = list()->table()->viewport();
    const QPoint at(30, 30);
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDragMoveEvent move(at + QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &move);
    ASSERT_TRUE(move.isAccepted());
    QDropEvent drop(QPointF(at + QPoint(5, 5)), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &drop);
    ASSERT_TRUE(drop.isAccepted());
    ASSERT_TRUE(test::PumpUntil([&] { return !root->playlist().dropping(); }, 10s));
  }

  QString Cell(int row, Column column) {
    return model().data(model().index(row, column), Qt::DisplayRole).toString();
  }

  // Clicks box `id` of the playlist window; returns its new state.
  bool Toggle(int id) {
    auto* box = qobject_cast<QAbstractButton*>(list()->control(id));
    EXPECT_NE(box, nullptr) << id;
    if (box == nullptr) return false;
    const bool was = box->isChecked();
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
    EXPECT_NE(box->isChecked(), was) << id;
    return box->isChecked();
  }

  uint64_t DeviceBytes() const { return device.Bytes(); }
  void PlayPlugInRows(const fs::path& library, const std::string& installed);

  test::TempDir temp;
  fs::path programFolder = temp.path() / "program";
  settings::SettingsRecord settings = settings::DefaultSettings();
  std::optional<app::PlayerRoot> root;
  std::vector<std::u16string> messages;
  const test::DeviceFile device{g_deviceFile};
};

TEST_F(PlaylistPlayerTest, ADroppedTreeBecomesRowsInWalkOrderAndADoubleClickedRowIsHeard) {
  // A music folder as a user has it: tagged Ogg files, an MP3 with ID3
  // tags, a WAV, a hidden file (listed), a sub-folder whose name sorts before
  // the files (walked after them), a hidden folder (skipped), and a picture
  // and a text file (refused). Written in name order, so that the folder's
  // own order is not the name order on any common file system.
  const fs::path music = temp.path() / "ミュージック";
  fs::create_directories(music / "00 Bonus");
  fs::create_directories(music / ".cache");
  const test::OggFixture hidden = test::WriteOggFixture(music / ".take.ogg", 3, 44100, 2, 44100, {});
  const test::OggFixture overture = test::WriteOggFixture(music / "01 序曲.ogg", 4, 44100, 2, 44100,
                                                          {"TITLE=序曲", "ARTIST=Miravo 合奏団", "ALBUM=試聴盤"});
  const test::OggFixture theme =
      test::WriteOggFixture(music / "02 Theme.ogg", 5, 22050, 2, 44100,
                            {"ARTIST=Band B", "TITLE=Theme", "ALBUM=Second", "TITLE=Theme II"});
  const testdata::Mp3Stream mpeg = testdata::EncodeMp3(testdata::Tone(660, 44100, 2, 44100, 0.5), {});
  ASSERT_FALSE(mpeg.bytes.empty());
  const testdata::Bytes id3 =
      testdata::Id3v2Tag({}, {{"TIT2", testdata::EncodedContent(0, {testdata::ByteString("Tone 660", false)})},
                              {"TPE1", testdata::EncodedContent(0, {testdata::ByteString("Generator", false)})},
                              {"TALB", testdata::EncodedContent(0, {testdata::ByteString("Tones", false)})}});
  WriteBytes(music / "03 Tone.mp3", testdata::Concat({id3, mpeg.bytes}));
  WriteBytes(music / "04 Jingle.wav", testdata::WavImage(testdata::Tone(330, 4410, 2, 44100)));
  std::ofstream(music / "cover.jpg") << "\xFF\xD8\xFF";
  std::ofstream(music / "notes.txt") << "liner notes";
  const test::OggFixture bonus =
      test::WriteOggFixture(music / "00 Bonus" / "Ending.ogg", 6, 22050, 2, 44100, {"TITLE=終曲"});
  test::WriteOggFixture(music / ".cache" / "skipped.ogg", 7, 22050, 2, 44100, {});
  ASSERT_FALSE(hidden.decoded.empty());

  Start();
  OpenPlaylistWithItsButton();
  const uint64_t beforeDrop = DeviceBytes();
  DropOnList({music});

  struct Row {
    const char* name;
    const char* game;
    const char* artist;
    const char* album;
    fs::path path;
  };
  const Row rows[] = {
      {".take.ogg", "oggファイル", "", "", music / ".take.ogg"},
      {"序曲", "oggファイル", "Miravo 合奏団", "試聴盤", music / "01 序曲.ogg"},
      {"Theme II", "oggファイル", "Band B", "Second", music / "02 Theme.ogg"},
      {"Tone 660", "mp3ファイル", "Generator", "Tones", music / "03 Tone.mp3"},
      {"04 Jingle.wav", "wavファイル", "", "", music / "04 Jingle.wav"},
      {"終曲", "oggファイル", "", "", music / "00 Bonus" / "Ending.ogg"},
  };
  ASSERT_EQ(model().rowCount(), static_cast<int>(std::size(rows)));
  for (int r = 0; r < static_cast<int>(std::size(rows)); ++r) {
    SCOPED_TRACE("row " + std::to_string(r));
    EXPECT_EQ(Cell(r, Column::kName), QString::fromUtf8(rows[r].name));
    EXPECT_EQ(Cell(r, Column::kGame), QString::fromUtf8(rows[r].game));
    EXPECT_EQ(Cell(r, Column::kArtist), QString::fromUtf8(rows[r].artist));
    EXPECT_EQ(Cell(r, Column::kAlbum), QString::fromUtf8(rows[r].album));
    EXPECT_EQ(Cell(r, Column::kFolder), QString::fromStdString(rows[r].path.string()));
  }
  EXPECT_TRUE(messages.empty());

  // Nothing played: the first dropped row is current and is heard whole.
  EXPECT_EQ(root->playlist().list().currentIndex(), 0);
  EXPECT_EQ(engine().state.PlayTarget, U(hidden.path));
  {
    test::DeviceTap tap(device, beforeDrop);
    ASSERT_TRUE(test::HeardExactly(tap, hidden.decoded, 0, 44100, Pump, 20s));
  }
  EXPECT_EQ(Cell(0, Column::kTime), QStringLiteral("0:01")) << "its start measured its length";

  // A double click on the MP3 row: it becomes current, keeps its one row,
  // and what libmad and the dither make of it reaches the device.
  const uint64_t beforeClick = DeviceBytes();
  const uint64_t serial = engine().playSerial();
  ASSERT_TRUE(test::DoubleClickRow(list()->table(), 3));
  ASSERT_TRUE(test::PumpUntil([&] { return engine().playSerial() > serial; }, 5s));
  EXPECT_EQ(engine().state.PlayTarget, U(music / "03 Tone.mp3"));
  EXPECT_EQ(root->playlist().list().currentIndex(), 3);
  EXPECT_EQ(model().rowCount(), static_cast<int>(std::size(rows)));
  EXPECT_NE(model().ShownIcon(3), playlist::kIconNormal) << "the current row shows its marker";
  const std::vector<int16_t> want = test::ReferenceMpegDecode(mpeg.bytes, 2).pcm;
  ASSERT_GT(want.size(), 80000u);
  test::DeviceTap tap(device, beforeClick);
  EXPECT_TRUE(test::HeardExactly(tap, want, 0, want.size() / 2, Pump, 20s));
  EXPECT_TRUE(messages.empty());
}

TEST_F(PlaylistPlayerTest, ContinuousPlayHearsThreeRowsInOrderWithTheLoopCountAndItsFade) {
  // The first row loops (a loop of half a second after a quarter); the other
  // two end by themselves.
  constexpr size_t kLoopStart = 11025, kLoopLength = 22050, kLoopEnd = kLoopStart + kLoopLength;
  const fs::path folder = temp.path() / "continuous";
  fs::create_directories(folder);
  const test::OggFixture looped = test::WriteOggFixture(
      folder / "1 looped.ogg", 21, 44100, 2, 44100,
      {"LOOPSTART=" + std::to_string(kLoopStart), "LOOPLENGTH=" + std::to_string(kLoopLength)});
  const test::OggFixture second = test::WriteOggFixture(folder / "2 second.ogg", 22, 22050, 2, 44100, {});
  const test::OggFixture third = test::WriteOggFixture(folder / "3 third.ogg", 23, 22050, 2, 44100, {});
  const std::vector<const test::OggFixture*> files = {&looped, &second, &third};

  Start();
  OpenPlaylistWithItsButton();
  ASSERT_TRUE(Toggle(engine::control::kContinuous));
  auto* loops = qobject_cast<QLineEdit*>(window().control(1016));
  loops->selectAll();
  QTest::keyClicks(loops, QStringLiteral("2"));
  ASSERT_EQ(window().LoopCountSetting(), 2);

  // Dropped while nothing plays: the first row starts at once, and each
  // start is watched with the row that was current then.
  test::DeviceRecording recording(device, DeviceBytes());
  std::vector<std::u16string> started;
  std::vector<int32_t> currentRows;
  std::vector<std::vector<int32_t>> selections;
  uint64_t serial = engine().playSerial();
  const auto look = [&] {
    recording.Look();
    if (engine().playSerial() != serial) {
      serial = engine().playSerial();
      started.push_back(engine().state.PlayTarget);
      currentRows.push_back(root->playlist().list().currentIndex());
      selections.push_back(list()->SelectedRows());
    }
  };
  DropOnList({folder});
  ASSERT_EQ(model().rowCount(), 3);
  // The last row is heard to its end; then the window shows "再開".
  auto* pause = qobject_cast<QPushButton*>(window().control(1009));
  ASSERT_TRUE(test::PumpUntil(
      [&] {
        look();
        return started.size() >= 3 && engine().stream().flags.endOfTrack == 1 &&
               pause->text() == QString::fromStdU16String(engine::kResumeCaption);
      },
      30s))
      << started.size() << " tracks started";
  test::PumpUntil([&] { return look(), false; }, 300ms);  // nothing follows the last row
  EXPECT_EQ(started, (std::vector<std::u16string>{U(looped.path), U(second.path), U(third.path)}));
  EXPECT_EQ(currentRows, (std::vector<int32_t>{0, 1, 2}));
  ASSERT_EQ(selections.size(), 3u);
  EXPECT_EQ(selections[1], (std::vector<int32_t>{1})) << "continuous play selects its next row alone";
  EXPECT_EQ(selections[2], (std::vector<int32_t>{2}));
  EXPECT_EQ(root->playlist().list().currentIndex(), 2);
  EXPECT_NE(model().ShownIcon(2), playlist::kIconNormal);
  EXPECT_EQ(model().ShownIcon(0), playlist::kIconNormal);

  // What was heard: the looped file up to its loop end and its loop once
  // more, sample for sample; then the loop fading (never louder than the
  // loop itself) to silence; then the two others whole, in order.
  const std::vector<int16_t>& heard = recording.heard();
  const Marker start = MarkerOf(looped.decoded);
  ASSERT_NE(start.first, std::string::npos);
  const size_t at = test::FindSamples(heard, start.samples);
  ASSERT_NE(at, std::string::npos) << "the first row was not heard";
  const size_t base = at - start.first;  // where its frame 0 was heard
  std::vector<int16_t> exact(looped.decoded.begin(), looped.decoded.begin() + kLoopEnd * 2);
  exact.insert(exact.end(), looped.decoded.begin() + kLoopStart * 2, looped.decoded.begin() + kLoopEnd * 2);
  ASSERT_GE(heard.size(), base + exact.size());
  for (size_t i = start.first; i < exact.size(); ++i) {
    ASSERT_EQ(heard[base + i], exact[i]) << "frame " << i / 2 << " of the looped row";
  }
  const Marker next = MarkerOf(second.decoded);
  const size_t secondAt = test::FindSamples(heard, next.samples, base + exact.size());
  ASSERT_NE(secondAt, std::string::npos) << "the second row was not heard after the first";
  size_t fadeEnd = base + exact.size();  // one past the last sound of the fade
  int16_t earlyPeak = 0, latePeak = 0;
  for (size_t i = base + exact.size(); i < secondAt; ++i) {
    const size_t k = i - (base + exact.size());
    const int16_t loop = looped.decoded[(kLoopStart * 2) + (k % (kLoopLength * 2))];
    ASSERT_LE(std::abs(heard[i]), std::abs(loop) + 1) << "fade sample " << k;
    if (heard[i] != 0) fadeEnd = i + 1;
  }
  const size_t fadeSamples = fadeEnd - (base + exact.size());
  ASSERT_GT(fadeSamples, 44100u) << "the loop stopped instead of fading";
  for (size_t k = 0; k < fadeSamples / 10; ++k) {
    earlyPeak = std::max<int16_t>(earlyPeak, static_cast<int16_t>(std::abs(heard[base + exact.size() + k])));
    latePeak = std::max<int16_t>(latePeak, static_cast<int16_t>(std::abs(heard[fadeEnd - 1 - k])));
  }
  EXPECT_GT(earlyPeak, 4 * latePeak) << "the fade does not fall";
  size_t from = fadeEnd;
  for (const test::OggFixture* file : {&second, &third}) {
    const Marker marker = MarkerOf(file->decoded);
    const size_t found = test::FindSamples(heard, marker.samples, from);
    ASSERT_NE(found, std::string::npos) << file->path << " not heard in its place";
    const size_t fileBase = found - marker.first;
    ASSERT_GE(heard.size(), fileBase + file->decoded.size());
    for (size_t i = marker.first; i < file->decoded.size(); ++i) {
      ASSERT_EQ(heard[fileBase + i], file->decoded[i]) << file->path << " frame " << i / 2;
    }
    from = fileBase + file->decoded.size();
  }
}

TEST_F(PlaylistPlayerTest, TheNextStartBringsBackTheWindowItsRowsCurrentRowBoxesAndColumns) {
  const fs::path folder = temp.path() / "kept";
  fs::create_directories(folder);
  for (unsigned n = 0; n < 3; ++n) {
    test::WriteOggFixture(folder / ("track " + std::to_string(n) + ".ogg"), 30 + n, 22050, 2, 44100,
                          {"TITLE=曲" + std::to_string(n)});
  }
  Start();
  OpenPlaylistWithItsButton();
  DropOnList({folder});
  ASSERT_EQ(model().rowCount(), 3);
  const uint64_t serial = engine().playSerial();
  ASSERT_TRUE(test::DoubleClickRow(list()->table(), 2));
  ASSERT_TRUE(test::PumpUntil([&] { return engine().playSerial() > serial; }, 5s));
  ASSERT_EQ(root->playlist().list().currentIndex(), 2);
  // Every box the other way, and the columns as a user drags them.
  const int boxes[] = {1011, 1012, 1013, 1014, 1019};
  std::vector<bool> checked;
  for (const int id : boxes) checked.push_back(Toggle(id));
  QHeaderView* header = list()->table()->horizontalHeader();
  const int widths[] = {260, 71, 44, 130, 150, 333};
  for (int c = 0; c < ui::PlaylistModel::kColumnCount; ++c) header->resizeSection(c, widths[c]);
  Exit();

  EXPECT_EQ(playlist::LoadPlaylistFile(programFolder / settings::kPlaylistFileName).entries.size(), 3u);
  settings = settings::DefaultSettings();
  ASSERT_TRUE(settings::LoadSettings(programFolder, settings));
  EXPECT_EQ(settings.playlistOpen, 1);
  Start();
  ASSERT_TRUE(test::PumpUntil([&] { return list() != nullptr && window().IsPlaylistShown(); }, 3s))
      << "the playlist did not open again";
  EXPECT_TRUE(list()->isVisible());
  ASSERT_EQ(model().rowCount(), 3);
  for (int r = 0; r < 3; ++r) {
    EXPECT_EQ(Cell(r, Column::kName), QStringLiteral("曲%1").arg(r));
    EXPECT_EQ(Cell(r, Column::kFolder),
              QString::fromStdString((folder / ("track " + std::to_string(r) + ".ogg")).string()));
  }
  ASSERT_TRUE(test::PumpUntil([&] { return root->playlist().list().currentIndex() == 2; }, 2s))
      << "current row " << root->playlist().list().currentIndex();
  EXPECT_NE(model().ShownIcon(2), playlist::kIconNormal);
  for (size_t i = 0; i < std::size(boxes); ++i) EXPECT_EQ(list()->IsChecked(boxes[i]), checked[i]) << boxes[i];
  for (int c = 0; c < ui::PlaylistModel::kColumnCount; ++c) {
    EXPECT_EQ(list()->table()->columnWidth(c), widths[c]) << "column " << c;
  }
  EXPECT_EQ(engine().playSerial(), 0u) << "reopening plays nothing";
}

// The stretches of sound in `heard`, apart where at least `gap` samples of
// silence lie between them: [from, to) each.
std::vector<std::pair<size_t, size_t>> SoundRuns(const std::vector<int16_t>& heard, size_t gap) {
  std::vector<std::pair<size_t, size_t>> runs;
  size_t zeros = gap;
  for (size_t i = 0; i < heard.size(); ++i) {
    if (heard[i] == 0) {
      ++zeros;
      continue;
    }
    if (zeros >= gap) runs.emplace_back(i, i);
    runs.back().second = i + 1;
    zeros = 0;
  }
  return runs;
}

// Rising zero crossings per sample of the left channel in the middle half of
// heard[from, to): a tone's frequency up to the device's rate.
double CrossingRate(const std::vector<int16_t>& heard, size_t from, size_t to) {
  const size_t a = (from + (to - from) / 4) & ~size_t{1}, b = (to - (to - from) / 4) & ~size_t{1};
  int crossings = 0;
  for (size_t i = a; i + 2 < b; i += 2) crossings += heard[i] < 0 && heard[i + 2] >= 0 ? 1 : 0;
  return b > a ? crossings / static_cast<double>((b - a) / 2) : 0.0;
}

// The suite's plug-in `library` installed as `installed` in the program's
// plug-in folder (the hosts where the build keeps them): a GBS file's
// sub-song rows and a crashing file, in continuous play.
void PlaylistPlayerTest::PlayPlugInRows(const fs::path& library, const std::string& installed) {
  fs::create_directories(programFolder / "plugins");
  fs::copy_file(library, programFolder / "plugins" / installed);
  ASSERT_EQ(setenv("MIRAVO_PLUGIN_HOSTS", fs::path(MIRAVO_KPI_HOST).parent_path().c_str(), 1), 0);
  struct Unset {
    ~Unset() { unsetenv("MIRAVO_PLUGIN_HOSTS"); }
  } unset;
  // A GBS file that lists three sub-songs (the plug-in plays a tone of 220,
  // 440 and 660 Hz for each), after a file whose plug-in crashes.
  const fs::path folder = temp.path() / "chips";
  fs::create_directories(folder);
  WriteBytes(folder / "a-crash.mtk", {0});
  std::vector<uint8_t> gbs(16 + 3 * 32, 0);
  gbs[0] = 'G', gbs[1] = 'B', gbs[2] = 'S', gbs[3] = 1, gbs[4] = 3, gbs[5] = 1;
  std::copy_n("Sine", 4, gbs.begin() + 16);
  WriteBytes(folder / "b-sine.gbs", gbs);

  Start();
  ASSERT_TRUE(test::PumpUntil([&] { return root->pluginsScanned(); }, 40s));
  ASSERT_EQ(root->plugins().entries().size(), 1u);
  ASSERT_FALSE(root->plugins().entries()[0].broken) << platform::Utf16ToUtf8(root->plugins().entries()[0].problem);
  OpenPlaylistWithItsButton();
  ASSERT_TRUE(Toggle(engine::control::kContinuous));
  ASSERT_TRUE(Toggle(engine::control::kLoopWholeFile)) << "a plug-in file never loops, even so";

  test::DeviceRecording recording(device, DeviceBytes());
  std::vector<std::u16string> started;
  uint64_t serial = engine().playSerial();
  const auto look = [&] {
    recording.Look();
    if (engine().playSerial() != serial) {
      serial = engine().playSerial();
      started.push_back(engine().state.PlayTarget);
    }
  };
  DropOnList({folder});
  ASSERT_EQ(model().rowCount(), 4) << "the crashing file, and one row per sub-song";
  EXPECT_EQ(Cell(1, Column::kName), QStringLiteral("Sine"));
  auto* pause = qobject_cast<QPushButton*>(window().control(1009));
  ASSERT_TRUE(test::PumpUntil(
      [&] {
        look();
        return started.size() >= 4 && pause->text() == QString::fromStdU16String(engine::kResumeCaption);
      },
      30s))
      << started.size() << " rows started";
  test::PumpUntil([&] { return look(), false; }, 1s);  // the last of the ring reaches the device
  const std::u16string gbsPath = U(folder / "b-sine.gbs");
  EXPECT_EQ(started, (std::vector<std::u16string>{U(folder / "a-crash.mtk"), gbsPath + u"::0001",
                                                  gbsPath + u"::0002", gbsPath + u"::0003"}));
  EXPECT_EQ(engine().state.pluginModule, U(programFolder / "plugins" / installed));
  EXPECT_TRUE(messages.empty()) << "a crashing plug-in says nothing";

  // Each sub-song was heard whole, as its own tone (1 : 2 : 3 in frequency),
  // with the silence of the next start between them.
  const std::vector<int16_t>& heard = recording.heard();
  const auto runs = SoundRuns(heard, 4096);
  ASSERT_GE(runs.size(), 3u);
  const auto tone = [&](size_t fromEnd) {
    const auto& run = runs[runs.size() - fromEnd];
    return CrossingRate(heard, run.first, run.second);
  };
  const double first = tone(3), second = tone(2), third = tone(1);
  ASSERT_GT(first, 0.0);
  const auto length = [&](size_t fromEnd) {
    const auto& run = runs[runs.size() - fromEnd];
    return static_cast<double>(run.second - run.first);
  };
  EXPECT_NEAR(length(2) / length(3), 1.0, 0.02) << "the sub-songs are equally long";
  EXPECT_NEAR(length(1) / length(3), 1.0, 0.02);
  EXPECT_NEAR(second / first, 2.0, 0.1);
  EXPECT_NEAR(third / first, 3.0, 0.15);
}

TEST_F(PlaylistPlayerTest, PlugInRowsPlayTheirSubSongsThroughTheHostAndACrashingOneGivesWayToTheNextRow) {
  PlayPlugInRows(MIRAVO_TEST_KPI, "miravo_test_kpi.so");
}

// The same plug-in built for Windows, through Wine, in a prefix of the test's
// own (made on the first start of the host).
TEST_F(PlaylistPlayerTest, AWindowsPlugInPlaysTheSameRowsThroughWine) {
  const std::string dll = MIRAVO_TEST_KPI_WINDOWS64;
  if (dll.empty() || !fs::exists(dll)) GTEST_SKIP() << "no MinGW-w64 build of the test plug-in";
  if (std::system("command -v wine > /dev/null 2>&1") != 0) GTEST_SKIP() << "no Wine on the PATH";
  const fs::path prefix = temp.path() / "wine";
  ASSERT_EQ(setenv("WINEPREFIX", prefix.c_str(), 1), 0);
  struct EndWine {
    ~EndWine() {
      std::system("wineserver -k > /dev/null 2>&1");  // the prefix's wineserver, by WINEPREFIX
      unsetenv("WINEPREFIX");
    }
  } endWine;
  PlayPlugInRows(dll, "miravo_test_kpi.kpi");
  EXPECT_TRUE(root->plugins().entries()[0].windows);
}

}  // namespace
}  // namespace miravo

int main(int argc, char** argv) {
  // SDL's disk driver stands in for the sound card: 1,024 frames every 3 ms
  // or so, about five times faster than real time.
  return miravo::test::RunOnDiskDevice(argc, argv, "miravo-playlist-e2e", 3, miravo::g_deviceFile);
}
