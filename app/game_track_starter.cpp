/*
 * Turns a game button or a given row into a running game track. Both ways in end in
 * StartChosenRow, which stops the engine, writes target, kind, row and loop into the shared engine
 * state and starts playback. PrepareGameTrack then reads that state back at the engine's request,
 * swaps in the resolved target and loop, and offers the movie. Failures show on the title line.
 */
#include "app/game_track_starter.h"

#include <utility>

#include "games/game_registry.h"
#include "games/game_track_loader.h"
#include "games/track_resolution.h"

namespace miravo::app {

GameTrackStarter::GameTrackStarter(engine::PlaybackEngine& engine, games::GameTrackLoader& loader,
                                   const settings::SettingsRecord& settings, platform::EnvironmentLookup env,
                                   std::filesystem::path programFolder)
    : engine_(engine),
      loader_(loader),
      settings_(settings),
      env_(std::move(env)),
      programFolder_(std::move(programFolder)) {}

void GameTrackStarter::OnGameButton(int buttonId) {
  const games::GameInfo* game = games::FindGameByButton(buttonId);
  if (!game) return;
  // No list for a game whose folder cannot be entered: the title line says why.
  if (!games::SongListLocationExists(game->id, settings_, env_)) {
    engine_.state.PlayTitle = engine::kMissingFileOrFolder;
    return;
  }
  const games::TitleFile titles = games::ReadTitleFile(programFolder_, game->id);
  if (!runSongList) return;
  const std::optional<games::CatalogRow> row = runSongList(game->id, engine_.state.lastRow, titles);
  if (!row) return;  // nothing chosen: what plays goes on
  StartChosenRow(*row, titles);
}

// True means that the row exists, not that it plays: StartChosenRow may still stop at the
// missing-file title.
bool GameTrackStarter::StartRow(games::GameId game, int32_t row, bool withVideo) {
  const std::optional<games::CatalogRow> chosen = games::ReadRow(game, row);
  if (!chosen) return false;
  // Puts the flag back on return or exception, so that a later replay or button start may show
  // video again.
  struct RestoreVideo {
    bool& allowed;
    ~RestoreVideo() { allowed = true; }
  } restore{videoAllowed_};
  videoAllowed_ = withVideo;
  StartChosenRow(*chosen, games::ReadTitleFile(programFolder_, game));
  return true;
}

void GameTrackStarter::StartChosenRow(const games::CatalogRow& row, const games::TitleFile& titles) {
  // The list may have been open for a long time: the location is entered
  // again after what played has stopped.
  engine_.StopPlayback();
  engine::EngineState& state = engine_.state;
  state.PlayTitle = games::ShownTitle(row, titles);
  const games::GameRequest request = games::BuildRequest(row, settings_, env_);
  // An empty target is how a failed request shows. Leaving here means that only the title is set,
  // and the row, kind and loop fields are not overwritten with values of a request that cannot
  // start.
  if (request.playTarget.empty()) {
    state.PlayTitle = engine::kMissingFileOrFolder;
    return;
  }
  // The loader tells rows that share a file apart by the catalog's own title.
  loader_.SetRowTitle(row.title);
  state.PlayTarget = request.playTarget;
  state.RequestedKind = request.kind;
  state.lastRow = request.lastRow;
  state.loopStart = request.loop.start;
  state.loopLength = request.loop.length;
  engine_.StartPlayback();
}

engine::GameTrackPlan GameTrackStarter::PrepareGameTrack(engine::EngineState& state) {
  // The flag is tested first, so a start without video never asks showVideo; an unset callback
  // counts as off.
  const bool video = videoAllowed_ && showVideo && showVideo();
  games::PreparedGameTrack prepared =
      games::PrepareGameTrack(state.CurrentKind, state.lastRow, state.PlayTarget, video, settings_, env_);
  // Missing data returns an empty plan before anything is written to state.
  if (prepared.outcome == games::GameTrackOutcome::kMissing) return {};
  state.PlayTarget = std::move(prepared.playTarget);
  // A loop found here replaces the one StartChosenRow took from the request; without one, that
  // loop stays.
  if (prepared.loop) {
    state.loopStart = prepared.loop->start;
    state.loopLength = prepared.loop->length;
  }
  if (video && prepared.movie && playMovie) playMovie(*prepared.movie);
  const engine::GameTrackStart start = prepared.outcome == games::GameTrackOutcome::kMovieOnly
                                           ? engine::GameTrackStart::kNoAudio
                                           : engine::GameTrackStart::kPlay;
  return {start, std::move(prepared.musicFolder)};
}

}  // namespace miravo::app
