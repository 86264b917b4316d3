// The stamp of a search for installed games (installed_game_search.h): what
// the search read, kept in the program folder so that a later start can tell
// with one stat of each item whether anything it depended on has changed.
// Parsing and formatting are pure functions of the bytes; SearchStampHolds
// looks at the disk and changes nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "games/game_registry.h"
#include "games/search_limits.h"
#include "platform/game_path.h"

namespace miravo::games {

// What a search read, kept so that a later start can tell with one look at
// each (a stat) whether anything the search depended on has changed: every
// folder it read, every configuration file, every place it found missing.
// FindGameFolders keeps it in "game_search_stamp.txt" in the program folder,
// with the games the search left as they were, and searches again only for
// other games or once something has changed.
struct SearchStamp {
  struct Item {
    char kind = '-';       // 'd' folder, 'f' regular file, 'o' anything else, '-' nothing there
    int64_t modified = 0;  // st_mtim, ns
    int64_t changed = 0;   // st_ctim, ns
    int64_t size = 0;
    std::filesystem::path path;
    bool operator==(const Item&) const = default;
  };
  std::string key;            // the environment and limits searched with
  std::vector<GameId> games;  // searched for, and their folders left as they were
  std::vector<Item> items;    // as the search saw them
};

inline constexpr const char* kSearchStampFileName = "game_search_stamp.txt";
inline constexpr size_t kMaxSearchStampItems = 8192;  // a search that read more keeps no stamp
inline constexpr size_t kMaxSearchStampBytes = size_t{4} << 20;

// The stamp's file and its bytes. Parsing is strict: a line it cannot read,
// an unknown code, a "\r" or NUL in the key or a path, more than
// kMaxSearchStampItems items or more than kMaxSearchStampBytes give nullopt.
// Formatting gives empty text for a stamp it cannot write (a tab, line break
// or NUL in the key or a path, a relative path).
std::optional<SearchStamp> ParseSearchStamp(std::span<const uint8_t> bytes);
std::string FormatSearchStamp(const SearchStamp& stamp);

// Whether a search for `games` with `key` would come to what the one of
// `stamp` came to: the key is the same, `games` are all among its games, and
// every item is still as it was.
bool SearchStampHolds(const SearchStamp& stamp, std::string_view key, std::span<const GameId> games);

// The key of a search in `env` with `limits`.
std::string SearchStampKey(const platform::EnvironmentLookup& env, const SearchLimits& limits);

}  // namespace miravo::games
