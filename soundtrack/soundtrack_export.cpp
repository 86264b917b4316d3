/*
 * Renders a game's music rows into tagged files on several threads that share one list of
 * outcomes. ExportSoundtrack fills the list with rows marked as not reached, makes the folder and
 * starts the workers, which take rows by index. For each row a worker resolves the track, checks
 * the target, opens the renderer and streams its PCM into a writer. Missing data or a file already
 * there ends just that row, while a failed write stops the run. The list must not change size
 * while workers run, as they hold references into it.
 */
#include "soundtrack/soundtrack_export.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "engine/track_render.h"
#include "games/game_registry.h"
#include "games/row_track.h"
#include "platform/utf.h"
#include "soundtrack/export_names.h"

namespace miravo::soundtrack {

using platform::Utf16ToUtf8;
using Status = RowOutcome::Status;

int ExportReport::Count(Status status) const {
  return static_cast<int>(
      std::count_if(rows.begin(), rows.end(), [&](const RowOutcome& row) { return row.status == status; }));
}

std::vector<int32_t> MusicRows(games::GameId game) {
  std::vector<int32_t> rows;
  const size_t count = games::CatalogTexts(game).size();
  for (size_t i = 0; i < count; ++i) {
    const auto row = games::ReadRow(game, static_cast<int32_t>(i));
    if (row && !row->movie) rows.push_back(row->row);
  }
  return rows;
}

std::filesystem::path GameExportFolder(const std::filesystem::path& folder, games::GameId game) {
  const games::GameInfo* info = games::FindGame(game);
  const std::string name = info ? Utf16ToUtf8(info->gameName) : std::string();
  // An unknown game, or a name of which nothing usable is left, gets a folder named after its
  // number, such as "game 7".
  return folder / GameFolderName(name, "game " + std::to_string(game));
}

namespace {

// One export run: the rows, the workers' shared state and the report.
class ExportRun {
 public:
  ExportRun(const ExportSource& source, const ExportOptions& options, const games::GameInfo& game,
            const std::atomic<int32_t>& cancel, const ExportObserver& observer, ExportReport& report)
      : source_(source), options_(options), game_(game), cancel_(cancel), observer_(observer), report_(report) {}

  void Run(int workers) {
    std::vector<std::thread> threads;
    // The calling thread is a worker too: four workers start three threads, and one worker starts
    // none.
    for (int i = 1; i < workers; ++i) threads.emplace_back([this] { Work(); });
    Work();
    // The threads use this object and the caller's references, so none may outlive Run.
    for (std::thread& thread : threads) thread.join();
  }

 private:
  bool Stopping() const { return cancel_.load() != 0 || stop_.load(); }

  void Work() {
    for (;;) {
      // The atomic counter gives each index to one worker, so a worker can fill in its own row's
      // title and file without the lock.
      const size_t index = next_.fetch_add(1);
      // A row taken after a stop is left as it was listed, cancelled and "not reached", and is not
      // counted as done.
      if (index >= report_.rows.size() || Stopping()) return;
      ExportRow(report_.rows[index]);
    }
  }

  void ExportRow(RowOutcome& outcome) {
    const games::ResolvedRow resolved =
        games::ResolveRow(game_.id, outcome.row, source_.titles, source_.record, source_.env);
    outcome.title = resolved.title;
    outcome.file =
        report_.gameFolder / TrackFileName(outcome.row, Utf16ToUtf8(resolved.title), ExtensionOf(options_.format));
    Started(outcome);

    std::error_code error;
    // Checked before the track is opened, to save rendering a file that would not be placed.
    // symlink_status does not follow links, so a dangling link counts as a file, and so does a
    // lookup that fails for a reason other than absence.
    if (!options_.overwrite &&
        std::filesystem::symlink_status(outcome.file, error).type() != std::filesystem::file_type::not_found) {
      Finished(outcome, Status::kKept, "a file is already there: " + outcome.file.string());
      return;
    }
    if (!resolved.track) {
      Finished(outcome, Status::kMissing, resolved.message);
      return;
    }
    engine::TrackRenderer renderer;
    if (const auto failure = games::OpenGameTrack(*resolved.track, game_, source_.record, source_.env, renderer)) {
      Finished(outcome, Status::kMissing, *failure);
      return;
    }
    Write(outcome, renderer);
  }

