// The playlist while its window exists: read from "playlistu.dat" when the
// window opens, written back at the moments the window's changes call for,
// and released when the window closes. While the window is shown every
// start the engine makes is recorded here and its row becomes current;
// continuous play and the window's double click hand a row to the engine.
//
// UI thread only.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/background_writer.h"
#include "tags/plugin_match.h"
#include "playlist/playlist.h"
#include "playlist/playlist_file.h"

namespace miravo::engine {
class PlaybackEngine;
}

namespace miravo::app {

class PlaylistKeeper {
 public:
  PlaylistKeeper(engine::PlaybackEngine& engine, std::filesystem::path file);
  ~PlaylistKeeper();
  PlaylistKeeper(const PlaylistKeeper&) = delete;
  PlaylistKeeper& operator=(const PlaylistKeeper&) = delete;

  // What a drop needs from around it.
  // Runs a task on the UI thread, later (the window's event queue).
  std::function<void(std::function<void()>)> post;
  // Starts a file as the command line or a single dropped file would.
  std::function<void(std::u16string_view path)> playFile;
  // "連続再生" is checked.
  std::function<bool()> continuousPlay;
  // The window's state, for the saves the keeper makes itself.
  std::function<playlist::PlaylistWindowState()> windowState;
  // Told when a drop has ended (its rows are in and the file that holds
  // them is written), or was cancelled.
  std::function<void()> dropEnded;
  // The plug-ins a drop's files are matched against (empty: none); a walk
  // keeps the registry it began with.
  std::function<std::shared_ptr<const tags::PluginRegistry>()> plugins;
  // Writes the file (a temporary name renamed into place); false when it
  // could not be written. Tests hold it to see when and where it runs.
  std::function<bool(const std::filesystem::path&, std::span<const playlist::PlaylistEntry>,
                     const playlist::PlaylistWindowState&)>
      writeFile = [](const std::filesystem::path& path, std::span<const playlist::PlaylistEntry> entries,
                     const playlist::PlaylistWindowState& window) {
        return playlist::SavePlaylistFile(path, entries, window);
      };

  // The window opens: the playlist is read from the file; the window takes
  // the state stored with it.
  playlist::PlaylistWindowState Open();
  // The window counts as shown from now on (true) or no longer (false).
  void SetShown(bool shown) { shown_ = shown && open(); }
  // Writes the file with the window's `state`, after the writes still
  // running beside the window; false when it could not be written (the old
  // file then stays whole).
  bool Save(const playlist::PlaylistWindowState& state);
  // The window closes: the file is written and the playlist released.
  void Close(const playlist::PlaylistWindowState& state);

  bool open() const { return list_.has_value(); }
  bool shown() const { return shown_; }
  // Only while open.
  playlist::Playlist& list() { return *list_; }

  // Told after a row was added (its index) or rows changed (−1).
  std::function<void(int32_t row)> rowsChanged;

  // The engine's seams (PlaybackSeams::recordStart, ::playlistNextRow).
  void RecordStart(int32_t seconds);
  bool NextRow();
  // Makes row `index` current and the engine's next track (its title, path,
  // kind, loop and song-list row), as a double click does before the
  // replay. False when there is no such row.
  bool SelectRow(int32_t index);
  // A double click or Enter on row `index`: selects it and plays it.
  void PlayRow(int32_t index);

  // Files and folders dropped on the window: walked and read off the UI
  // thread, their rows added as they come; then the first of them plays
  // unless continuous play goes on with what plays, and the list is saved
  // beside the window (a few thousand rows are megabytes to write and sync).
  // A drop while a walk runs joins that walk, after the paths it still has
  // (the window never waits). False when the list is closed.
  bool Drop(std::vector<std::filesystem::path> paths);
  bool dropping() const { return worker_.joinable(); }
  // The rows the running drop has read so far; −1 when none runs.
  int32_t dropRows() const;
  // Ends a running drop; the rows read so far stay.
  void CancelDrop();

  // Writes the rows that are files as an ".m3u8" list for other players
  // (through a temporary name); false when it could not be written.
  bool ExportM3u8(const std::filesystem::path& target) const;

 private:
  engine::PlaybackEngine& engine_;
  std::filesystem::path file_;
  std::optional<playlist::Playlist> list_;
  bool shown_ = false;

  // A drop's rows pass from its thread to the UI thread in batches.
  struct DropRun;
  void TakeRows(const std::shared_ptr<DropRun>& run);
  void FinishDrop(const std::shared_ptr<DropRun>& run);
  void JoinDrop();
  std::thread worker_;
  std::shared_ptr<DropRun> run_;

  // Writes the file with `state` on the writer's thread; `written` is then
  // run on the UI thread, unless the keeper is gone by then.
  void SaveBesideWindow(const playlist::PlaylistWindowState& state, std::function<void()> written);
  // Expires with the keeper: tasks posted from other threads check it.
  std::shared_ptr<char> alive_ = std::make_shared<char>();
  // Declared last: taken down first, writing what is queued, while the
  // members its tasks use are still there.
  BackgroundWriter writer_;
};

}  // namespace miravo::app
