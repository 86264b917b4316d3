// The loop side files as track resolution reads them, below a game's music
// location: the ".pos" files of games 11 and 12 and the loop lists of game
// 13. A file that is missing, too large or unmatched means no loop. Frames
// are 4 bytes.
#pragma once

#include <string_view>

#include "games/loop_files.h"
#include "games/music_location.h"

namespace miravo::games {

// The ".pos" file `name` (relative to the music folder) read with `rule`.
LoopPoints ReadPosFileIn(const MusicLocation& location, std::u16string_view name, PosRule rule);

// Game 13: the loop of `key` from "..\..\WAVE_CD.DAT" (factor 22.05) when
// the location plays at 22,050 Hz, else from "..\..\WAVE_DVD.DAT" (44.1).
LoopPoints ReadSorcerianLoop(const MusicLocation& location, std::u16string_view key);

}  // namespace miravo::games
