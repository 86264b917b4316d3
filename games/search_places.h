// The places where the search for installed games (installed_game_search.h)
// looks: the Wine prefixes and Steam libraries of every launcher found in
// the environment given, and the one value of a Lutris YAML file the list
// needs. Listing the places reads folders and configuration files only,
// writes nothing, and reads the environment only through the lookup given.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "games/search_limits.h"
#include "platform/game_path.h"

namespace miravo::games {

// One place where games may be installed.
struct SearchPlace {
  enum class Kind {
    kPrefix,        // a Wine prefix: `folder` holds drive_c
    kSteamLibrary,  // `folder` holds steamapps/common
  };
  Kind kind = Kind::kPrefix;
  std::filesystem::path folder;  // canonical
  std::string where;             // for people: "Lutris prefix ~/Games/sora", "Steam library /mnt/games"
};

// The places of every launcher found, in the order they are searched: Wine,
// Lutris, Bottles, PlayOnLinux, Steam's libraries, Proton's prefixes; each
// folder once.
std::vector<SearchPlace> ListSearchPlaces(const platform::EnvironmentLookup& env, const SearchLimits& limits = {},
                                          SearchStats* stats = nullptr);

// One value of a YAML file as Lutris writes its configurations: the scalar
// of `key` among the direct children of the top-level mapping `section`
// ("game" → "prefix"), or at the top level when `section` is empty. Plain,
// '...' and "..." scalars are read; null, empty values, other forms and lines
// longer than 4,096 bytes give nothing. A pure function of the bytes.
std::optional<std::string> LutrisConfigValue(std::span<const uint8_t> yaml, std::string_view section,
                                             std::string_view key);

// For the search itself, which reads the places through its own reader (so
// that the cap and the stamp cover the places too).
class FolderReader;

// ListSearchPlaces through `reader`.
std::vector<SearchPlace> CollectPlaces(FolderReader& reader, const platform::EnvironmentLookup& env,
                                       const SearchLimits& limits);

// A Steam library's steamapps folder (older clients wrote "SteamApps").
std::optional<std::filesystem::path> SteamAppsOf(FolderReader& reader, const std::filesystem::path& library);

}  // namespace miravo::games
