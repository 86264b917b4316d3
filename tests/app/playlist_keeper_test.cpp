// The playlist beside the real engine on a hand-turned device: every start
// is recorded (found again when it is there), continuous play moves from row
// to row at a fade's end and at a track's end, and the list survives its
// window closing and opening again.
#include "app/playlist_keeper.h"

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "playlist/m3u_list.h"
#include "tests/support/manual_playback.h"
#include "tests/support/ogg_fixtures.h"
#include "tests/support/temp_dir.h"

namespace miravo::app {
namespace {

std::u16string U(const std::string& path) { return std::u16string(path.begin(), path.end()); }

class PlaylistKeeperTest : public test::ManualPlaybackTest {
 protected:
  void SetUp() override {
    ManualPlaybackTest::SetUp();
    engine.seams.recordStart = [this](int32_t seconds) { keeper.RecordStart(seconds); };
    engine.seams.playlistNextRow = [this] { return keeper.NextRow(); };
    keeper.Open();
    keeper.SetShown(true);
    window.playlistShown = true;
  }
  void TearDown() override { engine.StopPlayback(); }

  std::vector<std::u16string> Paths() {
    std::vector<std::u16string> paths;
    for (const auto& row : keeper.list().Entries()) paths.push_back(row.path);
    return paths;
  }

  // The window's ticks: the 17 ms checks and the 100 ms end-of-track check.
  void Tick() {
    window.PumpMessages();
    engine.StatusTick();
    engine.CheckEndOfTrack();
  }