  void Write(RowOutcome& outcome, engine::TrackRenderer& renderer) {
    const engine::TrackFacts& facts = renderer.facts();
    // As the renderer's --keep-loop: the track once up to its loop end, the
    // loop in the file.
    const engine::RenderPlan plan =
        options_.keepLoop ? engine::RenderPlan{1, false} : engine::RenderPlan{options_.loops, options_.fade};
    TrackTags tags;
    tags.title = Utf16ToUtf8(outcome.title);
    tags.album = Utf16ToUtf8(game_.gameName);
    tags.trackNumber = outcome.row + 1;
    if (options_.keepLoop && facts.loopLength > 0) {
      // The sum is made in 64 bits. A start of 1000 and a length of 5000 give the exclusive end
      // 6000.
      tags.loop = engine::SampleLoop{facts.loopStart, int64_t{facts.loopStart} + facts.loopLength};
    }
    // A copy, because the options are shared by the workers; `overwrite` replaces whatever
    // replaceExisting held.
    EncoderSettings encoder = options_.encoder;
    encoder.replaceExisting = options_.overwrite;
    const auto writer = MakeAudioFileWriter(options_.format, encoder);
    if (!writer->Begin(outcome.file, facts.rate, facts.channels, tags)) {
      Fail(outcome, writer->error());
      return;
    }
    // The callback returns false both for a stop and for a failed Append; this flag tells them
    // apart after Render.
    bool writeFailed = false;
    outcome.frames = renderer.Render(plan, [&](std::span<const uint8_t> pcm) {
      if (Stopping()) return false;
      if (!writer->Append(pcm)) {
        writeFailed = true;
        return false;
      }
      return true;
    });
    // Tested before Stopping, so that a real write error is reported even when a cancel arrives at
    // the same time.
    if (writeFailed) {
      Fail(outcome, writer->error());
      return;
    }
    // Returning without Finish lets the writer's destructor remove the temporary file.
    if (Stopping()) {
      Finished(outcome, Status::kCancelled, "not finished");
      return;
    }
    if (!writer->Finish()) {
      std::error_code error;
      // A file may have appeared at the target since the first check. That concerns this row
      // alone, so it is reported as kept and does not stop the export.
      const bool taken = !options_.overwrite && std::filesystem::symlink_status(outcome.file, error).type() !=
                                                    std::filesystem::file_type::not_found;
      if (taken) {
        Finished(outcome, Status::kKept, "a file is already there: " + outcome.file.string());
      } else {
        Fail(outcome, writer->error());
      }
      return;
    }
    Finished(outcome, Status::kWritten, {});
  }

  // A file that cannot be written: the others would fail the same way.
  void Fail(RowOutcome& outcome, const std::string& message) {
    {
      // Held only for this block, because Finished locks the same mutex, which is not recursive.
      // When several workers fail, the first message stays.
      const std::lock_guard lock(mutex_);
      if (report_.fatal.empty()) report_.fatal = message;
    }
    stop_.store(true);
    Finished(outcome, Status::kFailed, message);
  }

  // The caller must hold mutex_, which guards done_.
  ExportProgress ProgressLocked() const {
    ExportProgress progress;
    progress.rowsDone = done_;
    progress.rowsTotal = static_cast<int>(report_.rows.size());
    if (done_ > 0) {
      const double elapsed = std::chrono::duration<double>(Clock::now() - start_).count();
      // Wall time per finished row times the rows left, so parallel work is already accounted for:
      // 4 of 10 rows in 20 seconds leave 20 / 4 * 6 = 30 seconds.
      progress.secondsLeft = elapsed / done_ * (progress.rowsTotal - done_);
    }
    return progress;
  }

  void Started(const RowOutcome& outcome) {
    const std::lock_guard lock(mutex_);
    if (observer_.rowStarted) observer_.rowStarted(outcome.row, outcome.title, ProgressLocked());
  }

  void Finished(RowOutcome& outcome, Status status, std::string message) {
    // The lock is held through the callback, which keeps the observer's calls one at a time; the
    // row is counted first, so the progress includes it.
    const std::lock_guard lock(mutex_);
    outcome.status = status;
    outcome.message = std::move(message);
    ++done_;
    if (observer_.rowFinished) observer_.rowFinished(outcome, ProgressLocked());
  }

  using Clock = std::chrono::steady_clock;
  const ExportSource& source_;
  const ExportOptions& options_;
  const games::GameInfo& game_;
  const std::atomic<int32_t>& cancel_;
  const ExportObserver& observer_;
  ExportReport& report_;
  std::atomic<size_t> next_{0};
  std::atomic<bool> stop_{false};
  std::mutex mutex_;  // the report's outcomes and fatal, done_, the observer's calls
  int done_ = 0;
  Clock::time_point start_ = Clock::now();
};

}  // namespace

ExportReport ExportSoundtrack(const ExportSource& source, const ExportOptions& options,
                              const std::atomic<int32_t>& cancel, const ExportObserver& observer) {
  ExportReport report;
  const games::GameInfo* game = games::FindGame(source.game);
  if (!game) {
    report.fatal = "unknown game number " + std::to_string(source.game);
    return report;
  }
  report.gameFolder = GameExportFolder(options.folder, source.game);
  for (const int32_t row : MusicRows(source.game)) {
    RowOutcome outcome;
    outcome.row = row;
    // Titled here already, so that a row no worker reaches still has a name in the report.
    if (const auto catalogRow = games::ReadRow(source.game, row)) {
      outcome.title = games::ShownTitle(*catalogRow, source.titles);
    }
    // Set explicitly because a new RowOutcome starts as kWritten, and unreached rows would count
    // as written.
    outcome.status = Status::kCancelled;
    outcome.message = "not reached";
    report.rows.push_back(std::move(outcome));
  }
  std::error_code error;
  std::filesystem::create_directories(report.gameFolder, error);
  if (error || !std::filesystem::is_directory(report.gameFolder, error)) {
    report.fatal = "cannot make the folder " + report.gameFolder.string() + ": " +
                   (error ? error.message() : std::string("not a folder"));
    return report;
  }
  // hardware_concurrency may return 0 when the number is not known.
  const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  // No more workers than rows: 16 cores and 5 rows give 5. The inner max keeps the upper bound at
  // 1 for an empty list, since clamp needs its bounds in order.
  const int jobs =
      std::clamp(options.jobs > 0 ? options.jobs : cores, 1, std::max(1, static_cast<int>(report.rows.size())));
  ExportRun(source, options, *game, cancel, observer, report).Run(jobs);
  // Only the caller's flag counts here; a stop caused by a failed write shows in `fatal`.
  report.cancelled = cancel.load() != 0;
  return report;
}

}  // namespace miravo::soundtrack
