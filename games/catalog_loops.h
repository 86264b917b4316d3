// The loops that games 10, 15 and 16 keep in the program rather than in
// their data: one table per game, keyed by the track's number, and the rule
// that turns a row's values into loop points. A number without an entry has
// no loop. Frames are 4 bytes (16-bit stereo).
#pragma once

#include <optional>
#include <string_view>

#include "games/game_registry.h"
#include "games/track_layout.h"

namespace miravo::games {

// Game 10 ("XANA"): start and end frames of track `number` (the row's three
// leading digits); length = end − start.
LoopPoints XanaduLoop(int number);
// Game 15: start and end frames of track `number` (the key's last two digits,
// "bgm01" → 1); length = end − start.
LoopPoints GuruminLoop(int number);
// Game 16: the table holds seconds; start = ⌊start × 44,100⌋ and length =
// ⌊end × 44,100⌋ − start, in double precision. Number 1 … 33 from the key's
// last two digits ("dinow_01" → 1); 0 is the movie row, without a loop.
LoopPoints DinosaurLoop(int number);

// The catalog loop of a request as the player builds it for these games:
// "XANA003.dec" (game 10), "bgm03.de2" (game 15), "dinow_01(bgm.arc)"
// (game 16). Nullopt when `game` keeps its loops elsewhere; no loop when the
// request carries no number the table knows.
std::optional<LoopPoints> CatalogLoopOfRequest(GameId game, std::u16string_view request);

}  // namespace miravo::games
