#include "app/playlist_keeper.h"

#include <deque>
#include <mutex>
#include <span>
#include <utility>

#include "engine/playback_control.h"
#include "platform/replace_file.h"
#include "playlist/dropped_files.h"
#include "playlist/m3u_list.h"

namespace miravo::app {

namespace {

// Rows handed to the UI thread at a time, at least: a large tree shows its
// rows as they come without a task per row.
constexpr size_t kRowsPerBatch = 64;

}  // namespace

struct PlaylistKeeper::DropRun {
  std::atomic<bool> cancel{false};
  std::mutex lock;
  std::deque<std::filesystem::path> paths;    // still to walk; under `lock`
  std::vector<playlist::PlaylistEntry> rows;  // read, not yet taken; under `lock`
  bool walked = false;                        // no path left, no more rows; under `lock`
  bool taskPosted = false;                    // under `lock`
  // UI thread only.
  int32_t rowsBefore = 0;
  int32_t rowsTaken = 0;
  bool added = false;
  std::optional<playlist::PlaylistEntry> first;
};

PlaylistKeeper::PlaylistKeeper(engine::PlaybackEngine& engine, std::filesystem::path file)
    : engine_(engine), file_(std::move(file)) {}

PlaylistKeeper::~PlaylistKeeper() {
  // The window and the engine may be gone already: the walk only ends.
  CancelDrop();
  if (worker_.joinable()) worker_.join();
}

playlist::PlaylistWindowState PlaylistKeeper::Open() {
  const playlist::PlaylistFile file = playlist::LoadPlaylistFile(file_);
  list_.emplace();
  list_->Load(file);
  return file.window;
}

bool PlaylistKeeper::Save(const playlist::PlaylistWindowState& state) {
  if (!list_) return false;
  writer_.Wait();  // an older write never lands after this one
  return writeFile(file_, list_->Entries(), list_->StateToSave(state));
}

void PlaylistKeeper::SaveBesideWindow(const playlist::PlaylistWindowState& state, std::function<void()> written) {
  // The rows are copied here; encoding and writing them happen there.
  const std::span<const playlist::PlaylistEntry> entries = list_->Entries();
  auto rows = std::make_shared<const std::vector<playlist::PlaylistEntry>>(entries.begin(), entries.end());
  writer_.Queue(
      [write = writeFile, path = file_, rows, saved = list_->StateToSave(state)] { write(path, *rows, saved); },
      [this, alive = std::weak_ptr<char>(alive_), written = std::move(written)] {
        post([alive, written] {
          if (!alive.expired() && written) written();
        });
      });
}

void PlaylistKeeper::Close(const playlist::PlaylistWindowState& state) {
  CancelDrop();
  JoinDrop();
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
  const int32_t rowsBefore = list_->entryCount();
  int32_t row = list_->AddEntry(entry, /*find=*/true, /*grow=*/true);
  if (row < 0) {
    if (list_->entryCount() == rowsBefore) return;  // no room for it
    row = rowsBefore;                               // appended as the last row
  }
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

bool PlaylistKeeper::ExportM3u8(const std::filesystem::path& target) const {
  if (!list_) return false;
  const std::string text = playlist::WriteM3u8(list_->Entries());
  return platform::ReplaceFileContents(target, std::as_bytes(std::span(text.data(), text.size())));
}

bool PlaylistKeeper::Drop(std::vector<std::filesystem::path> paths) {
  if (!list_ || !post) return false;
  // A drop while a walk runs joins it: the window never waits for a walk.
  if (run_) {
    std::lock_guard<std::mutex> guard(run_->lock);
    if (!run_->walked) {
      run_->paths.insert(run_->paths.end(), paths.begin(), paths.end());
      return true;
    }
  }
  JoinDrop();  // a walk that has just ended: its last rows first
  auto run = std::make_shared<DropRun>();
  run->rowsBefore = list_->entryCount();
  run->paths.assign(paths.begin(), paths.end());
  run_ = run;
  std::shared_ptr<const tags::PluginRegistry> registry = plugins ? plugins() : nullptr;
  worker_ = std::thread([this, run, registry] {
    // Hands the rows over in batches; `row` empty: the walk has ended.
    auto handOver = [&](const playlist::PlaylistEntry* row) {
      bool postTask = false;
      {
        std::lock_guard<std::mutex> guard(run->lock);
        if (row) run->rows.push_back(*row);
        if (!run->taskPosted && (!row || run->rows.size() >= kRowsPerBatch)) run->taskPosted = postTask = true;
      }
      if (postTask) post([this, run] { TakeRows(run); });
    };
    playlist::DropOptions options;
    options.cancel = &run->cancel;
    if (registry) options.plugins = registry.get();
    for (;;) {
      std::filesystem::path path;
      {
        std::lock_guard<std::mutex> guard(run->lock);
        if (run->paths.empty() || run->cancel) {
          run->walked = true;
          break;
        }
        path = std::move(run->paths.front());
        run->paths.pop_front();
      }
      playlist::AddPath(
          path, [&](const playlist::PlaylistEntry& row) { handOver(&row); }, options);
    }
    handOver(nullptr);
  });
  return true;
}

int32_t PlaylistKeeper::dropRows() const { return run_ ? run_->rowsTaken : -1; }

void PlaylistKeeper::CancelDrop() {
  if (run_) run_->cancel = true;
}

void PlaylistKeeper::JoinDrop() {
  if (!worker_.joinable()) return;
  // The walk's last task may still be queued: its rows are taken here.
  worker_.join();
  if (const std::shared_ptr<DropRun> run = run_) TakeRows(run);  // a copy: finishing clears run_
}

void PlaylistKeeper::TakeRows(const std::shared_ptr<DropRun>& run) {
  if (run != run_) return;  // a task of a drop that was already finished
  std::vector<playlist::PlaylistEntry> rows;
  bool walked = false;
  {
    std::lock_guard<std::mutex> guard(run->lock);
    rows.swap(run->rows);
    walked = run->walked;
    run->taskPosted = false;
  }
  if (list_ && !rows.empty()) {
    if (!run->first) run->first = rows.front();
    // One pass over the list per batch: a row at a time would compare every
    // row of a long list with every dropped file on this thread.
    list_->AddEntries(rows);
    run->rowsTaken += static_cast<int32_t>(rows.size());
    run->added = true;
    if (rowsChanged) rowsChanged(-1);
  }
  if (walked) FinishDrop(run);
}

void PlaylistKeeper::FinishDrop(const std::shared_ptr<DropRun>& run) {
  run_.reset();
  if (worker_.joinable() && worker_.get_id() != std::this_thread::get_id()) worker_.join();
  if (!list_) return;
  if (run->added && run->first && !run->cancel) {
    const engine::EngineState& state = engine_.state;
    auto idle = [&] { return engine_.stream().flags.endOfTrack == 1 || state.playing == 0; };
    const int32_t first = run->rowsBefore;
    // Continuous play goes on with what plays; otherwise, or when nothing
    // plays, the first dropped file starts.
    const bool continuous = continuousPlay && continuousPlay();
    if (idle() || !continuous) {
      list_->SetCurrentEntry(first);
      if (playFile) playFile(run->first->path);
    }
  }
  const auto ended = [this] {
    if (dropEnded) dropEnded();
  };
  if (windowState) {
    SaveBesideWindow(windowState(), ended);
  } else {
    ended();
  }
}

}  // namespace miravo::app
