#include "app/multi_game_player.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <utility>

#include "app/game_track_starter.h"
#include "engine/playback_control.h"
#include "games/catalog.h"
#include "games/music_location.h"
#include "games/track_resolution.h"

namespace miravo::app {

namespace {

// Draws per tick in the random order, where most draws may come up on tracks
// already tried; a draw costs a set lookup, a look a few directory entries.
constexpr int kDrawsPerTick = 4096;

}  // namespace

MultiGamePlayer::MultiGamePlayer(engine::PlaybackEngine& engine, GameTrackStarter& starter,
                                 const settings::SettingsRecord& settings, platform::EnvironmentLookup env,
                                 std::mt19937::result_type seed)
    : engine_(engine), starter_(starter), settings_(settings), env_(std::move(env)), generator_(seed) {}

void MultiGamePlayer::Start() {
  active_ = true;
  sequencePosition_ = 0;
  engine_.state.trackInProgress = 0;
  engine_.state.loopCount = 0;
  missing_.clear();
  failed_.clear();
  failedStarts_ = 0;
  if (runningChanged) runningChanged(true);
}

void MultiGamePlayer::Stop() {
  active_ = false;
  if (runningChanged) runningChanged(false);
}

void MultiGamePlayer::End(bool nothingPlays) {
  Stop();
  if (nothingPlays) engine_.state.PlayTitle = kNothingToPlayText;
}

void MultiGamePlayer::Next() {
  if (!active_ || engine_.state.trackInProgress == 0) return;
  const bool audible = engine_.state.playing == 1 && !engine_.paused() && engine_.SourceOpen();
  // A paused track would never fade: it ends at once.
  audible ? engine_.FadeOut() : engine_.StopPlayback();
}

std::optional<games::MultiPlayPick> MultiGamePlayer::NextPick() {
  if (!gameChecked) return std::nullopt;
  if (randomOrder && randomOrder()) return games::DrawRandom(gameChecked, generator_);
  return games::NextFixed(gameChecked, sequencePosition_);
}

bool MultiGamePlayer::Skipped(const TrackKey& track) const {
  return missing_.contains(track) || failed_.contains(track);
}

bool MultiGamePlayer::AllSkipped() const {
  // Counted over the games that take part now: a box may have been unchecked since.
  const auto order = randomOrder && randomOrder() ? games::MultiPlayOrder::kRandom : games::MultiPlayOrder::kFixed;
  const auto tracks = static_cast<size_t>(games::TracksOf(gameChecked, order));
  if (missing_.size() + failed_.size() < tracks) return false;
  const auto& slots = games::MultiPlaySlots();
  auto counts = [&](const TrackKey& track) {
    const games::MultiPlaySlot& slot = slots[track.first];
    return games::IsTrackOf(slot, track.second, order) && gameChecked(slot.game);
  };
  std::set<TrackKey> skipped;
  std::copy_if(missing_.begin(), missing_.end(), std::inserter(skipped, skipped.end()), counts);
  std::copy_if(failed_.begin(), failed_.end(), std::inserter(skipped, skipped.end()), counts);
  return skipped.size() >= tracks;
}

bool MultiGamePlayer::StartPick(const games::MultiPlayPick& pick) {
  const uint64_t serial = engine_.playSerial();
  starter_.StartRow(games::MultiPlaySlots()[pick.slot].game, pick.row, /*withVideo=*/false);
  if (engine_.playSerial() != serial) return true;
  engine_.state.trackInProgress = 0;  // nothing plays, so no loop will end it
  return false;
}

void MultiGamePlayer::Tick() {
  if (!active_) return;
  // Below an operation of the engine (a tick inside its wait) nothing starts;
  // the tick comes again.
  if (engine_.busy() || engine_.state.trackInProgress == 1) return;

  // Each game's location is entered once in a tick, however many of its rows
  // are looked at; a game whose location is gone has none of its tracks.
  std::map<games::GameId, std::optional<games::MusicLocation>> locations;
  auto locationOf = [&](games::GameId game) -> const std::optional<games::MusicLocation>& {
    auto [at, added] = locations.try_emplace(game);
    if (added) at->second = games::EnterMusicLocation(game, settings_, env_);
    return at->second;
  };

  int probes = 0;
  for (int draw = 0; draw < kDrawsPerTick && probes < kProbesPerTick; ++draw) {
    const std::optional<games::MultiPlayPick> pick = NextPick();
    if (!pick) return End(false);  // no game checked
    const TrackKey track{pick->slot, pick->row};
    if (Skipped(track)) continue;
    ++probes;
    const games::MultiPlaySlot& slot = games::MultiPlaySlots()[pick->slot];
    const std::optional<games::MusicLocation>& location = locationOf(slot.game);
    if (!location) {
      for (int32_t row = 0; row < std::max(slot.randomRows, slot.fixedRows); ++row) {
        missing_.insert({pick->slot, row});
      }
      if (AllSkipped()) return End(true);
      continue;
    }
    const std::optional<games::CatalogRow> row = games::ReadRow(slot.game, pick->row);
    const games::GameRequest request = row ? games::BuildRequest(*row, settings_, env_) : games::GameRequest{};
    if (request.playTarget.empty() ||
        !games::GameTrackDataPresent(*location, request.lastRow, request.playTarget, row->title)) {
      missing_.insert(track);
      if (AllSkipped()) return End(true);
      continue;
    }
    if (StartPick(*pick)) {
      failed_.clear();
      failedStarts_ = 0;
      return;
    }
    // The next one at the next tick: a failed start may have taken its time.
    failed_.insert(track);
    if (++failedStarts_ >= kMaxFailedStarts || AllSkipped()) End(true);
    return;
  }
}

}  // namespace miravo::app
