// The demo library's title files: the songs' descriptive titles ("A minor,
// 96 bpm") for the rows of each game's list that the library holds, in the
// form the player reads from "titles/<game code>.txt" in its program folder.
#pragma once

#include <filesystem>
#include <string>

#include "games/game_registry.h"

namespace miravo::demo {

// The title file of `game` for the library at `prefix` (written there
// already): one "key<TAB>title" line per row whose request the library holds.
std::string DemoTitleFile(const std::filesystem::path& prefix, games::GameId game);

// Writes every game's title file into `folder` ("<code>.txt", each written
// whole under a temporary name first). Throws std::runtime_error when a file
// cannot be written.
void WriteDemoTitleFiles(const std::filesystem::path& prefix, const std::filesystem::path& folder);

}  // namespace miravo::demo
