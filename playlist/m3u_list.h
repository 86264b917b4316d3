// Playlists of other players: ".m3u" and ".m3u8" lists dropped on the
// playlist add the files they name, and the playlist can be written as an
// ".m3u8" list for them. Pure functions of text.
#pragma once

#include <cstddef>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "playlist/playlist_entry.h"

namespace miravo::playlist {

// A list is read up to this size; a longer file is no playlist of ours to read.
inline constexpr size_t kMaxM3uBytes = size_t{4} << 20;

// Whether a dropped file is such a list (by its ending, in any letter case).
bool IsM3uList(const std::filesystem::path& path);

// The paths a list names, in its order: "#" lines (comments, #EXTINF) and
// blank lines are skipped, "file://" URLs are decoded (%XX escapes, bytes
// kept as they are), other lines are paths, relative ones taken from
// `listFolder`. A UTF-8 byte-order mark and CR LF line ends are allowed.
// Lines naming something else (a web address, a KSS list's "x.kss::KSS,..."
// line) are passed over by the caller when nothing stands at the path.
std::vector<std::filesystem::path> ReadM3uEntries(std::string_view text, const std::filesystem::path& listFolder);

// The rows that are files as an ".m3u8" list: "#EXTM3U", then for each row
// "#EXTINF:<seconds, −1 when unknown>,<artist> - <name>" (or the name alone)
// and its path. Game tracks (their path is a catalog key) and sub-songs of
// multi-song files (no other player can name them) are left out.
std::string WriteM3u8(std::span<const PlaylistEntry> rows);

}  // namespace miravo::playlist
