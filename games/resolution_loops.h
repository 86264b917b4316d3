// The loop points that track resolution, not the loader, decides for a
// request: the catalog loops of games 10, 15 and 16 and the side files of
// games 11 to 13, read below the game's music location. The engine hands
// them to the loader with the request; the other games' loops come from
// their data.
#pragma once

#include <optional>
#include <string_view>

#include "games/music_location.h"
#include "games/track_layout.h"

namespace miravo::games {

// The loop of `request` ("XANA003.dec", "ys100_44.wav", "SSO001.wav",
// "bgm03.de2", "dinow_01(bgm.arc)", ...) in `location`; nullopt for the games
// whose loops come from their data. A missing side file or line: no loop.
std::optional<LoopPoints> ResolutionLoopOf(const MusicLocation& location, std::u16string_view request);

}  // namespace miravo::games
