// What a dropped file or folder adds to the playlist: folders are walked
// (each folder's own files first, then its sub-folders' trees), every file
// gets its kind and its title, artist and album (Vorbis comments, the MPEG
// tags, or the title data of the chiptune and PC-98 files a plug-in plays),
// multi-song files become one row per sub-song, and files that are no media
// are left out. The rows go to a sink; the playlist window adds them with
// AddEntry (find and grow set) and plays the first one afterwards.
//
// Nothing here blocks on what stands at a path: named pipes, devices and
// sockets are never read, a symbolic link that leads back into the tree is
// walked once. Any thread (the window walks off its own); `cancel` ends a
// walk at the next file.
#pragma once

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string_view>

#include "playlist/playlist_entry.h"
#include "tags/plugin_match.h"
#include "tags/subsong_readers.h"

namespace miravo::playlist {

// Sub-folders taken from one folder; further ones are ignored.
inline constexpr size_t kMaxSubFolders = 1000;

struct DropOptions {
  const tags::PluginRegistry* plugins = &tags::NoPlugins();
  // The code page of the plug-in files' titles.
  tags::AnsiDecoder decode = tags::DecodeCp932;
  // When set, the walk ends before the next file.
  const std::atomic<bool>* cancel = nullptr;
};

// Receives each row in the order of the walk.
using DroppedRowSink = std::function<void(const PlaylistEntry& row)>;

// A dropped path: a file, every file of the folder tree at `path`, or the
// files and folders an ".m3u"/".m3u8" list names.
void AddPath(const std::filesystem::path& path, const DroppedRowSink& add, const DropOptions& options = {});

// One file: its row or rows, or none.
void ReadEntryInfo(const std::filesystem::path& file, const DroppedRowSink& add, const DropOptions& options = {});

// The reader ReadEntryInfo uses for Ogg files: the TITLE, ARTIST and ALBUM
// comments of the first logical stream into `row`'s name, artist and album;
// false when the file is no Ogg Vorbis stream that opens. MPEG files are
// read with tags::ReadMpegFileTags.
bool ReadVorbisComments(const std::filesystem::path& file, PlaylistEntry& row);

// Whether a path ends (in lower case) with a name ending that is never a
// row of its own (".png", ".txt", "html", ".m3u", ...).
bool IsRefusedPath(std::u16string_view path);

}  // namespace miravo::playlist