  test::TempDir temp;
  PlaylistKeeper keeper{engine, temp.path() / "playlistu.dat"};
};

TEST_F(PlaylistKeeperTest, EveryStartIsRecordedOnceWithItsLengthAndBecomesCurrent) {
  const auto a = test::MakeOggFixture("keep-a.ogg", 44100 * 3, 2, 44100, {"TITLE=Aの題", "ARTIST=A"});
  const auto b = test::MakeOggFixture("keep-b.ogg", 44100 * 2, 2, 44100, {});
  Start(U(a.path), engine::kind::kOggFile);
  Start(U(b.path), engine::kind::kOggFile);
  Start(U(a.path), engine::kind::kOggFile);
  ASSERT_EQ(Paths(), (std::vector<std::u16string>{U(a.path), U(b.path)}));
  const auto& rows = keeper.list().Entries();
  EXPECT_EQ(rows[0].name, u"Aの題");
  EXPECT_EQ(rows[0].seconds, 3);
  EXPECT_EQ(rows[0].kind, engine::kind::kOggFile);
  EXPECT_EQ(rows[1].seconds, 2);
  EXPECT_EQ(keeper.list().currentIndex(), 0);

  // "ループ再生" loops the tagless file as a whole, but its row keeps no loop.
  window.checked = {engine::control::kLoopWholeFile};
  Start(U(b.path), engine::kind::kOggFile);
  EXPECT_EQ(engine.state.loopLength, 44100 * 2);
  EXPECT_EQ(keeper.list().Entries()[1].loopLength, 0);
  EXPECT_EQ(keeper.list().currentIndex(), 1);

  // Hidden: nothing is recorded.
  keeper.SetShown(false);
  const auto c = test::MakeOggFixture("keep-c.ogg", 44100, 2, 44100, {});
  Start(U(c.path), engine::kind::kOggFile);
  EXPECT_EQ(keeper.list().entryCount(), 2);
}

TEST_F(PlaylistKeeperTest, ContinuousPlayMovesOnAtAFadesEndAndAtATracksEnd) {
  const auto looped =
      test::MakeOggFixture("cont-loop.ogg", 30000, 2, 44100, {"LOOPSTART=10000", "LOOPLENGTH=10000"});
  const auto once = test::MakeOggFixture("cont-once.ogg", 20000, 2, 44100, {});
  const auto last = test::MakeOggFixture("cont-last.ogg", 20000, 2, 44100, {});
  for (const auto* f : {&looped, &once, &last}) Start(U(f->path), engine::kind::kOggFile);
  ASSERT_EQ(keeper.list().entryCount(), 3);
  window.checked = {engine::control::kContinuous};
  window.loopCountSetting = 1;

  ASSERT_TRUE(keeper.SelectRow(0));
  engine.Replay();
  WaitForFirstFill();
  ASSERT_EQ(engine.state.PlayTarget, U(looped.path));
  std::vector<std::u16string> played = {engine.state.PlayTarget};
  for (int piece = 0; piece < 3000 && played.size() < 3; ++piece) {
    Hear(4096, 4096);
    Tick();
    if (engine.state.PlayTarget != played.back() && engine.state.playing == 1) {
      WaitForFirstFill();
      played.push_back(engine.state.PlayTarget);
    }
  }
  EXPECT_EQ(played, (std::vector<std::u16string>{U(looped.path), U(once.path), U(last.path)}));
  EXPECT_EQ(keeper.list().currentIndex(), 2);
  // The end of the list: the last track ends and nothing follows.
  for (int piece = 0; piece < 200; ++piece) {
    Hear(4096, 4096);
    Tick();
  }
  EXPECT_EQ(engine.state.PlayTarget, U(last.path));
  EXPECT_EQ(keeper.list().currentIndex(), 2);
}

// A row that ends by itself is heard to its last sample before continuous
// play starts the next one: the source's end is decoded a turn of the ring
// before the device plays it.
TEST_F(PlaylistKeeperTest, ContinuousPlayMovesOnOnlyOnceATracksEndHasBeenHeard) {
  const auto first = test::MakeOggFixture("whole-first.ogg", 30000, 2, 44100, {});
  const auto next = test::MakeOggFixture("whole-next.ogg", 20000, 2, 44100, {});
  Start(U(first.path), engine::kind::kOggFile);
  Start(U(next.path), engine::kind::kOggFile);
  window.checked = {engine::control::kContinuous};
  ASSERT_TRUE(keeper.SelectRow(0));
  engine.Replay();
  WaitForFirstFill();
  std::vector<int16_t> heard;
  for (int piece = 0; piece < 400 && engine.state.PlayTarget == U(first.path); ++piece) {
    const auto part = Hear(4096, 4096);
    heard.insert(heard.end(), part.begin(), part.end());
    Tick();
  }
  ASSERT_EQ(engine.state.PlayTarget, U(next.path));
  const size_t leadIn = engine::AudioStream::FirstFillOffset / 2;
  ASSERT_GE(heard.size(), leadIn + first.decoded.size()) << "the next row started before the end was heard";
  for (size_t i = 0; i < first.decoded.size(); ++i) ASSERT_EQ(heard[leadIn + i], first.decoded[i]) << i;
}

TEST_F(PlaylistKeeperTest, TheListOutlivesItsWindow) {
  const auto a = test::MakeOggFixture("outlive-a.ogg", 44100, 2, 44100, {});
  Start(U(a.path), engine::kind::kOggFile);
  playlist::PlaylistWindowState state;
  state.continuousPlay = 1;
  state.left = 40;
  keeper.Close(state);
  EXPECT_FALSE(keeper.open());
  EXPECT_FALSE(keeper.shown());
  EXPECT_FALSE(keeper.NextRow());
  Start(U(a.path), engine::kind::kOggFile);  // no window: nothing to record into

  EXPECT_FALSE(keeper.ExportM3u8(temp.path() / "closed.m3u8"));
  const playlist::PlaylistWindowState reopened = keeper.Open();
  ASSERT_TRUE(keeper.ExportM3u8(temp.path() / "list.m3u8"));
  std::ifstream exported(temp.path() / "list.m3u8");
  const std::string text((std::istreambuf_iterator<char>(exported)), {});
  EXPECT_EQ(playlist::ReadM3uEntries(text, temp.path()), (std::vector<std::filesystem::path>{a.path}));
  EXPECT_EQ(reopened.continuousPlay, 1);
  EXPECT_EQ(reopened.left, 40);
  EXPECT_EQ(reopened.currentIndex, 0);
  EXPECT_EQ(Paths(), (std::vector<std::u16string>{U(a.path)}));
}

class PlaylistDropTest : public PlaylistKeeperTest {
 protected:
  void SetUp() override {
    PlaylistKeeperTest::SetUp();
    keeper.post = [this](std::function<void()> task) { window.PostToUiThread(std::move(task)); };
    keeper.playFile = [this](std::u16string_view path) {
      started.emplace_back(path);
      Start(std::u16string(path), engine::kind::kOggFile);
    };
    keeper.continuousPlay = [this] { return continuous; };
    keeper.windowState = [] { return playlist::PlaylistWindowState{}; };
    keeper.dropEnded = [this] { ++dropsEnded; };
  }

