#include "playlist/playlist.h"

#include <algorithm>
#include <limits>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/source_kind.h"

namespace miravo::playlist {

namespace {

// Files that are one row per path: their track number does not tell rows
// apart (a plug-in file's sub-songs are told apart by the path's suffix).
bool TrackIgnored(int32_t kind) {
  namespace k = engine::kind;
  return kind == k::kMpegFile || kind == k::kPluginFile || kind == k::kMediaFile;
}

bool Contains(std::u16string_view text, std::u16string_view lowerNeedle) {
  return LowerCase(text).find(lowerNeedle) != std::u16string::npos;
}

}  // namespace

bool Playlist::Reserve(int32_t count) {
  if (count < 0) return false;
  try {
    entries_.reserve(static_cast<size_t>(count));
    room_ = std::max(room_, static_cast<size_t>(count));
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {
    return false;
  }
  return true;
}

int32_t Playlist::FindEntry(std::u16string_view path, int32_t kind, int32_t track) {
  searchIndex_ = -1;
  for (size_t i = 0; i < entries_.size(); ++i) {
    const PlaylistEntry& e = entries_[i];
    if (e.path == path && e.kind == kind && (TrackIgnored(kind) || e.track == track))
      return static_cast<int32_t>(i);
  }
  return -1;
}

int32_t Playlist::AddEntry(const PlaylistEntry& fields, bool find, bool grow) {
  if (find) {
    // Rows keep their path cut to 1023 units: a longer one is looked for so.
    const int32_t hit = FindEntry(CutText(fields.path), fields.kind, fields.track);
    if (hit >= 0) {
      entries_[static_cast<size_t>(hit)].seconds = fields.seconds;
      return hit;
    }
  }
  // The file stores the count as a signed 32-bit number.
  if (entries_.size() >= static_cast<size_t>(std::numeric_limits<int32_t>::max())) return -1;
  if (!grow && entries_.size() >= room_) return -1;

  PlaylistEntry entry;
  entry.name = CutText(fields.name);
  entry.artist = CutText(fields.artist);
  entry.album = CutText(fields.album);
  entry.path = CutText(fields.path);
  entry.kind = fields.kind;
  entry.gameLabel = GameLabel(fields.kind, entry.path);
  entry.loopStart = fields.loopStart;
  entry.loopLength = fields.loopLength;
  entry.track = fields.track;
  entry.icon = kIconNormal;
  entry.seconds = fields.seconds;
  try {
    entries_.push_back(std::move(entry));
    room_ = std::max(room_, entries_.size());
  } catch (const std::bad_alloc&) {
    return -1;  // push_back changes nothing when it throws
  }
  return -1;
}

void Playlist::AddEntries(std::span<const PlaylistEntry> rows) {
  if (rows.empty()) return;
  searchIndex_ = -1;  // as each row's FindEntry does
  // Rows are told apart as FindEntry tells them, by the path they will
  // keep. Each path of the batch lists its rows, in order.
  std::vector<std::u16string> paths;
  paths.reserve(rows.size());
  std::unordered_map<std::u16string_view, std::vector<size_t>> byPath;
  for (const PlaylistEntry& row : rows) paths.push_back(CutText(row.path));
  for (size_t r = 0; r < rows.size(); ++r) byPath[paths[r]].push_back(r);
  auto same = [&](size_t r, const PlaylistEntry& e) {
    return e.kind == rows[r].kind && (TrackIgnored(e.kind) || e.track == rows[r].track);
  };

  // The first row already there for each row of the batch: one pass.
  std::vector<int32_t> found(rows.size(), -1);
  for (size_t i = 0; i < entries_.size(); ++i) {
    const auto it = byPath.find(entries_[i].path);
    if (it == byPath.end()) continue;
    for (const size_t r : it->second) {
      if (found[r] < 0 && same(r, entries_[i])) found[r] = static_cast<int32_t>(i);
    }
  }
  // Then in order: a row found takes its seconds; one not found is
  // appended, and later rows of the same file find it.
  for (size_t r = 0; r < rows.size(); ++r) {
    if (found[r] < 0) {
      const size_t before = entries_.size();
      AddEntry(rows[r], /*find=*/false, /*grow=*/true);
      if (entries_.size() == before) continue;  // no room: a later row tries again
      for (const size_t later : byPath[paths[r]]) {
        if (later > r && found[later] < 0 && same(later, entries_.back()))
          found[later] = static_cast<int32_t>(before);
      }
    } else {
      entries_[static_cast<size_t>(found[r])].seconds = rows[r].seconds;
    }
  }
}

bool Playlist::SetCurrentEntry(int32_t index) {
  if (index < 0 || index >= entryCount() || index == currentIndex_) return false;
  entries_[static_cast<size_t>(index)].icon = kIconCurrent;
  if (currentIndex_ >= 0 && currentIndex_ < entryCount()) {
    entries_[static_cast<size_t>(currentIndex_)].icon = kIconNormal;
  }
  currentIndex_ = index;
  return true;
}

bool Playlist::Rename(int32_t index, std::u16string_view name, std::u16string_view artist,
                      std::u16string_view album, std::u16string_view path) {
  if (index < 0 || index >= entryCount()) return false;
  PlaylistEntry& e = entries_[static_cast<size_t>(index)];
  e.name = CutText(name);
  e.artist = CutText(artist);
  e.album = CutText(album);
  e.path = CutText(path);
  return true;
}

bool Playlist::Apply(const Reordering& reordering) {
  std::vector<char> used(entries_.size(), 0);
  for (const int32_t row : reordering.order) {
    if (row < 0 || row >= entryCount() || used[static_cast<size_t>(row)] != 0) return false;
    used[static_cast<size_t>(row)] = 1;
  }
  const int32_t newSearch = FollowRow(reordering.order, searchIndex_);
  const int32_t newCurrent = FollowRow(reordering.order, currentIndex_);

  std::vector<PlaylistEntry> arranged;
  arranged.reserve(reordering.order.size());
  for (const int32_t row : reordering.order) arranged.push_back(std::move(entries_[static_cast<size_t>(row)]));
  entries_ = std::move(arranged);
  for (PlaylistEntry& e : entries_) e.icon = kIconNormal;
  currentIndex_ = newCurrent;
  searchIndex_ = newSearch;
  if (currentIndex_ >= 0) entries_[static_cast<size_t>(currentIndex_)].icon = kIconCurrent;
  return true;
}

int32_t Playlist::Search(std::u16string_view text, SearchDirection direction, SearchWrap wrap) {
  const int32_t count = entryCount();
  if (text.empty() || count == 0) return -1;
  const std::u16string needle = LowerCase(text);
  int32_t start = searchIndex_ != -1 ? searchIndex_ : currentIndex_;
  start = std::clamp(start, -1, count);

  // The rows in the order they are looked at: after the start row towards
  // the end, then (wrapping) from the other end back to the start row.
  const int32_t step = direction == SearchDirection::kDown ? 1 : -1;
  int32_t row = start;
  const int32_t limit = wrap == SearchWrap::kWrap ? count : (step > 0 ? count - 1 - start : start);
  for (int32_t looked = 0; looked < limit; ++looked) {
    row += step;
    if (row >= count) row = 0;
    if (row < 0) row = count - 1;
    const PlaylistEntry& e = entries_[static_cast<size_t>(row)];
    if (Contains(e.name, needle) || Contains(e.album, needle) || Contains(e.artist, needle)) {
      searchIndex_ = row;
      return row;
    }
  }
  return -1;
}

void Playlist::Load(const PlaylistFile& file) {
  entries_.clear();
  room_ = 0;
  currentIndex_ = -1;
  searchIndex_ = -1;
  if (!Reserve(
          static_cast<int32_t>(std::min<size_t>(file.entries.size(), std::numeric_limits<int32_t>::max() - 1)) +
          1)) {
    return;
  }
  for (const PlaylistEntry& e : file.entries) AddEntry(e, false, false);
  const int32_t saved = file.window.currentIndex;
  searchIndex_ = saved >= 0 && saved < entryCount() ? saved : -1;
}

}  // namespace miravo::playlist
