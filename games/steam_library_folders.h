// Steam's list of its library folders, "libraryfolders.vdf" (Valve's
// KeyValues text): a "libraryfolders" object whose numbered entries are
// either objects with a "path" (the current form) or, in files written by
// older clients, the path itself. Each library holds a "steamapps" folder with
// the games' files in "common" and Proton's prefixes in "compatdata".
//
// The file comes from outside: reading it is a pure function of its bytes,
// with limits on size, nesting and string length, so that no input can crash
// it or make it run long.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

namespace miravo::games {

inline constexpr size_t kMaxLibraryFoldersBytes = size_t{1} << 20;  // a bigger file is ignored
inline constexpr int kMaxLibraryFoldersDepth = 16;                  // objects inside objects
inline constexpr size_t kMaxLibraryFoldersString = 4096;            // bytes of one key or value

// The library folders `vdf` names, in file order, each once. A path is kept
// only when it is absolute and has no ".." component; it is returned
// lexically normal, without a trailing "/". Reading ends at the first thing
// that breaks the limits or the syntax (an unterminated string, a stray "}",
// the end of a truncated file): what was read before it is kept.
std::vector<std::filesystem::path> SteamLibraryFolders(std::span<const uint8_t> vdf);

}  // namespace miravo::games
