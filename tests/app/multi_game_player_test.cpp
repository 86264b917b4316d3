// Multi-game play on the real engine with a hand-turned sound device, over
// the demo library: which tracks follow each other, when the engine's
// loop-count check fades them, and that the next one starts in the very tick
// the previous one ended. Ticks run as the main window runs them: the
// engine's status tick, then multi-game play's.
#include "app/multi_game_player.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "app/game_track_starter.h"
#include "engine/fade.h"
#include "games/game_track_loader.h"
#include "tests/support/manual_playback.h"
#include "tests/support/temp_dir.h"
#include "tools/demo/demo_library.h"
#include "platform/utf.h"

namespace miravo::app {
namespace {

namespace fs = std::filesystem;

class MultiGamePlayerTest : public test::ManualPlaybackTest {
 protected:
  void SetUp() override {
    ManualPlaybackTest::SetUp();
    engine.seams.loadGameTrack = loader.AsSeam();
    engine.seams.prepareGameTrack = [this](engine::EngineState& state) { return starter.PrepareGameTrack(state); };
    starter.showVideo = [] { return true; };  // "動画も表示する" on: multi-game play shows none
    starter.playMovie = [this](const fs::path&) { ++moviesShown; };
    player.gameChecked = [this](games::GameId game) { return checked.contains(game); };
    player.randomOrder = [this] { return random; };
    player.runningChanged = [this](bool running) { runningShown.push_back(running); };
    window.loopCountSetting = 1000;
  }

  void Install(std::initializer_list<games::GameId> games) {
    for (const games::GameId game : games) demo::WriteDemoGame(prefix, game);
  }

  // One tick of the window: the engine's checks, then multi-game play.
  void Tick() {
    window.PumpMessages();  // what the feeder posted (a track's end)
    window.multiGamePlaying = player.running();
    engine.StatusTick();
    player.Tick();
    window.multiGamePlaying = player.running();
  }

  // Ticks until a track other than the one playing now has started; the
  // ticks it took (-1 when none started within `limit`).
  int TicksToNextStart(int limit = 5) {
    const uint64_t serial = engine.playSerial();
    for (int tick = 1; tick <= limit; ++tick) {
      Tick();
      if (engine.playSerial() != serial) return tick;
    }
    return -1;
  }

  // The tracks started one after another, each ended by a stop.
  std::vector<std::u16string> Play(int tracks) {
    std::vector<std::u16string> started;
    for (int i = 0; i < tracks; ++i) {
      if (TicksToNextStart() != 1) break;
      started.push_back(engine.state.PlayTarget);
      engine.StopPlayback();
    }
    return started;
  }

