// The names of an exported soundtrack's files: "<game name>/NNN <title>.<ext>"
// with NNN the row's number from 1. Titles come from catalogs and from
// users' title files, so a name is made safe for every file system a
// player copies music to: no separators, no characters FAT, exFAT or NTFS
// refuse, no leading or trailing blanks or dots, and at most kMaxNameBytes
// bytes of UTF-8 (cut at a character's boundary). Pure functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace miravo::soundtrack {

// The longest file name most Linux file systems take (NAME_MAX).
inline constexpr size_t kMaxNameBytes = 255;

// `text` (UTF-8; invalid bytes count as characters to replace) as one safe
// name component of at most `maxBytes` bytes; may be empty.
std::string SafeNameComponent(std::string_view text, size_t maxBytes = kMaxNameBytes);

// "NNN <title>.<ext>" for row `rowIndex` (from 0), or "NNN.<ext>" when the
// title leaves nothing; never longer than kMaxNameBytes.
std::string TrackFileName(int32_t rowIndex, std::string_view title, std::string_view extension);

// The folder name of a game's files; `fallback` when the name leaves nothing.
std::string GameFolderName(std::string_view gameName, std::string_view fallback);

}  // namespace miravo::soundtrack
