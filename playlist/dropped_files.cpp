#include "playlist/dropped_files.h"

#include <sys/stat.h>
#include <unistd.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "engine/source_kind.h"
#include "platform/ascii_case.h"
#include "platform/regular_file.h"
#include "platform/utf.h"
#include "playlist/m3u_list.h"
#include "tags/mpeg_file_tags.h"

namespace miravo::playlist {

namespace {

namespace fs = std::filesystem;

constexpr std::array<std::u16string_view, 53> kRefusedEndings = {
    u".png", u".url",    u".jpg",     u".bmp",    u".cue",    u".iso", u".bin",    u".img", u".mds",
    u".mdf", u".ccd",    u".sub",     u".pdf",    u".com",    u".exe", u".dll",    u".bat", u".reg",
    u".msi", u".nfo",    u".diz",     u".gif",    u".ico",    u".zip", u".lzh",    u".cab", u".rar",
    u".txt", u".doc",    u"html",     u".htm",    u".ini",    u".xml", u".kar",    u".hed", u".mzi",
    u".mag", u".mvi",    u".lvi",     u".mpi",    u".pvi",    u".pzi", u".p86",    u".mml", u".m3u",
    u".frm", u".psflib", u".psf2lib", u".usflib", u".2sflib", u".gb",  u".gsflib", u".pdx",
};

std::u16string Text(const fs::path& path) { return platform::Utf8ToUtf16KeepingBytes(path.native()); }

// The rows of a plug-in file's sub-song or title reader; false when the
// reader does not apply and the file becomes one plain row.
bool AddPluginRows(const fs::path& file, const PlaylistEntry& plain, const DroppedRowSink& add,
                   const DropOptions& options) {
  const tags::SubSongFormat format = tags::SubSongFormatOf(plain.path);
  if (format == tags::SubSongFormat::kNone) return false;
  std::optional<std::vector<uint8_t>> companion;
  const std::u16string companionPath = tags::CompanionPath(plain.path, format);
  if (!companionPath.empty()) {
    companion =
        platform::ReadRegularFile(fs::path(platform::Utf16ToUtf8(companionPath)), tags::kMaxCompanionBytes);
  }
  const tags::FileBytesNeeded needed = tags::BytesNeeded(format);
  std::vector<uint8_t> bytes;
  if (needed.count > 0)
    bytes = platform::ReadRegularFile(file, needed.count, needed.fromEnd).value_or(std::vector<uint8_t>{});
  std::optional<std::span<const uint8_t>> companionBytes;
  if (companion) companionBytes = std::span<const uint8_t>(*companion);
  const tags::SubSongList list = tags::ReadSubSongs(format, plain.name, bytes, companionBytes, options.decode);
  switch (list.outcome) {
    case tags::SubSongList::Outcome::kStepAside: return false;
    case tags::SubSongList::Outcome::kSubSongs:
      for (const tags::SubSong& song : list.songs) {
        PlaylistEntry row = plain;
        row.path = tags::SubSongPath(plain.path, song.number);
        row.name = song.title;
        row.artist = list.artist;
        row.album = list.album;
        add(row);
      }
      return true;
    case tags::SubSongList::Outcome::kOneEntry: {
      PlaylistEntry row = plain;
      row.name = list.title;
      row.artist = list.artist;
      row.album = list.album;
      add(row);
      return true;
    }
  }
  return false;
}

bool Cancelled(const DropOptions& options) { return options.cancel && options.cancel->load(); }

// A folder's device and inode: a folder reached again (through a symbolic
// link) is not walked twice.
using FolderId = std::pair<dev_t, ino_t>;

void WalkFolder(const fs::path& folder, const DroppedRowSink& add, const DropOptions& options,
                std::set<FolderId>& walked) {
  struct stat info {};
  if (stat(folder.c_str(), &info) != 0 || !walked.insert({info.st_dev, info.st_ino}).second) return;
  std::vector<fs::path> files, folders;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    std::error_code typeError;
    if (it->is_directory(typeError)) {
      const std::string name = it->path().filename().native();
      if (!name.starts_with('.')) folders.push_back(it->path());  // hidden folders stay out
    } else {
      files.push_back(it->path());
    }
  }
  // The order a file manager shows; the directory's own order means nothing.
  std::sort(files.begin(), files.end());
  std::sort(folders.begin(), folders.end());
  if (folders.size() > kMaxSubFolders) folders.resize(kMaxSubFolders);
  for (const fs::path& file : files) {
    if (Cancelled(options)) return;
    ReadEntryInfo(file, add, options);
  }
  for (const fs::path& sub : folders) {
    if (Cancelled(options)) return;
    WalkFolder(sub, add, options, walked);
  }
}

}  // namespace

