// The games' song lists as miravo-render prints them (--list): every row
// with its key, the request the game button builds from it, where the
// track's loop comes from, and the title the list shows.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "settings/settings_record.h"
#include "games/catalog.h"
#include "games/title_file.h"
#include "games/track_resolution.h"
#include "platform/game_path.h"

namespace miravo::render {

struct ListedRow {
  int32_t index = 0;
  std::u16string key;      // the key, or the number's digits as the row shows them (may be empty)
  std::u16string request;  // as the game button builds it; empty: no file for it (game −14)
  std::u16string title;    // the title file's, else the catalog's
  std::string_view loopSource;
  games::LoopPoints loop;  // the loop the request carries; {0, 0} when the data holds it
  bool movie = false;      // the row begins with "★"
};

// Where the loop of `row`'s track comes from, in a word or two:
//   "ogg tags"    LOOPSTART/LOOPLENGTH of the Ogg file (games 1 … 9)
//   "catalog"     the program's table (games 10, 15, 16); "none" for a row
//                 the table gives no loop
//   ".pos"        the side file beside the WAV (games 11, 12, 19)
//   "loop list"   WAVE_DVD.DAT or WAVE_CD.DAT (game 13)
//   "wav.dat"     the loop text inside the archive (game 14)
//   "trailer"     the loop trailer at the end of the WAV (games 18, 20)
//   "whole file"  the whole track loops (games 17, −11 … −15)
//   "once"        the track plays once (the tracks those games play once)
//   "none"        no file to play (game −14 without its WAV or MP3)
//   "movie"       a movie row: its movie, or another track, plays
std::string_view LoopSourceOf(const games::CatalogRow& row, const games::GameRequest& request);

// Every row of `game`'s song list. Reads the game's folder only where the
// request depends on it (games 11 … 13 and −14); writes nothing.
std::vector<ListedRow> ListSongRows(games::GameId game, const settings::SettingsRecord& record,
                                    const platform::EnvironmentLookup& env, const games::TitleFile& titles);

// One line per row: index, key, request, loop source and title, separated by
// tabs ("-" for an empty key or request).
std::string SongListText(const std::vector<ListedRow>& rows);

// A JSON array with one object per row: index, key, request, title, loop,
// loopStart, loopLength, movie.
std::string SongListJson(const std::vector<ListedRow>& rows);

}  // namespace miravo::render
