// The folders the search for installed games (installed_game_search.h) put
// into the settings, kept in "found_folders.txt" in the program folder so
// that a found folder is never taken for one the user chose: a game whose
// setting still holds its default, or what the search stored, may be
// searched for again; any other setting is the user's and stays.
//
// The file is UTF-8 text, one line per game: its code, a tab, the folder (a
// Linux path, its bytes as they stand), a tab and where it was found ("Lutris
// prefix ~/Games/sora"). Lines starting with "#" are comments. The file is
// ours, but it is read as outside data: a pure function of its bytes that
// passes over whatever it cannot use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "games/game_registry.h"
#include "settings/settings_record.h"

namespace miravo::games {

inline constexpr const char* kFoundFoldersFileName = "found_folders.txt";
inline constexpr size_t kMaxFoundFoldersBytes = size_t{256} * 1024;  // a bigger file is ignored
inline constexpr size_t kMaxFoundWhereBytes = 1024;

struct FoundFolder {
  GameId game = 0;
  std::filesystem::path folder;  // absolute
  std::string where;             // UTF-8, for people
};

struct FoundFolders {
  std::vector<FoundFolder> entries;  // at most one per game

  const FoundFolder* Find(GameId game) const;
  // Replaces the game's entry, or adds one.
  void Set(FoundFolder entry);
};

// A folder as the settings store it: UTF-16, every byte of the name kept.
std::u16string SettingsForm(const std::filesystem::path& folder);

// Whether `folder` can be stored: absolute, no NUL, tab or line break, and
// short enough for a settings folder field (1023 UTF-16 units).
bool CanRecordFolder(const std::filesystem::path& folder);

// The entries of the file's bytes. A line is passed over when its code names
// no game, it has not exactly three fields, its folder cannot be recorded
// (CanRecordFolder) or its "where" is no UTF-8, holds a "\r" or is longer
// than kMaxFoundWhereBytes; of two lines for one game the later counts. The last
// line needs no line break; "\r\n" ends a line too.
FoundFolders ParseFoundFolders(std::span<const uint8_t> bytes);
// The file's bytes: a comment line, then one line per entry that can be
// recorded, in the order of `found`.
std::string FormatFoundFolders(const FoundFolders& found);

// programFolder/found_folders.txt; empty when it is missing, unreadable or
// bigger than kMaxFoundFoldersBytes.
FoundFolders LoadFoundFolders(const std::filesystem::path& programFolder);
// Replaces programFolder/found_folders.txt through a temporary file beside it
// (see ReplaceFileContents). False when it cannot be written.
bool SaveFoundFolders(const std::filesystem::path& programFolder, const FoundFolders& found);

// Whether the user chose the folder `record` holds for `game`: it is not
// empty, differs from the game's default (compared as Windows compares
// names: ASCII case and "\" or "/" alike, a trailing separator ignored) and
// from the folder `found` holds for the game.
bool UserChoseFolder(const GameInfo& game, const settings::SettingsRecord& record, const FoundFolders& found);

}  // namespace miravo::games
