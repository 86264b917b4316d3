// One row of the playlist, as the window shows it and the file keeps it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace miravo::playlist {

// Each text of a row is stored in a field of 1024 UTF-16 units with its
// terminator, so it holds at most 1023 units; the game label holds 255.
inline constexpr size_t kTextUnits = 1024;
inline constexpr size_t kMaxTextUnits = kTextUnits - 1;
inline constexpr size_t kMaxGameLabelUnits = 255;

// The row's image in the list: the current row shows the marker (blinking
// between kIconCurrent and kIconCurrentDim), every other row kIconNormal.
inline constexpr int32_t kIconCurrent = 0;
inline constexpr int32_t kIconNormal = 1;
inline constexpr int32_t kIconCurrentDim = 2;

// `seconds` of a row whose length was never measured, and of one whose
// length cannot be obtained.
inline constexpr int32_t kSecondsUnknown = 0;
inline constexpr int32_t kSecondsUnavailable = -1;

struct PlaylistEntry {
  std::u16string name;    // the title from the tags, or the file name
  std::u16string artist;  // artist
  std::u16string album;   // album, or a comment line for formats without one
  // The file's full path, or a game track's catalog key; a sub-song of a
  // multi-song file ends in "::" and four digits ("music.kss::0003").
  std::u16string path;
  int32_t kind = 0;            // the engine's SourceKind: a game id, or −1, −2, −3, −10 for files
  std::u16string gameLabel;    // the game column, derived from kind and path; not stored in the file
  int32_t loopStart = 0;       // frames
  int32_t loopLength = 0;      // frames; 0: the row has no loop
  int32_t track = 0;           // a game track's song-list row; 0 for files
  int32_t icon = kIconNormal;  // not stored in the file
  int32_t seconds = kSecondsUnknown;

  bool operator==(const PlaylistEntry&) const = default;
};

// `text` cut to at most `maxUnits` UTF-16 units; a surrogate pair is never
// split, so a cut text stays valid UTF-16.
std::u16string CutText(std::u16string_view text, size_t maxUnits = kMaxTextUnits);

// `text` in small letters, as the search and the game column compare it:
// A–Z, the Latin-1 capitals, Greek, Cyrillic and the full-width Ａ–Ｚ; every
// other unit (kana, kanji, digits) stays as it is.
std::u16string LowerCase(std::u16string_view text);

// The text of the game column for a row of `kind` with `path`: a game's name
// for a game track, the kind of file (from the path's extension) for files,
// empty for anything else. At most kMaxGameLabelUnits units.
std::u16string GameLabel(int32_t kind, std::u16string_view path);

}  // namespace miravo::playlist
