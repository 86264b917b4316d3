// The titles and sub-songs of the chiptune and PC-98 music files that a
// decoder plug-in plays: KSS with its ".m3u" list, NSF with its ".frm" list,
// GBS, HES, FMP (".ovi", ".opi", ".ozi"), PMD (".m", ".mz") and TTA.
//
// Every reader is a pure function of bytes: the caller reads the file (and
// its companion list) with small bounded reads and hands the bytes over.
// A truncated or lying file gives what is complete, or nothing.
//
// What the caller (adding a dropped plug-in file to the playlist) does:
//   1. format = SubSongFormatOf(path); kNone: add the file as one plain row.
//   2. For kKss and kNsf read the companion CompanionPath(path, format), at
//      most kMaxCompanionBytes of it; a missing companion is passed as
//      std::nullopt. For the others read the part FileBytesNeeded() names.
//   3. list = ReadSubSongs(format, fileName, bytes, companion) and by
//      list.outcome:
//        kStepAside  the reader does not apply: add the file as one plain
//                    row, as for kNone;
//        kSubSongs   one row per list.songs[i], in order, path
//                    SubSongPath(path, song.number), name song.title, with
//                    list.artist and list.album; nothing else is added (an
//                    empty list adds nothing at all); the first row counts
//                    as the first file of the drop;
//        kOneEntry   one row with the file's own path, named list.title,
//                    with list.artist and list.album.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace miravo::tags {

// Turns text in the "ANSI code page" of these files into UTF-16. The files
// come from Japanese Windows, so CP932 is the default.
using AnsiDecoder = std::u16string (*)(std::string_view bytes);
std::u16string DecodeCp932(std::string_view bytes);

struct SubSong {
  int number = 0;        // 1 ... kMaxSubSongNumber: the "::NNNN" of the row's path
  std::u16string title;  // the row's name
};

struct SubSongList {
  enum class Outcome { kStepAside, kSubSongs, kOneEntry };
  Outcome outcome = Outcome::kStepAside;
  std::vector<SubSong> songs;  // kSubSongs only
  std::u16string title;        // kOneEntry only
  std::u16string artist;       // both: every row's artist and album
  std::u16string album;
};

enum class SubSongFormat { kNone, kKss, kNsf, kGbs, kHes, kFmp, kPmd, kTta };

// Sub-song numbers are written in four digits; no list yields more rows.
inline constexpr int kMaxSubSongNumber = 9999;
inline constexpr size_t kMaxSubSongs = kMaxSubSongNumber;
// A companion list is read up to this many bytes.
inline constexpr size_t kMaxCompanionBytes = size_t{1} << 20;
// Each line of a companion list is taken up to this many bytes; the rest of
// a longer line is dropped.
inline constexpr size_t kMaxLineBytes = 255;

// By the extension, in any letter case (".KSS", ".Gbs").
SubSongFormat SubSongFormatOf(std::u16string_view path);

// The companion list's path: the text from the path's last "." replaced by
// ".m3u" (kKss) or ".frm" (kNsf); empty for the other formats.
std::u16string CompanionPath(std::u16string_view path, SubSongFormat format);

// Which bytes of the file a reader looks at: the first `count` (fromEnd
// false) or the last `count`; count 0 means none. A reader also takes the
// whole file, or any longer part that starts (ends) where the file does.
struct FileBytesNeeded {
  bool fromEnd = false;
  size_t count = 0;
};
FileBytesNeeded BytesNeeded(SubSongFormat format);

// "path::0027": the path of a sub-song's row.
std::u16string SubSongPath(std::u16string_view path, int number);

// Dispatches to the reader of `format`. `fileName` is the name without
// folders (NSF and HES rows are named after it); `companion` is the list
// file's bytes, std::nullopt when it does not exist.
SubSongList ReadSubSongs(SubSongFormat format, std::u16string_view fileName, std::span<const uint8_t> fileBytes,
                         std::optional<std::span<const uint8_t>> companion, AnsiDecoder decode = DecodeCp932);

// The readers one by one.

// A KSS ".m3u" list: lines "name::KSS,number,title,...". Lines starting with
// "#" or a line break, and lines with fewer than two commas, are skipped.
// The number is decimal, or "$" and two hex digits (a non-hex digit counts
// as 0); the row is number + 1, its title the third field (empty without a
// third comma). Numbers outside 0 ... 9998 add no row.
SubSongList ReadKssList(std::span<const uint8_t> m3u, AnsiDecoder decode = DecodeCp932);

// An NSF ".frm" list: line 2 is the album; line 3 "... (12 songs & 3 S.E.)"
// gives the count (the songs, plus the sound effects when "S.E." is there),
// rows 1 ... count named "fileName::NNNN". No "songs" or a count below 1:
// no rows.
SubSongList ReadNsfList(std::span<const uint8_t> frm, std::u16string_view fileName,
                        AnsiDecoder decode = DecodeCp932);

// A GBS header: the count at byte 4, then title, author and copyright in 32
// bytes each from byte 16. Rows 1 ... count, each named by the title.
// Shorter than 16 bytes: kStepAside.
SubSongList ReadGbsHeader(std::span<const uint8_t> head, AnsiDecoder decode = DecodeCp932);

// HES files say nothing of their songs: always rows 1 ... 256.
SubSongList HesSubSongs(std::u16string_view fileName);

// FMP: the text after "FMC" in the last 512 bytes, fields split at carriage
// returns (title, artist, album). Not found: kStepAside.
SubSongList ReadFmpTitles(std::span<const uint8_t> file, AnsiDecoder decode = DecodeCp932);

// PMD: the last zero, 0 or FF, zero run in the last 512 bytes, followed by
// three zero-terminated texts (title, artist, album). Not found: no rows.
SubSongList ReadPmdTitles(std::span<const uint8_t> file, AnsiDecoder decode = DecodeCp932);

// TTA: "TAG" in the last 128 bytes, then 30 bytes each of title, artist and
// album. Not found: no rows.
SubSongList ReadTtaTitles(std::span<const uint8_t> file, AnsiDecoder decode = DecodeCp932);

}  // namespace miravo::tags
