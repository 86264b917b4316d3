// The export run itself: workers report one at a time with a progress that
// reaches the row count, and a cancel stops the rows under way without
// leaving anything but complete files under final names.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <set>
#include <thread>

#include "soundtrack/soundtrack_export.h"
#include "tests/soundtrack/decoded_audio.h"
#include "tests/support/temp_dir.h"
#include "tools/demo/demo_library.h"

namespace miravo::soundtrack {
namespace {

namespace fs = std::filesystem;

class SoundtrackExport : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    prefix_ = new test::TempDir;
    demo::WriteDemoGame(prefix_->path(), kGame);
  }
  static void TearDownTestSuite() {
    delete prefix_;
    prefix_ = nullptr;
  }

  ExportSource Source() const {
    ExportSource source;
    source.game = kGame;
    source.record = settings::DefaultSettings();
    const std::string prefix = prefix_->path().string();
    source.env = [prefix](const char* name) -> std::optional<std::string> {
      if (std::string_view(name) == "WINEPREFIX") return prefix;
      return std::nullopt;
    };
    return source;
  }

  // A game whose demo installation holds several rows.
  static constexpr games::GameId kGame = 20;
  static test::TempDir* prefix_;
};

test::TempDir* SoundtrackExport::prefix_ = nullptr;

TEST_F(SoundtrackExport, WorkersReportOneAtATimeAndTheProgressReachesEveryRow) {
  test::TempDir out;
  ExportOptions options;
  options.folder = out.path();
  options.format = FileFormat::kWav;
  options.jobs = 3;
  std::atomic<int> inside{0};
  bool overlapped = false;
  std::set<std::thread::id> threads;
  ExportProgress last;
  int started = 0;
  ExportObserver observer;
  observer.rowStarted = [&](int32_t, const std::u16string&, const ExportProgress&) {
    overlapped |= inside.fetch_add(1) != 0;
    ++started;
    threads.insert(std::this_thread::get_id());
    std::this_thread::sleep_for(std::chrono::milliseconds(2));  // a slow observer: another worker would come in
    inside.fetch_sub(1);
  };
  observer.rowFinished = [&](const RowOutcome&, const ExportProgress& progress) {
    overlapped |= inside.fetch_add(1) != 0;
    EXPECT_EQ(progress.rowsDone, last.rowsDone + 1);
    last = progress;
    inside.fetch_sub(1);
  };
  const std::atomic<int32_t> cancel{0};
  const ExportReport report = ExportSoundtrack(Source(), options, cancel, observer);
  EXPECT_FALSE(overlapped);
  EXPECT_GT(threads.size(), 1u) << "the rows ran on several workers";
  const int rows = static_cast<int>(MusicRows(kGame).size());
  EXPECT_EQ(started, rows);
  EXPECT_EQ(last.rowsDone, rows);
  EXPECT_EQ(last.rowsTotal, rows);
  EXPECT_GE(last.secondsLeft, 0);
  EXPECT_GT(report.Count(RowOutcome::Status::kWritten), 1);
  EXPECT_FALSE(report.cancelled);
}

TEST_F(SoundtrackExport, ACancelLeavesOnlyCompleteFilesUnderFinalNames) {
  test::TempDir out;
  ExportOptions options;
  options.folder = out.path();
  options.format = FileFormat::kFlac;
  options.jobs = 2;
  std::atomic<int32_t> cancel{0};
  // Cancelled once the second row with data is under way: one file may be
  // complete, the other is stopped in the middle.
  int begun = 0;
  ExportObserver observer;
  observer.rowFinished = [&](const RowOutcome& row, const ExportProgress&) {
    if (row.status == RowOutcome::Status::kWritten) ++begun;
  };
  observer.rowStarted = [&](int32_t, const std::u16string&, const ExportProgress&) {
    if (begun >= 1) cancel.store(1);
  };
  const ExportReport report = ExportSoundtrack(Source(), options, cancel, observer);
  EXPECT_TRUE(report.cancelled);
  EXPECT_FALSE(report.Complete());
  EXPECT_GE(report.Count(RowOutcome::Status::kCancelled), 1);
  int files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(out.path())) {
    if (entry.is_directory()) continue;
    ++files;
    const std::string name = entry.path().filename().string();
    EXPECT_NE(name[0], '.') << "a temporary file is left: " << name;
    const auto decoded = test::DecodeFlacFile(entry.path());
    ASSERT_TRUE(decoded) << name << " is not a whole FLAC file";
    // A file under a final name is one the report calls written, whole.
    bool reported = false;
    for (const RowOutcome& row : report.rows) {
      if (row.file == entry.path()) {
        reported = row.status == RowOutcome::Status::kWritten && row.frames == decoded->Frames();
      }
    }
    EXPECT_TRUE(reported) << name;
  }
  EXPECT_EQ(files, report.Count(RowOutcome::Status::kWritten));
}

TEST_F(SoundtrackExport, AnUnknownGameIsAnErrorNotAnEmptyExport) {
  test::TempDir out;
  ExportSource source = Source();
  source.game = 99;
  ExportOptions options;
  options.folder = out.path();
  const std::atomic<int32_t> cancel{0};
  const ExportReport report = ExportSoundtrack(source, options, cancel);
  EXPECT_FALSE(report.fatal.empty());
  EXPECT_FALSE(report.Complete());
  EXPECT_TRUE(fs::is_empty(out.path()));
}

}  // namespace
}  // namespace miravo::soundtrack
