/*
 * Turns a song-list row into a request with its loop and title, and opens such a request in a
 * TrackRenderer. The steps are separate: ResolveRow ends at a GameTrackToOpen, which a caller can
 * hand to OpenGameTrack, and that finds the music location itself from the settings and
 * environment it is given. Failures come back as text, and nothing is kept between calls.
 */
#include "games/row_track.h"

#include <atomic>
#include <memory>

#include "engine/memory_track.h"
#include "engine/playback_control.h"
#include "engine/source_kind.h"
#include "games/game_track_loader.h"
#include "games/music_location.h"
#include "games/resolution_loops.h"
#include "platform/utf.h"

namespace miravo::games {

using platform::Utf16ToUtf8;

std::string MissingText() { return Utf16ToUtf8(engine::kMissingFileOrFolder); }

namespace {

// Where a request was looked for, for a message.
std::string TriedPath(const MusicLocation& location, const std::string& request) {
  // A request inside an archive has no path of its own, so it follows in brackets: "a.wav" in
  // /m/bgm.arc gives "/m/bgm.arc (a.wav)".
  if (!location.archiveFile.empty()) return location.archiveFile.string() + " (" + request + ")";
  return (location.musicFolder / request).string();
}

}  // namespace

std::optional<std::string> OpenGameTrack(const GameTrackToOpen& wanted, const GameInfo& game,
                                         const settings::SettingsRecord& record,
                                         const platform::EnvironmentLookup& env, engine::TrackRenderer& renderer) {
  const std::string requestText = Utf16ToUtf8(wanted.request);
  const auto location = EnterMusicLocation(game.id, record, env);
  // Without a location there is no path to name, so the message gives the folder setting as it
  // stands, then the game's subfolders and archive.
  if (!location) {
    std::string tried = Utf16ToUtf8(settings::GetString(record.*game.folderField));
    for (const auto& choice : game.FolderChoices()) {
      if (!choice.subPath.empty()) tried += " (" + Utf16ToUtf8(choice.subPath) + ")";
    }
    if (!game.archive.empty()) tried += " (" + Utf16ToUtf8(game.archive) + ")";
    return MissingText() + ": " + tried;
  }

  // Ogg games open from a file path; `wanted.loop` and `wanted.rowTitle` play no part here.
  if (engine::IsOggGameKind(game.id)) {
    const auto path = location->Resolve(wanted.request);
    if (!path || !renderer.OpenOgg(path->string()))
      return MissingText() + ": " + TriedPath(*location, requestText);
    return std::nullopt;
  }

  // A memory track: the loop resolution decides, then the loader.
  auto track = std::make_unique<engine::MemoryTrack>();
  // A loop in `wanted` wins even when its points are zero; nullopt alone asks resolution.
  const LoopPoints loop =
      wanted.loop ? *wanted.loop : ResolutionLoopOf(*location, wanted.request).value_or(LoopPoints{});
  track->loopStart = loop.start;
  track->loopLength = loop.length;
  GameTrackLoader loader(record, env);
  if (wanted.rowTitle) loader.SetRowTitle(*wanted.rowTitle);
  // Load runs on this thread, so both flags can live on the stack; `abort` is const and stays 0.
  std::atomic<int32_t> ready{0};
  const std::atomic<int32_t> abort{0};
  loader.Load(game.id, wanted.request, *track, track->ProgressWith(ready, abort));
  if (!renderer.OpenMemory(std::move(track))) return MissingText() + ": " + TriedPath(*location, requestText);
  return std::nullopt;
}

ResolvedRow ResolveRow(GameId game, int32_t rowIndex, const TitleFile& titles,
                       const settings::SettingsRecord& record, const platform::EnvironmentLookup& env) {
  ResolvedRow resolved;
  const auto row = ReadRow(game, rowIndex);
  if (!row) {
    // An empty catalog is handled apart because 0 - 1 in size_t would wrap to a huge last row.
    const size_t count = CatalogTexts(game).size();
    resolved.message = "game " + std::to_string(game) + " has no row " + std::to_string(rowIndex) +
                       " (rows 0 ... " + std::to_string(count == 0 ? 0 : count - 1) + ")";
    return resolved;
  }
  // Filled in before the outcome is known, so a missing row still has its title and movie mark.
  resolved.title = ShownTitle(*row, titles);
  resolved.movie = row->movie;
  const GameRequest request = BuildRequest(*row, record, env);
  const PreparedGameTrack prepared =
      PrepareGameTrack(game, request.lastRow, request.playTarget, /*showVideo=*/false, record, env);
  const std::string rowText = "row " + std::to_string(row->row);
  switch (prepared.outcome) {
    case GameTrackOutcome::kMissing:
      resolved.outcome = ResolvedRow::Outcome::kMissing;
      resolved.message = MissingText() + ": " + rowText + " (" +
                         (request.playTarget.empty() ? std::string("no file for its key ") + Utf16ToUtf8(row->key)
                                                     : Utf16ToUtf8(request.playTarget)) +
                         ")";
      return resolved;
    case GameTrackOutcome::kMovieOnly:
      resolved.outcome = ResolvedRow::Outcome::kMovieOnly;
      resolved.message = rowText + " is a movie without audio" +
                         (prepared.movie ? ": " + prepared.movie->string() : std::string());
      return resolved;
    case GameTrackOutcome::kPlayAudio: break;
  }
  resolved.outcome = ResolvedRow::Outcome::kPlay;
  // The loop found in preparation goes before the request's. Either way `loop` is set, so
  // OpenGameTrack will not call ResolutionLoopOf for this track.
  resolved.track = GameTrackToOpen{prepared.playTarget, prepared.loop.value_or(request.loop), row->title};
  return resolved;
}

}  // namespace miravo::games