bool ReadVorbisComments(const fs::path& path, PlaylistEntry& row) {
  const int fd = platform::OpenRegularFile(path);
  if (fd < 0) return false;
  FILE* file = fdopen(fd, "rb");
  if (!file) {
    close(fd);
    return false;
  }
  OggVorbis_File vf;
  if (ov_open_callbacks(file, &vf, nullptr, 0, OV_CALLBACKS_DEFAULT) < 0) {
    std::fclose(file);
    return false;
  }
  if (const vorbis_comment* comments = ov_comment(&vf, 0)) {
    for (int i = 0; i < comments->comments; ++i) {
      const std::string_view raw(comments->user_comments[i], static_cast<size_t>(comments->comment_lengths[i]));
      // Only the three keys are converted: a file may carry thousands of
      // other comments. The cut to 1023 units counts the key too.
      for (auto [key, field] :
           {std::pair{std::string_view("TITLE="), &row.name}, std::pair{std::string_view("ARTIST="), &row.artist},
            std::pair{std::string_view("ALBUM="), &row.album}}) {
        if (raw.starts_with(key)) *field = platform::Utf8ToUtf16(raw, kMaxTextUnits).substr(key.size());
      }
    }
  }
  ov_clear(&vf);  // closes the file
  return true;
}

bool IsRefusedPath(std::u16string_view path) {
  const std::u16string lower = platform::AsciiLower(path);
  return std::any_of(kRefusedEndings.begin(), kRefusedEndings.end(),
                     [&](std::u16string_view ending) { return lower.ends_with(ending); });
}

void ReadEntryInfo(const fs::path& file, const DroppedRowSink& add, const DropOptions& options) {
  // A playlist of another player is no medium (".m3u" is refused below as
  // well); only a list dropped itself is opened, by AddPath.
  if (IsM3uList(file)) return;
  PlaylistEntry row;
  row.path = Text(file);
  row.name = Text(file.filename());
  if (engine::IsOggFileName(row.path)) {
    row.kind = engine::kind::kOggFile;
    if (!ReadVorbisComments(file, row)) return;  // no stream: no row
  } else if (engine::IsMpegFileName(row.path)) {
    row.kind = engine::kind::kMpegFile;
    // The tag reader reads regular files only: a named pipe or a device
    // keeps its file name.
    const tags::MpegFileTags found = tags::ReadMpegFileTags(file.native());
    row.artist = found.artist;
    row.album = found.album;
    if (!found.title.empty()) row.name = found.title;
  } else {
    row.kind = engine::kind::kMediaFile;
    if (!tags::MatchPlugin(*options.plugins, row.path).empty()) {
      row.kind = engine::kind::kPluginFile;
      if (AddPluginRows(file, row, add, options)) return;
    }
  }
  if (!IsRefusedPath(row.path)) add(row);
}

void AddPath(const fs::path& path, const DroppedRowSink& add, const DropOptions& options) {
  std::error_code error;
  if (IsM3uList(path)) {
    // A list dropped itself adds what it names; lists met inside a folder
    // or named by a list are not opened.
    const auto text = platform::ReadRegularFile(path, kMaxM3uBytes);
    if (!text) return;
    const std::string_view view(reinterpret_cast<const char*>(text->data()), text->size());
    for (const fs::path& entry : ReadM3uEntries(view, path.parent_path())) {
      if (Cancelled(options)) return;
      if (IsM3uList(entry) || !fs::exists(entry, error)) continue;
      if (fs::is_directory(entry, error)) {
        std::set<FolderId> walked;
        WalkFolder(entry, add, options, walked);
      } else {
        ReadEntryInfo(entry, add, options);
      }
    }
    return;
  }
  if (!fs::is_directory(path, error)) {
    if (!Cancelled(options)) ReadEntryInfo(path, add, options);
    return;
  }
  std::set<FolderId> walked;
  WalkFolder(path, add, options, walked);
}

}  // namespace miravo::playlist