  test::TempDir temp;
  fs::path prefix = temp.path() / "prefix";
  platform::EnvironmentLookup env = [this](const char* name) -> std::optional<std::string> {
    if (std::string_view(name) == "WINEPREFIX") return prefix.string();
    return std::nullopt;
  };
  const settings::SettingsRecord record = settings::DefaultSettings();
  games::GameTrackLoader loader{record, env};
  GameTrackStarter starter{engine, loader, record, env, temp.path() / "program"};
  MultiGamePlayer player{engine, starter, record, env, 1};
  std::set<games::GameId> checked;
  bool random = false;
  int moviesShown = 0;
  std::vector<bool> runningShown;
};

TEST_F(MultiGamePlayerTest, FixedOrderPlaysWhatTheLibraryHoldsRowByRowAndWraps) {
  Install({3, 19, 4});
  struct Case {
    std::set<games::GameId> checked;
    std::vector<std::u16string> expected;
  };
  const std::vector<Case> cases = {
      // ED4: rows 0, 3 and 4 are in the library (rows 1 and 2 are left out).
      {{19}, {u"E4S00DV.wav", u"E4B01DV.wav", u"E4N28DV.wav", u"E4S00DV.wav", u"E4B01DV.wav"}},
      // YSF: rows 0 … 2, then row 21's own file, then row 0 again.
      {{3}, {u"y3bg01.ogg", u"y3bg02.ogg", u"y3bg03.ogg", u"y3bg22a.ogg", u"y3bg01.ogg"}},
      // YS6 comes before YSF in the order.
      {{3, 4},
       {u"Ys6_01.ogg", u"Ys6_02.ogg", u"Ys6_03.ogg", u"y3bg01.ogg", u"y3bg02.ogg", u"y3bg03.ogg", u"y3bg22a.ogg",
        u"Ys6_01.ogg"}},
  };
  for (const Case& c : cases) {
    checked = c.checked;
    player.Start();
    EXPECT_EQ(Play(static_cast<int>(c.expected.size())), c.expected);
    EXPECT_TRUE(player.running());
    player.Stop();
  }
  EXPECT_EQ(moviesShown, 0);
}

TEST_F(MultiGamePlayerTest, ATrackFadesAfterTheSetLoopsAndTheNextStartsInTheTickItEnds) {
  Install({4});
  checked = {4};
  window.loopCountSetting = 3;
  player.Start();
  ASSERT_EQ(TicksToNextStart(), 1);
  ASSERT_EQ(engine.state.PlayTarget, u"Ys6_01.ogg");
  ASSERT_NE(engine.state.loopLength, 0);

  // Listen a little at a time, a tick after each piece.
  int32_t loopsAtFade = -1;
  float lastGain = 1.0f;
  bool fadeRestarted = false;
  const uint64_t first = engine.playSerial();
  for (int piece = 0; piece < 4000 && engine.playSerial() == first; ++piece) {
    Hear(4096, 4096);
    const int32_t loops = engine.state.loopCount;
    const bool fadingBefore = engine.state.gainStep.load() != 0.0f;
    Tick();
    if (engine.playSerial() != first) break;
    if (!fadingBefore && engine.state.gainStep.load() != 0.0f) loopsAtFade = loops;
    if (loopsAtFade >= 0) {
      fadeRestarted |= engine.state.gain.load() > lastGain;
      lastGain = engine.state.gain.load();
    }
  }
  EXPECT_EQ(loopsAtFade, 3) << "the fade begins at the tick after the third jump";
  EXPECT_FALSE(fadeRestarted);
  // The tick that ended the faded track started the next one.
  ASSERT_NE(engine.playSerial(), first);
  EXPECT_EQ(engine.state.PlayTarget, u"Ys6_02.ogg");
  EXPECT_EQ(engine.state.playing, 1);
  EXPECT_EQ(engine.state.gain.load(), 1.0f);
  EXPECT_EQ(engine.state.gainStep.load(), 0.0f);
}

TEST_F(MultiGamePlayerTest, LoopCountZeroFadesEveryTrackAtItsFirstTick) {
  Install({4});
  checked = {4};
  window.loopCountSetting = 0;  // also what a text that is no number gives
  player.Start();
  ASSERT_EQ(TicksToNextStart(), 1);
  EXPECT_EQ(engine.state.gainStep.load(), 0.0f);
  Tick();
  EXPECT_EQ(engine.state.gainStep.load(), engine::kFadeStep);
}

TEST_F(MultiGamePlayerTest, ATrackWithoutLoopPlaysToItsEndAndTheNextFollows) {
  Install({17});
  checked = {17};
  player.Start();
  ASSERT_EQ(TicksToNextStart(), 1);
  ASSERT_EQ(engine.state.PlayTarget, u"VT01DA.wav");
  ASSERT_EQ(engine.state.loopLength, 0);
  const uint64_t first = engine.playSerial();
  const size_t trackBytes = static_cast<size_t>(engine.state.totalBytes);
  // The lead-in, the track, and the ring's turn of silence after it.
  Hear(engine::AudioStream::FirstFillOffset + trackBytes + engine::AudioStream::RingBytes + 65536, 8192);
  ASSERT_TRUE(window.PumpUntil([&] { return engine.state.trackInProgress == 0; }));
  EXPECT_EQ(engine.playSerial(), first) << "nothing started before the tick";
  EXPECT_EQ(TicksToNextStart(), 1);
  EXPECT_EQ(engine.state.PlayTarget, u"VT03DA.wav");
}

TEST_F(MultiGamePlayerTest, TheModeEndsWhenNoGameIsCheckedAndWhenNothingCanPlay) {
  Install({4});
  // Nothing checked: the first tick ends the mode and starts nothing.
  player.Start();
  EXPECT_EQ(TicksToNextStart(), -1);
  EXPECT_FALSE(player.running());
  EXPECT_EQ(runningShown, (std::vector<bool>{true, false}));

  // The folder of the only checked game disappears while its track plays.
  checked = {4};
  player.Start();
  ASSERT_EQ(TicksToNextStart(), 1);
  fs::remove_all(prefix / "drive_c" / "FALCOM");
  engine.StopPlayback();
  Tick();
  EXPECT_FALSE(player.running());
  EXPECT_EQ(engine.state.PlayTitle, kNothingToPlayText);
  EXPECT_EQ(engine.state.playing, 0);

  // Games checked whose data is not there at all: the first tick ends it, in
  // either order.
  for (const bool randomOrder : {false, true}) {
    random = randomOrder;
    checked = {1, 2, 20};
    player.Start();
    Tick();
    EXPECT_FALSE(player.running()) << randomOrder;
  }
}

TEST_F(MultiGamePlayerTest, AnUncheckedGameLetsItsTrackFinishAndTheNextComesFromAnother) {
  Install({3, 4});
  checked = {3, 4};
  player.Start();
  ASSERT_EQ(TicksToNextStart(), 1);
  ASSERT_EQ(engine.state.PlayTarget, u"Ys6_01.ogg");
  checked = {3};
  for (int i = 0; i < 5; ++i) Tick();
  EXPECT_EQ(engine.state.PlayTarget, u"Ys6_01.ogg");
  EXPECT_EQ(engine.state.gainStep.load(), 0.0f);
  engine.StopPlayback();
  ASSERT_EQ(TicksToNextStart(), 1);
  EXPECT_EQ(engine.state.PlayTarget, u"y3bg01.ogg");
}

TEST_F(MultiGamePlayerTest, AStartThatFailsIsSkippedAndFailuresInARowEndTheMode) {
  Install({3});
  checked = {3};
  const fs::path music = demo::FolderInPrefix(prefix, games::FindGame(3)->defaultFolder) / "RELEASE" / "MUSIC";
  ASSERT_TRUE(fs::exists(music / "y3bg02.ogg")) << music;
  std::ofstream(music / "y3bg02.ogg", std::ios::trunc) << "no Ogg stream";
  player.Start();
  ASSERT_EQ(TicksToNextStart(), 1);
  EXPECT_EQ(engine.state.PlayTarget, u"y3bg01.ogg");
  engine.StopPlayback();
  // The damaged file's start fails in this tick; the next tick goes on.
  EXPECT_EQ(TicksToNextStart(), 2);
  EXPECT_EQ(engine.state.PlayTarget, u"y3bg03.ogg");
  EXPECT_TRUE(player.running());

  // Every file damaged: three failed starts in a row end the mode.
  for (const char* name : {"y3bg01.ogg", "y3bg03.ogg", "y3bg22a.ogg"}) {
    std::ofstream(music / name, std::ios::trunc) << "no Ogg stream";
  }
  engine.StopPlayback();
  EXPECT_EQ(TicksToNextStart(10), -1);
  EXPECT_FALSE(player.running());
  EXPECT_EQ(engine.state.PlayTitle, kNothingToPlayText);
}

TEST_F(MultiGamePlayerTest, ManyTracksInEitherOrderEachStartInTheTickThePreviousEnded) {
  // Every game of the order, each holding a few of its tracks: most draws
  // and steps land on rows the library does not hold.
  std::vector<games::GameId> all;
  for (const auto& slot : games::MultiPlaySlots()) all.push_back(slot.game);
  for (const games::GameId game : all) demo::WriteDemoGame(prefix, game);
  checked = std::set<games::GameId>(all.begin(), all.end());
  for (const bool randomOrder : {false, true}) {
    SCOPED_TRACE(randomOrder ? "random" : "fixed");
    random = randomOrder;
    player.Start();
    std::set<games::GameId> games;
    for (int track = 0; track < 100; ++track) {
      ASSERT_EQ(TicksToNextStart(1), 1)
          << "track " << track << " " << platform::Utf16ToUtf8(engine.state.PlayTarget) << " "
          << platform::Utf16ToUtf8(engine.state.PlayTitle) << " kind " << engine.state.RequestedKind;
      games.insert(engine.state.CurrentKind);
      engine.StopPlayback();
    }
    EXPECT_GE(games.size(), randomOrder ? 15u : 10u);
  }
}

TEST_F(MultiGamePlayerTest, NextFadesTheTrackNowAndAPausedOneEndsAtOnce) {
  Install({4});
  checked = {4};
  player.Next();  // not running: nothing
  player.Start();
  ASSERT_EQ(TicksToNextStart(), 1);
  player.Next();
  EXPECT_EQ(engine.state.gainStep.load(), engine::kFadeStep);
  engine.StopPlayback();
  ASSERT_EQ(TicksToNextStart(), 1);
  engine.TogglePause();
  player.Next();
  EXPECT_EQ(engine.state.playing, 0);
  EXPECT_EQ(TicksToNextStart(), 1);
  EXPECT_EQ(engine.state.PlayTarget, u"Ys6_03.ogg");
}

}  // namespace
}  // namespace miravo::app
