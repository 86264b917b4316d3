/*
 * Turns the command line's options into the exporter's, runs the export and reports on it. The
 * exporter calls back as rows start and finish, and those two callbacks choose between a rewritten
 * terminal line, plain lines and JSON events. While it runs, SIGINT and SIGTERM only set a flag
 * that the exporter is handed. The report it returns then supplies the closing messages and the
 * exit status.
 */
#include "tools/render/export_command.h"

#include <unistd.h>

#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <string>

#include "games/title_file.h"
#include "platform/utf.h"
#include "soundtrack/soundtrack_export.h"
#include "tools/render/json_text.h"

namespace miravo::render {
namespace {

using platform::Utf16ToUtf8;
using soundtrack::RowOutcome;

// Global because a signal handler is given nothing but the signal's number.
std::atomic<int32_t> interrupted{0};
// A handler may interrupt a thread at any point, so an atomic built on a lock could deadlock
// there.
static_assert(std::atomic<int32_t>::is_always_lock_free);

extern "C" void OnInterrupt(int) { interrupted.store(1); }

// Ctrl-C and a polite kill cancel the export instead of ending the process
// in the middle of a file; the old handlers come back afterwards.
class InterruptCancels {
 public:
  // The flag is cleared before the handlers go in: an earlier export's cancel does not carry over,
  // and a signal that arrives right after the installation is not wiped out.
  InterruptCancels() {
    interrupted.store(0);
    // Zeroed flags leave out SA_RESTART, so a blocking system call that the signal interrupts can
    // return early with EINTR.
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &oldInt_);
    sigaction(SIGTERM, &action, &oldTerm_);
  }
  ~InterruptCancels() {
    sigaction(SIGINT, &oldInt_, nullptr);
    sigaction(SIGTERM, &oldTerm_, nullptr);
  }

 private:
  struct sigaction oldInt_ {};
  struct sigaction oldTerm_ {};
};

std::string_view StatusWord(RowOutcome::Status status) {
  switch (status) {
    case RowOutcome::Status::kWritten: return "written";
    case RowOutcome::Status::kMissing: return "missing";
    case RowOutcome::Status::kKept: return "kept";
    case RowOutcome::Status::kFailed: return "failed";
    case RowOutcome::Status::kCancelled: return "cancelled";
  }
  // The switch has no default, which lets a compiler warn of a status without a word; this line
  // covers values outside the enumeration.
  return "failed";
}

// Rounds before splitting, so 59.6 seconds becomes 60 and reads "1:00", never "0:60". Minutes are
// not carried into hours: 3600 seconds read "60:00".
std::string Clock(double seconds) {
  const long long whole = std::llround(seconds);
  return std::to_string(whole / 60) + ":" + (whole % 60 < 10 ? "0" : "") + std::to_string(whole % 60);
}

std::string RowJson(const RowOutcome& row) {
  return "{\"event\":\"row\",\"row\":" + std::to_string(row.row) +
         ",\"title\":" + JsonString(Utf16ToUtf8(row.title)) + ",\"file\":" + JsonString(row.file.string()) +
         ",\"status\":" + JsonString(StatusWord(row.status)) + ",\"frames\":" + std::to_string(row.frames) +
         ",\"message\":" + JsonString(row.message) + "}\n";
}

// An empty "error" means the export as a whole did not fail; single rows may still have, as the
// counts tell.
std::string EndJson(const soundtrack::ExportReport& report) {
  using S = RowOutcome::Status;
  return "{\"event\":\"end\",\"folder\":" + JsonString(report.gameFolder.string()) +
         ",\"rows\":" + std::to_string(report.rows.size()) +
         ",\"written\":" + std::to_string(report.Count(S::kWritten)) +
         ",\"missing\":" + std::to_string(report.Count(S::kMissing)) +
         ",\"kept\":" + std::to_string(report.Count(S::kKept)) +
         ",\"failed\":" + std::to_string(report.Count(S::kFailed)) +
         ",\"cancelled\":" + (report.cancelled ? "true" : "false") + ",\"error\":" + JsonString(report.fatal) +
         "}\n";
}

}  // namespace

