// A song-list row or a game's request opened in a TrackRenderer as the
// player opens it: the same music location, resolution, loop and loader, for
// the command-line renderer and the soundtrack export. Messages are written
// for a terminal or a log, with the player's text for a missing file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine/track_render.h"
#include "games/catalog.h"
#include "games/game_registry.h"
#include "games/title_file.h"
#include "games/track_resolution.h"
#include "platform/game_path.h"
#include "settings/settings_record.h"

namespace miravo::games {

// A game track to open: a request as the game asks for it, or what a row
// resolves to.
struct GameTrackToOpen {
  std::u16string request;
  std::optional<LoopPoints> loop;          // the row's; nullopt: what resolution knows of the request
  std::optional<std::u16string> rowTitle;  // the catalog title the loader tells shared files apart by
};

// Opens `wanted` of `game` in `renderer`, loading a memory track on the
// calling thread. Nothing, or why it could not be opened.
std::optional<std::string> OpenGameTrack(const GameTrackToOpen& wanted, const GameInfo& game,
                                         const settings::SettingsRecord& record,
                                         const platform::EnvironmentLookup& env, engine::TrackRenderer& renderer);

// What row `rowIndex` of `game`'s song list resolves to as its double click
// would, with the video option off.
struct ResolvedRow {
  enum class Outcome {
    kPlay,       // `track` is set
    kNoRow,      // the list has no such row
    kMissing,    // the row's data is not where the game keeps it
    kMovieOnly,  // a movie without audio
  };
  Outcome outcome = Outcome::kNoRow;
  std::optional<GameTrackToOpen> track;
  std::u16string title;  // the title the list shows (the title file's, else the catalog's)
  bool movie = false;    // the row is a movie row ("★")
  std::string message;   // why there is no track
};
ResolvedRow ResolveRow(GameId game, int32_t rowIndex, const TitleFile& titles,
                       const settings::SettingsRecord& record, const platform::EnvironmentLookup& env);

// The player's text for a file or folder that is not there, in UTF-8.
std::string MissingText();

}  // namespace miravo::games
