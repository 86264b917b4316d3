// Titles a user gives the rows of a song list: "titles/<game code>.txt" in the
// program folder (UTF-8, one "key<TAB>title" line per row, "#" starts a
// comment line). The key is the row's key or number as the list shows it
// ("001", "ED3940DA", "★" for a movie row); where several rows share a key,
// "key#n" names the n-th of them (from 1), and the key alone names the first.
// Every movie row has the key "★" here ("★#3" is the third movie row). A
// number is matched as the list shows it: "001" names row "001", "1" names
// nothing. A later line for the same row replaces an earlier one.
// A title from the file replaces the catalog's title wherever a title is
// shown; lines that are not valid UTF-8, hold a NUL or another control
// character, name no row, or carry an empty or over-long title are skipped
// and counted, and never block the list.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <span>
#include <string>

#include "games/catalog.h"

namespace miravo::games {

// The largest title file read; a bigger one is ignored as a whole.
inline constexpr uint64_t kMaxTitleFileBytes = 1 << 20;
// Titles longer than this (UTF-16 units) are skipped.
inline constexpr size_t kMaxTitleUnits = 256;

struct TitleFile {
  std::map<int32_t, std::u16string> titles;  // row index -> title
  int32_t skippedLines = 0;                  // lines that named nothing usable
};

// The titles a file's bytes give `game`'s rows. A pure function of bytes.
TitleFile ParseTitleFile(GameId game, std::span<const uint8_t> bytes);

// "<programFolder>/titles/<code>.txt" of `game`; no titles when it is missing,
// unreadable, no regular file, or larger than kMaxTitleFileBytes.
TitleFile ReadTitleFile(const std::filesystem::path& programFolder, GameId game);

// The title `row` shows: the file's, else the catalog's.
std::u16string ShownTitle(const CatalogRow& row, const TitleFile& titles);

}  // namespace miravo::games
