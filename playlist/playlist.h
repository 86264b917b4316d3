// The playlist in memory: its rows, the current row and the row of the last
// search hit. Owned by the playlist window; the engine records every start of
// a file or game track here (AddEntry with find and grow set) while the window
// exists. Not thread-safe: every call comes from the UI thread.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "playlist/playlist_entry.h"
#include "playlist/playlist_file.h"
#include "playlist/playlist_order.h"

namespace miravo::playlist {

enum class SearchDirection { kDown, kUp };
// Whether a search that reaches the end (top) goes on from the other end.
enum class SearchWrap { kStop, kWrap };

class Playlist {
 public:
  std::span<const PlaylistEntry> Entries() const { return entries_; }
  int32_t entryCount() const { return static_cast<int32_t>(entries_.size()); }
  // The row of what plays, −1 when none.
  int32_t currentIndex() const { return currentIndex_; }
  // The row of the last search hit, −1 when none; the next search starts
  // after it.
  int32_t searchIndex() const { return searchIndex_; }

  // Makes room for `count` rows, so that that many AddEntry calls without
  // `grow` succeed. False when the memory cannot be had.
  bool Reserve(int32_t count);

  // Records a row. The game label is derived from `fields.kind` and
  // `fields.path`; `fields.gameLabel` and `fields.icon` are not read, and the
  // texts are cut to 1023 units.
  // With `find`, a row of the same path, kind and track (FindEntry) only takes
  // the new `seconds`, and its index is returned. Otherwise the row is
  // appended as the last one and −1 is returned. Without `grow`, a row is
  // appended only into room made by Reserve; −1 with nothing changed when
  // there is none, or when growing fails.
  int32_t AddEntry(const PlaylistEntry& fields, bool find, bool grow);
  // The rows of a drop: the same as AddEntry(row, find, grow) for each row
  // in order (a row found among the rows already there, or earlier in
  // `rows`, only takes its seconds), with one pass over the playlist for
  // all of them instead of one per row.
  void AddEntries(std::span<const PlaylistEntry> rows);

  // The first row with this path (exact, case-sensitive) and kind, and for
  // game tracks also this track: plug-in, media and MPEG files are one row
  // per path whatever their track. −1 when none. Resets searchIndex to −1.
  int32_t FindEntry(std::u16string_view path, int32_t kind, int32_t track);

  // Marks `index` as the current row: its icon shows the marker, the old
  // current row's icon becomes normal. False, with nothing changed, for an
  // index that is no row or already current.
  bool SetCurrentEntry(int32_t index);

  // The rename dialog's result: the four texts of row `index`, cut to 1023
  // units. The game label stays. False when `index` is no row.
  bool Rename(int32_t index, std::u16string_view name, std::u16string_view artist, std::u16string_view album,
              std::u16string_view path);

  // Rearranges the rows as a function of playlist_order.h computed for this
  // playlist's entryCount; the current and search rows follow their entries
  // (−1 when deleted), every row's icon becomes normal and the current row's
  // the marker. A reordering whose order is not made of this playlist's rows
  // (each at most once) is refused and returns false.
  bool Apply(const Reordering& reordering);

  // Searches the name, album and artist of the rows for `text`, ignoring
  // letter case. Starts after (above) searchIndex, or currentIndex when there
  // is no search hit yet. On a hit searchIndex becomes the row, which is
  // returned; −1 when no row matches or `text` is empty. With kWrap the
  // search goes on from the other end up to the start row itself.
  int32_t Search(std::u16string_view text, SearchDirection direction, SearchWrap wrap);

  // Empties the playlist and fills it from a parsed file: each entry through
  // AddEntry without find and grow (so labels are derived again and every
  // icon is normal). The saved current row becomes searchIndex (−1 when it is
  // no row), which the window marks current once it is shown.
  void Load(const PlaylistFile& file);
  // The state to save with these rows: the window's, with currentIndex.
  PlaylistWindowState StateToSave(PlaylistWindowState window) const {
    window.currentIndex = currentIndex_;
    return window;
  }

 private:
  std::vector<PlaylistEntry> entries_;
  size_t room_ = 0;  // rows AddEntry may append without growing
  int32_t currentIndex_ = -1;
  int32_t searchIndex_ = -1;
};

}  // namespace miravo::playlist
