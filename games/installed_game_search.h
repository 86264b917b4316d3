// Finding the games where Linux players keep them. The settings name one
// folder per game, "C:\FALCOM\..." in the Wine prefix by default; a player
// who installed the games through a launcher has them elsewhere: in a
// Lutris, Bottles or PlayOnLinux prefix, in a Steam library (Proton keeps a
// game's own files in steamapps/common, outside any prefix) or in one of
// Proton's prefixes. The search looks there, and only there:
//
//  - Wine: $WINEPREFIX, ~/.wine.
//  - Lutris: the "prefix" of every game's configuration
//    ($XDG_DATA_HOME/lutris/games/*.yml, the older
//    $XDG_CONFIG_HOME/lutris/games/*.yml and the Flatpak's
//    ~/.var/app/net.lutris.Lutris/{data,config}/lutris/games/*.yml), and
//    every folder holding a drive_c in Lutris' game folder (~/Games, or the
//    "game_path" of its system.yml).
//  - Bottles: $XDG_DATA_HOME/bottles/bottles/*/ and the Flatpak's
//    ~/.var/app/com.usebottles.bottles/data/bottles/bottles/*/.
//  - PlayOnLinux: ~/.PlayOnLinux/wineprefix/*/.
//  - Steam (~/.steam/steam, ~/.steam/root, $XDG_DATA_HOME/Steam, the Flatpak's
//    ~/.var/app/com.valvesoftware.Steam/.local/share/Steam and the Snap's
//    ~/snap/steam/common/.local/share/Steam): every library its
//    libraryfolders.vdf lists, with the folders in steamapps/common, and
//    Proton's prefixes steamapps/compatdata/*/pfx.
//
// In a prefix a game is looked for at its default folder first, then by a
// walk of drive_c (where a Steam for Windows' steamapps is walked as a
// library); in a Steam library by a walk of steamapps/common. A walk goes a
// few levels deep, reads only folders (never following a symbolic link,
// passing over hidden folders and the ones Windows makes for itself:
// C:\windows, C:\ProgramData, AppData, Program Files' Common Files ...) and
// reads each folder once; all listings together stay under a cap. A folder
// is a game's when its music location can be entered (EnterMusicLocation
// confirms it) and holds tracks of the game's song list, named as a start of
// the row names them; games that keep their music in the same folder (the
// three "Sora" games' "bgm\ED6nnn.ogg") go to the one with the most of its
// tracks there, then to the one whose default folder has the folder's name,
// then to the one with the larger share of its list there.
//
// Nothing here writes into the places searched, and nothing reads the
// process's environment but through the EnvironmentLookup given.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "games/found_folders.h"
#include "games/game_registry.h"
#include "games/search_limits.h"
#include "games/search_places.h"
#include "games/search_stamp.h"
#include "platform/game_path.h"
#include "settings/settings_record.h"

namespace miravo::games {

struct FoundGame {
  GameId game = 0;
  std::filesystem::path folder;  // canonical installation folder, its music location entered
  std::string where;             // the place's description
};

// Searches `games` (unknown numbers and repeats ignored) and returns each one
// found, at the first place and folder where it is, in table order. `record`
// gives everything but the folder fields, which the search fills in for
// each folder it tries. Stops when every game is found. With `read`, every
// folder and file it looked at is added there (see SearchStamp).
std::vector<FoundGame> SearchInstalledGames(const settings::SettingsRecord& record,
                                            const platform::EnvironmentLookup& env, std::span<const GameId> games,
                                            const SearchLimits& limits = {}, SearchStats* stats = nullptr,
                                            std::vector<SearchStamp::Item>* read = nullptr);

// The games to search for: their folder setting does not hold their music
// (EnterMusicLocation fails) and is not one the user chose (UserChoseFolder).
std::vector<GameId> GamesToSearch(const settings::SettingsRecord& record, const platform::EnvironmentLookup& env,
                                  const FoundFolders& found);

// One folder setting to change.
struct FolderChange {
  FolderField field = nullptr;
  GameId game = 0;        // the game it was found for (games 8 and 9 share a field: the first)
  std::u16string before;  // the field when the search began; only that is replaced
  std::u16string folder;  // the found folder as a Linux path
  std::string where;
};

// What the found games change: one change per field, to a folder where
// every game of the field that the record's folder holds now is there too (so
// finding game 9 never takes game 8's folder away). `found` gets an entry for
// every game of each changed field.
std::vector<FolderChange> PlanFolderChanges(const settings::SettingsRecord& record,
                                            const platform::EnvironmentLookup& env,
                                            std::span<const FoundGame> games, FoundFolders& found);

// The start-up step, made to run off the UI thread: reads programFolder's
// found_folders.txt, searches the games GamesToSearch names (unless the
// stamp of an earlier search for them still holds), writes what it found
// into found_folders.txt (before the caller saves the settings: a crash in
// between leaves a setting that is searched again, never one taken for the
// user's), keeps the search's stamp for the games left without a change
// (not when something it read had changed just before or while it ran:
// file times advance in clock ticks), and returns the changes to make.
std::vector<FolderChange> FindGameFolders(const settings::SettingsRecord& record,
                                          const platform::EnvironmentLookup& env,
                                          const std::filesystem::path& programFolder,
                                          const SearchLimits& limits = {}, SearchStats* stats = nullptr);

// Makes the changes whose field still holds what it held when the search
// began (a folder the user chose meanwhile stays); returns the games whose
// folder changed, in table order.
std::vector<GameId> ApplyFolderChanges(settings::SettingsRecord& record, std::span<const FolderChange> changes);

}  // namespace miravo::games
