// The export of a game's soundtrack: every music row of its song list
// rendered as the command-line renderer renders a row (the same loops, fade
// and plan) and written as a tagged FLAC, Ogg Vorbis or WAV file to
// "<folder>/<game name>/NNN <title>.<ext>". Movie rows are skipped; a row
// whose data is missing is reported and the export goes on; a file that
// cannot be written (the folder, a full disk) stops the export. Rows run on
// parallel workers, each loading its own track once.
//
// Threads: ExportSoundtrack blocks its caller and runs `jobs` workers; the
// observer's callbacks come from those workers, one at a time (never two at
// once), and must not block for long. `cancel` may be set from any thread:
// the rows being written stop within one read and leave nothing behind.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "games/catalog.h"
#include "games/title_file.h"
#include "platform/game_path.h"
#include "settings/settings_record.h"
#include "soundtrack/audio_file_writer.h"

namespace miravo::soundtrack {

struct ExportOptions {
  std::filesystem::path folder;  // the game's folder is made inside it
  FileFormat format = FileFormat::kFlac;
  int loops = 2;           // loop jumps before the end, at least 1
  bool fade = true;        // fade out after the last jump, else stop at it
  bool keepLoop = false;   // write each track once up to its loop end, with its loop in the file
  bool overwrite = false;  // replace files already there; else they are kept and reported
  int jobs = 0;            // parallel workers; 0: one per core
  EncoderSettings encoder;
};

// Where the game's data is found and what its rows are called.
struct ExportSource {
  games::GameId game = 0;
  settings::SettingsRecord record;
  platform::EnvironmentLookup env;
  games::TitleFile titles;
};

struct RowOutcome {
  enum class Status {
    kWritten,
    kMissing,  // the row's data is not there
    kKept,     // a file was already at the target and overwrite is off
    kFailed,   // the file could not be written (stops the export)
    kCancelled,
  };
  int32_t row = 0;
  std::u16string title;
  std::filesystem::path file;  // the target
  Status status = Status::kWritten;
  std::string message;  // why it was not written
  int64_t frames = 0;   // written
};

struct ExportProgress {
  int rowsDone = 0;
  int rowsTotal = 0;        // the music rows (movie rows left out)
  double secondsLeft = -1;  // estimated from the rows done so far; −1 before the first
};

struct ExportObserver {
  // A worker begins a row.
  std::function<void(int32_t row, const std::u16string& title, const ExportProgress&)> rowStarted;
  // A row has ended, written or not.
  std::function<void(const RowOutcome&, const ExportProgress&)> rowFinished;
};

struct ExportReport {
  std::filesystem::path gameFolder;
  std::vector<RowOutcome> rows;  // in row order, music rows only
  std::string fatal;             // set when the export stopped on an error
  bool cancelled = false;
  int Count(RowOutcome::Status status) const;
  // Every music row was written.
  bool Complete() const {
    return fatal.empty() && !cancelled && Count(RowOutcome::Status::kWritten) == static_cast<int>(rows.size());
  }
};

// The music rows of `game`'s song list, in list order.
std::vector<int32_t> MusicRows(games::GameId game);

// The folder "<folder>/<game name>" the files of `game` go to.
std::filesystem::path GameExportFolder(const std::filesystem::path& folder, games::GameId game);

ExportReport ExportSoundtrack(const ExportSource& source, const ExportOptions& options,
                              const std::atomic<int32_t>& cancel, const ExportObserver& observer = {});

}  // namespace miravo::soundtrack