// `options.game` must hold a value, since it is read without a test.
int RunExport(const RenderOptions& options, const RenderContext& context, const settings::SettingsRecord& record) {
  soundtrack::ExportSource source;
  source.game = *options.game;
  source.record = record;
  source.env = context.env;
  if (!context.programFolder.empty()) source.titles = games::ReadTitleFile(context.programFolder, source.game);

  soundtrack::ExportOptions exportOptions;
  exportOptions.folder = options.output;
  exportOptions.format = soundtrack::FileFormatNamed(options.format).value_or(soundtrack::FileFormat::kFlac);
  exportOptions.loops = options.loops;
  exportOptions.fade = options.fade;
  exportOptions.keepLoop = options.keepLoop;
  exportOptions.overwrite = options.overwrite;
  exportOptions.jobs = options.jobs.value_or(0);
  // One quality option serves two scales: 5 becomes 0.5 for Ogg Vorbis and stays level 5 for FLAC.
  // For another format it has no effect.
  if (options.quality && exportOptions.format == soundtrack::FileFormat::kOgg) {
    exportOptions.encoder.vorbisQuality = *options.quality / 10.0f;
  }
  if (options.quality && exportOptions.format == soundtrack::FileFormat::kFlac) {
    exportOptions.encoder.flacLevel = static_cast<int>(*options.quality);
  }

  // A line that rewrites itself on a terminal, a line per row elsewhere.
  const bool terminal = isatty(fileno(context.err)) == 1;
  const bool lines = !options.quiet && !options.json;
  soundtrack::ExportObserver observer;
  // The callbacks hold references to locals of this function, which is enough because the export
  // runs to its end before the function returns.
  observer.rowStarted = [&](int32_t row, const std::u16string& title, const soundtrack::ExportProgress& progress) {
    if (!lines || !terminal) return;
    std::string text = "\rmiravo-render: " + std::to_string(progress.rowsDone) + "/" +
                       std::to_string(progress.rowsTotal) + "  " + std::to_string(row + 1) + " " +
                       Utf16ToUtf8(title);
    // A negative time stands for no estimate and is left out.
    if (progress.secondsLeft >= 0) text += "  " + Clock(progress.secondsLeft) + " left";
    // The carriage return at the front goes back over the previous text, and the escape sequence
    // clears what a longer title left behind. Without a newline the stream may hold the text back,
    // hence the flush.
    std::fprintf(context.err, "%s\033[K", text.c_str());
    std::fflush(context.err);
  };
  observer.rowFinished = [&](const RowOutcome& row, const soundtrack::ExportProgress& progress) {
    if (options.json) {
      std::fputs(RowJson(row).c_str(), context.out);
      // Flushed for each row, so a program reading through a pipe gets the event when the row ends
      // and not when a buffer fills.
      std::fflush(context.out);
    } else if (lines && !terminal) {
      std::fprintf(context.err, "miravo-render: [%d/%d] %s %s\n", progress.rowsDone, progress.rowsTotal,
                   std::string(StatusWord(row.status)).c_str(), row.file.filename().string().c_str());
    }
  };

  // Lives until the function returns, so a signal during the closing messages also just sets the
  // flag.
  const InterruptCancels cancelsOnInterrupt;
  const soundtrack::ExportReport report =
      soundtrack::ExportSoundtrack(source, exportOptions, interrupted, observer);
  // Wipes the progress line so that the messages below start on an empty one.
  if (lines && terminal) std::fputs("\r\033[K", context.err);

  if (options.json) std::fputs(EndJson(report).c_str(), context.out);
  using S = RowOutcome::Status;
  // These lines ignore `quiet`, and they go to the error stream, which keeps the JSON output free
  // of other text.
  for (const RowOutcome& row : report.rows) {
    if (row.status == S::kMissing || row.status == S::kKept) {
      std::fprintf(context.err, "miravo-render: row %d %s: %s\n", row.row,
                   std::string(StatusWord(row.status)).c_str(), row.message.c_str());
    }
  }
  const int written = report.Count(S::kWritten);
  if (!report.fatal.empty()) {
    std::fprintf(context.err, "miravo-render: %s\n", report.fatal.c_str());
  }
  if (!options.quiet) {
    std::fprintf(context.err, "miravo-render: %d of %zu rows written to %s\n", written, report.rows.size(),
                 report.gameFolder.string().c_str());
  }
  // The order sets the precedence: a fatal error comes before a cancel, and a cancelled export
  // counts as failed, not as incomplete, even if some rows were written.
  if (!report.fatal.empty()) return kExitFailed;
  if (report.cancelled) {
    std::fputs("miravo-render: cancelled\n", context.err);
    return kExitFailed;
  }
  return report.Complete() ? kExitOk : kExitIncomplete;
}

}  // namespace miravo::render
