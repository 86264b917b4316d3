#include "app/playlist_keeper.h"

#include <utility>

#include "engine/playback_control.h"

namespace miravo::app {

PlaylistKeeper::PlaylistKeeper(engine::PlaybackEngine& engine, std::filesystem::path file)
    : engine_(engine), file_(std::move(file)) {}

playlist::PlaylistWindowState PlaylistKeeper::Open() {
  const playlist::PlaylistFile file = playlist::LoadPlaylistFile(file_);
  list_.emplace();
  list_->Load(file);
  return file.window;
}

bool PlaylistKeeper::Save(const playlist::PlaylistWindowState& state) {
  if (!list_) return false;
  return playlist::SavePlaylistFile(file_, list_->ToFile(state));
}

void PlaylistKeeper::Close(const playlist::PlaylistWindowState& state) {
  Save(state);
  shown_ = false;
  list_.reset();
}

void PlaylistKeeper::RecordStart(int32_t seconds) {
  if (!shown_) return;
  const engine::EngineState& state = engine_.state;
  playlist::PlaylistEntry entry;
  const bool gameTrack = engine::IsGameKind(state.CurrentKind);
  // A game track is named by its row; a file by its tags, else its name.
  entry.name = !gameTrack && !state.TagTitle.empty() ? state.TagTitle : state.PlayTitle;
  if (entry.name.empty()) entry.name = state.PlayFileName;
  entry.artist = state.TagArtist;
  entry.album = state.TagAlbum;
  entry.path = state.PlayTarget;
  entry.kind = state.CurrentKind;
  entry.loopStart = state.loopStart;
  entry.loopLength = state.loopLength;
  entry.track = gameTrack ? state.lastRow : 0;
  entry.seconds = seconds;
  int32_t row = list_->AddEntry(entry, /*find=*/true, /*grow=*/true);
  if (row < 0) row = list_->entryCount() - 1;  // appended as the last row
  list_->SetCurrentEntry(row);
  if (rowsChanged) rowsChanged(row);
}

bool PlaylistKeeper::SelectRow(int32_t index) {
  if (!list_ || index < 0 || index >= list_->entryCount()) return false;
  const playlist::PlaylistEntry& row = list_->Entries()[static_cast<size_t>(index)];
  engine::EngineState& state = engine_.state;
  state.PlayTitle = row.name;
  state.PlayTarget = row.path;
  state.RequestedKind = row.kind;
  state.loopStart = row.loopStart;
  state.loopLength = row.loopLength;
  state.lastRow = row.track;
  list_->SetCurrentEntry(index);
  if (rowsChanged) rowsChanged(-1);
  return true;
}

bool PlaylistKeeper::NextRow() {
  if (!shown_) return false;
  return SelectRow(list_->currentIndex() + 1);
}

void PlaylistKeeper::PlayRow(int32_t index) {
  if (SelectRow(index)) engine_.Replay();
}

}  // namespace miravo::app
