// Track resolution: from a chosen song-list row to what the engine plays. A
// request name relative to the game's music location (a file, or a key and
// an archive in parentheses), the loop points that the program rather than
// the data decides, and, at every start, the checks of the location, the
// rows that are movies and the rows that play another track than their own.
//
// Nothing here changes the process's current directory; locations are
// values (MusicLocation), and every name stays inside the game's folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "games/catalog.h"
#include "games/music_location.h"
#include "platform/game_path.h"
#include "settings/settings_record.h"

namespace miravo::games {

// Whether `game`'s song list may open: its installation folder and, for
// games 1 … 13 and 15, its music folder can be entered (games 11 … 13: the
// "44" folder or else the "22" folder). The other games check only the
// installation folder here; their music folder is checked at the start.
bool SongListLocationExists(GameId game, const settings::SettingsRecord& record,
                            const platform::EnvironmentLookup& env);

// What a chosen row asks the engine to play.
struct GameRequest {
  // The request name ("ED6001.ogg", "ys100_44.wav", "bgm44(wav.dat)", "E4S00",
  // "42music.wav", "★", ...). Empty when nothing can play (game −14 without a
  // WAV or an MP3 for the key): the caller shows the missing-file text.
  std::u16string playTarget;
  GameId kind = 0;      // the engine's SourceKind
  int32_t lastRow = 0;  // the row index (games 3 and 4: the number − 1, the same)
  // The loop of games 10 … 13, 15 and 16 (catalog loop, ".pos" file, loop
  // list); {0, 0} for the others, whose loops come from their data.
  LoopPoints loop;
};

// The request for `row`, with the location entered again for games 11 … 13
// (rate suffix and side files) and −14 (the WAV, else the MP3).
GameRequest BuildRequest(const CatalogRow& row, const settings::SettingsRecord& record,
                         const platform::EnvironmentLookup& env);

// What a start of a game track does.
enum class GameTrackOutcome {
  kPlayAudio,  // play `playTarget` from `musicFolder` (a movie may play beside it)
  kMovieOnly,  // a movie row without audio: nothing plays (the movie does, when shown)
  kMissing,    // the location, the file or the archive is missing
};

struct PreparedGameTrack {
  GameTrackOutcome outcome = GameTrackOutcome::kMissing;
  // The request to open: game 19's key with "DV.wav" or ".wav", the
  // replacement track of the rows that play another one, else unchanged.
  std::u16string playTarget;
  // Set for the replacement rows that play without a loop (games 15, 16).
  std::optional<LoopPoints> loop;
  std::filesystem::path musicFolder;  // relative requests open from here
  // The row's movie, resolved inside the game's folder (it may not exist);
  // nullopt when the row has none. It plays only when the caller shows videos.
  std::optional<std::filesystem::path> movie;
};

// The game-specific steps of a start: enter the music location, handle the
// special rows by `lastRow` (games −14 and −15 copy a movie out of their stage
// archive even when it will not be shown), and say what plays. `showVideo`
// is the main window's "動画も表示する".
PreparedGameTrack PrepareGameTrack(GameId game, int32_t lastRow, std::u16string_view playTarget, bool showVideo,
                                   const settings::SettingsRecord& record, const platform::EnvironmentLookup& env);

// Whether the data of a music row is there, looked at without decoding:
// the row prepares to play audio in `location` (entered by the caller, who
// may look at many rows of one game), and its Ogg file, or the file or
// archive entry the loader reads, opens. `rowTitle` is the catalog's title
// of the row. For the games of multi-game play (1 … 20), to pass over what
// is missing.
bool GameTrackDataPresent(const MusicLocation& location, int32_t lastRow, std::u16string_view playTarget,
                          std::u16string_view rowTitle);

}  // namespace miravo::games
