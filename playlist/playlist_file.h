// The playlist file "playlistu.dat" in the program folder: the rows and the
// playlist window's geometry and options, as flat little-endian 32-bit
// values:
//
//   header   count N, window left, top, width, height, widths of list
//            columns 0, 1, 3, 4, and one unused width slot (written 0)
//   entries  N records of 8,216 bytes: name, artist, album, path as 1024
//            UTF-16 units each (zero-terminated, zero after the text), then
//            kind, loopStart, loopLength, track, seconds and a zero word
//   trailer  check boxes 1012 (loop), 1011 (continuous play), 1013 (tips),
//            1014 (minimise together); widths of columns 2 and 5; the
//            current row
//
// settings::ConvertLegacyPlaylist writes the same layout from the older
// "playlist.dat". Parsing is a pure function of the bytes; a damaged file
// gives what it holds whole and defaults for the rest.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "playlist/playlist_entry.h"

namespace miravo::playlist {

inline constexpr size_t kFileHeaderSize = 40;
inline constexpr size_t kFileEntrySize = 8216;
inline constexpr size_t kFileTrailerSize = 28;

// A left edge that means "no position stored": the window stays where its
// dialog template puts it.
inline constexpr int32_t kNoStoredPosition = -10000;
// A column width that means "keep the column's default width".
inline constexpr int32_t kKeepColumnWidth = -1;

// What the file keeps of the playlist window. The defaults are what a file
// too short to hold a value gives.
struct PlaylistWindowState {
  int32_t left = kNoStoredPosition;  // screen coordinates of the restored window
  int32_t top = 0;
  int32_t width = 0;
  int32_t height = 0;
  // Widths of the list columns in pixels; kKeepColumnWidth when not stored.
  int32_t nameWidth = kKeepColumnWidth;    // column 0
  int32_t gameWidth = kKeepColumnWidth;    // column 1
  int32_t artistWidth = kKeepColumnWidth;  // column 3
  int32_t albumWidth = kKeepColumnWidth;   // column 4
  int32_t timeWidth = kKeepColumnWidth;    // column 2
  int32_t folderWidth = kKeepColumnWidth;  // column 5
  // The check boxes, 1 on and 0 off.
  int32_t loopPlay = 0;          // 1012 "ループ再生"
  int32_t continuousPlay = 0;    // 1011 "連続再生"
  int32_t showTips = 1;          // 1013 "ツールチップ表示"
  int32_t minimizeTogether = 1;  // 1014 "最小化、復帰"
  // The current row when the file was written; −1 none.
  int32_t currentIndex = -1;

  bool operator==(const PlaylistWindowState&) const = default;
};

struct PlaylistFile {
  PlaylistWindowState window;
  // In list order. gameLabel is empty and icon normal: neither is stored.
  std::vector<PlaylistEntry> entries;

  bool operator==(const PlaylistFile&) const = default;
};

// Reads the file's bytes. Values the file is too short for keep their
// defaults. Only complete entries are read, and never more than the count
// says: a count that is negative or larger than the file holds gives the
// complete entries present and the trailer's defaults (the bytes after them
// are no trailer). Texts end at their terminator or after 1023 units.
PlaylistFile ParsePlaylistFile(std::span<const std::byte> bytes);

// The file's bytes for `entries` with the window's state: texts cut to 1023
// units, every unused byte zero. ParsePlaylistFile gives them back.
std::vector<std::byte> SerializePlaylistFile(std::span<const PlaylistEntry> entries,
                                             const PlaylistWindowState& window);
inline std::vector<std::byte> SerializePlaylistFile(const PlaylistFile& file) {
  return SerializePlaylistFile(file.entries, file.window);
}

// A larger file is read up to here (about 65,000 rows).
inline constexpr uint64_t kMaxPlaylistFileBytes = uint64_t{512} << 20;

// Reads and parses `path` (the program folder's "playlistu.dat"); a file that
// is missing, unreadable or no regular file gives the defaults and no
// entries; a larger file than kMaxPlaylistFileBytes its first rows.
PlaylistFile LoadPlaylistFile(const std::filesystem::path& path);
// Writes `file` to `path` through a temporary file renamed into place, so a
// failed save leaves the old file whole. False when it could not be written.
bool SavePlaylistFile(const std::filesystem::path& path, std::span<const PlaylistEntry> entries,
                      const PlaylistWindowState& window);
inline bool SavePlaylistFile(const std::filesystem::path& path, const PlaylistFile& file) {
  return SavePlaylistFile(path, file.entries, file.window);
}

}  // namespace miravo::playlist