  void DropAndWait(std::vector<std::filesystem::path> paths) {
    const int before = dropsEnded;
    ASSERT_TRUE(keeper.Drop(std::move(paths)));
    ASSERT_TRUE(window.PumpUntil([&] { return dropsEnded > before; }));
  }

  std::vector<std::u16string> started;
  bool continuous = false;
  int dropsEnded = 0;
};

TEST_F(PlaylistDropTest, DroppedFilesAreAppendedAndTheFirstPlaysUnlessContinuousPlayGoesOn) {
  const auto a = test::MakeOggFixture("drop-a.ogg", 44100, 2, 44100, {"TITLE=A", "X=1"});
  const auto b = test::MakeOggFixture("drop-b.ogg", 44100, 2, 44100, {});
  const auto c = test::MakeOggFixture("drop-c.ogg", 44100, 2, 44100, {});
  const auto d = test::MakeOggFixture("drop-d.ogg", 44100, 2, 44100, {});

  // Nothing plays: the dropped file is appended, made current and started.
  DropAndWait({a.path});
  EXPECT_EQ(started, (std::vector<std::u16string>{U(a.path)}));
  EXPECT_EQ(Paths(), (std::vector<std::u16string>{U(a.path)}));
  EXPECT_EQ(keeper.list().Entries()[0].name, u"A");
  EXPECT_EQ(keeper.list().currentIndex(), 0);

  // Something plays with continuous play on: three rows are appended, what
  // plays goes on, and the list is saved.
  continuous = true;
  DropAndWait({b.path, c.path, d.path});
  EXPECT_EQ(started.size(), 1u);
  EXPECT_EQ(engine.state.PlayTarget, U(a.path));
  EXPECT_EQ(Paths(), (std::vector<std::u16string>{U(a.path), U(b.path), U(c.path), U(d.path)}));
  EXPECT_EQ(playlist::LoadPlaylistFile(temp.path() / "playlistu.dat").entries.size(), 4u);

  // Continuous play off: the first dropped file starts even while one plays.
  continuous = false;
  const auto e = test::MakeOggFixture("drop-e.ogg", 44100, 2, 44100, {});
  DropAndWait({e.path});
  EXPECT_EQ(started.back(), U(e.path));
  EXPECT_EQ(keeper.list().currentIndex(), 4);
}

TEST_F(PlaylistDropTest, ATreeArrivesInBatchesAndClosingDuringADropKeepsAWholeFile) {
  const auto tone = test::MakeOggFixture("drop-tone.ogg", 4410, 2, 44100, {});
  const std::filesystem::path tree = temp.path() / "tree";
  for (int folder = 0; folder < 4; ++folder) {
    for (int file = 0; file < 100; ++file) {
      const auto target = tree / ("f" + std::to_string(folder)) / ("t" + std::to_string(file) + ".ogg");
      std::filesystem::create_directories(target.parent_path());
      std::filesystem::copy_file(tone.path, target);
    }
  }
  continuous = true;
  int changes = 0;
  keeper.rowsChanged = [&](int32_t) { ++changes; };
  DropAndWait({tree});
  EXPECT_EQ(keeper.list().entryCount(), 400);
  EXPECT_GT(changes, 1) << "rows came in more than one batch";

  // A second drop while the first walks joins it: the window goes on at
  // once (no row was taken meanwhile), and both drops' rows arrive.
  const auto extra = test::MakeOggFixture("drop-extra.ogg", 4410, 2, 44100, {});
  const std::filesystem::path second = temp.path() / "second";
  std::filesystem::create_directories(second);
  std::filesystem::copy_file(extra.path, second / "extra.ogg");
  const std::filesystem::path more = temp.path() / "more";
  for (int file = 0; file < 100; ++file) {
    std::filesystem::create_directories(more);
    std::filesystem::copy_file(tone.path, more / ("m" + std::to_string(file) + ".ogg"));
  }
  keeper.Drop({more});
  keeper.Drop({second});
  EXPECT_EQ(keeper.list().entryCount(), 400) << "the second drop did not wait for the first walk";
  ASSERT_TRUE(window.PumpUntil([&] { return !keeper.dropping(); }));
  EXPECT_EQ(keeper.list().entryCount(), 501);
  EXPECT_EQ(keeper.list().Entries().back().path, U((second / "extra.ogg").string()));

  // Closing while a drop walks: the walk ends, the file holds whole rows.
  keeper.Drop({tree});
  keeper.Close(playlist::PlaylistWindowState{});
  EXPECT_FALSE(keeper.dropping());
  const auto saved = playlist::LoadPlaylistFile(temp.path() / "playlistu.dat");
  EXPECT_GE(saved.entries.size(), 400u);
}

// A drop of thousands of files makes a file of megabytes, synced to the disk:
// the window goes on while it is written, the drop counts as ended once it
// is, and the writes reach the disk in the order they were made, the closing
// one last.
TEST_F(PlaylistDropTest, TheFileIsWrittenBesideTheWindowInTheOrderOfTheSaves) {
  const auto a = test::MakeOggFixture("write-a.ogg", 4410, 2, 44100, {});
  const auto b = test::MakeOggFixture("write-b.ogg", 4410, 2, 44100, {});
  const auto c = test::MakeOggFixture("write-c.ogg", 4410, 2, 44100, {});
  std::promise<void> release;
  const std::shared_future<void> released = release.get_future().share();
  std::mutex lock;
  std::vector<std::thread::id> writers;   // under lock
  std::vector<size_t> rowsWritten;        // under lock
  std::vector<int32_t> leftEdgesWritten;  // under lock
  keeper.writeFile = [&](const std::filesystem::path& path, std::span<const playlist::PlaylistEntry> entries,
                         const playlist::PlaylistWindowState& state) {
    {
      std::lock_guard guard(lock);
      writers.push_back(std::this_thread::get_id());
      rowsWritten.push_back(entries.size());
      leftEdgesWritten.push_back(state.left);
    }
    // Held until the test lets go; a write on the window's thread would
    // hold it (and fail below) only this long.
    released.wait_for(std::chrono::seconds(2));
    return playlist::SavePlaylistFile(path, entries, state);
  };
  continuous = true;  // nothing starts: only the rows and the writes count

  ASSERT_TRUE(keeper.Drop({a.path, b.path}));
  ASSERT_TRUE(window.PumpUntil([&] { return keeper.list().entryCount() == 2 && !keeper.dropping(); }));
  ASSERT_TRUE(window.PumpUntil([&] {
    std::lock_guard guard(lock);
    return !writers.empty();
  }));
  {
    std::lock_guard guard(lock);
    EXPECT_NE(writers[0], std::this_thread::get_id()) << "the window waited for the disk";
  }
  EXPECT_EQ(dropsEnded, 0) << "the drop ended before its rows were on the disk";

  // A second drop while the first one's file is still being written.
  ASSERT_TRUE(keeper.Drop({c.path}));
  ASSERT_TRUE(window.PumpUntil([&] { return keeper.list().entryCount() == 3 && !keeper.dropping(); }));
  release.set_value();
  ASSERT_TRUE(window.PumpUntil([&] { return dropsEnded == 2; }));

  playlist::PlaylistWindowState closing;
  closing.left = 77;
  keeper.Close(closing);
  std::lock_guard guard(lock);
  EXPECT_EQ(rowsWritten, (std::vector<size_t>{2, 3, 3}));
  EXPECT_EQ(leftEdgesWritten,
            (std::vector<int32_t>{playlist::kNoStoredPosition, playlist::kNoStoredPosition, 77}));
  const playlist::PlaylistFile saved = playlist::LoadPlaylistFile(temp.path() / "playlistu.dat");
  EXPECT_EQ(saved.entries.size(), 3u);
  EXPECT_EQ(saved.window.left, 77);
}

}  // namespace
}  // namespace miravo::app
