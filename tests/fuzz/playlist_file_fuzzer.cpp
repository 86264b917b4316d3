// The playlist file: any bytes parse into whole entries no more than the
// bytes hold, and what was parsed is written and parsed back the same.
#include <span>

#include "playlist/playlist.h"
#include "playlist/playlist_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace miravo::playlist;
  const auto bytes = std::as_bytes(std::span(data, size));
  const PlaylistFile file = ParsePlaylistFile(bytes);
  if (file.entries.size() * kFileEntrySize > size) __builtin_trap();
  if (ParsePlaylistFile(SerializePlaylistFile(file)) != file) __builtin_trap();
  // Loading into the model derives every label and keeps the rows.
  Playlist list;
  list.Load(file);
  if (static_cast<size_t>(list.entryCount()) != file.entries.size()) __builtin_trap();
  if (list.searchIndex() < -1 || list.searchIndex() >= list.entryCount()) __builtin_trap();
  return 0;
}
