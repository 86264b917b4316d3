// Multi-game play: the games whose check boxes are ticked play one track
// after another, drawn at random or walked in a fixed order, each faded out
// by the engine's loop-count check once it has looped the set number of
// times. Driven by the main window's status tick (Tick, after the display),
// so it needs no thread of its own; every track starts through the song
// lists' own path (GameTrackStarter::StartRow) with "動画も表示する" off.
//
// Tracks that cannot play never stall the mode:
//  - a track whose data is missing (its folder, file or archive) is passed
//    over in the same tick, up to kProbesPerTick looks, and the walk or the
//    draw goes on at the next tick; it is not looked at again until the mode
//    starts anew, so a library that holds a few tracks of many games plays
//    them without gaps;
//  - a track whose start fails all the same (a damaged file, an archive
//    without the entry) is skipped, and the next one is tried at the next
//    tick;
//  - when every track of the checked games has been found missing or has
//    failed since the last track that started, or kMaxFailedStarts starts in
//    a row have failed, the mode ends and the title line says why.
//
// UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <random>
#include <set>
#include <utility>

#include "games/multi_play_order.h"
#include "platform/game_path.h"
#include "settings/settings_record.h"

namespace miravo::engine {
class PlaybackEngine;
}

namespace miravo::app {

class GameTrackStarter;

// The title line when the mode ends because nothing of the checked games plays.
inline constexpr char16_t kNothingToPlayText[] = u"再生できる曲がないため複数演奏を終了しました";

class MultiGamePlayer {
 public:
  static constexpr int kProbesPerTick = 256;
  static constexpr int kMaxFailedStarts = 3;

  // The generator is seeded once, from the system's entropy: every start of
  // the program draws another sequence. Tests hand a seed.
  MultiGamePlayer(engine::PlaybackEngine& engine, GameTrackStarter& starter,
                  const settings::SettingsRecord& settings, platform::EnvironmentLookup env,
                  std::mt19937::result_type seed = std::random_device{}());

  // The window's controls: a game's check box, and the order (1019: random).
  games::GameChecked gameChecked;
  std::function<bool()> randomOrder;
  // Told whenever the mode starts or ends (the window enables 1025 again).
  std::function<void(bool running)> runningChanged;

  // Button 1025: the mode runs from the first track of the order; nothing
  // plays before the next tick.
  void Start();
  // Button 1001 (before its stop): the mode ends.
  void Stop();
  // Every status tick, after the display and the engine's own checks.
  void Tick();
  // The desktop's "next": the track in progress fades out now (stops at
  // once when it is paused or no longer plays); the next tick moves on.
  void Next();

  bool running() const { return active_; }
  int32_t sequencePosition() const { return sequencePosition_; }

 private:
  using TrackKey = std::pair<size_t, int32_t>;  // slot, row
  // Where the next track comes from.
  std::optional<games::MultiPlayPick> NextPick();
  // Found missing in this run, or failed since the last track that started.
  bool Skipped(const TrackKey& track) const;
  // Every track of the games that take part now is.
  bool AllSkipped() const;
  // Starts `pick`; false when the start failed.
  bool StartPick(const games::MultiPlayPick& pick);
  int32_t TracksInOrder() const;
  void End(bool nothingPlays);

  engine::PlaybackEngine& engine_;
  GameTrackStarter& starter_;
  const settings::SettingsRecord& settings_;
  platform::EnvironmentLookup env_;
  std::mt19937 generator_;
  bool active_ = false;
  int32_t sequencePosition_ = 0;
  std::set<TrackKey> missing_;  // data not there, since the mode started
  std::set<TrackKey> failed_;   // started and failed, since the last track that started
  int failedStarts_ = 0;
};

}  // namespace miravo::app
