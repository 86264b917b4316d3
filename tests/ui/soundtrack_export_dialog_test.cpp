// The export window on the demo library's Brandish 4 (a few rows with data,
// the others missing): what it writes and reports, that the window keeps
// working while it runs, and that a cancel, a close or the window's
// destruction in the middle leaves only complete files behind.
#include "ui/soundtrack_export_dialog.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "games/game_registry.h"
#include "platform/utf.h"
#include "settings/settings_record.h"
#include "tests/render/wav_reading.h"
#include "tests/soundtrack/decoded_audio.h"
#include "tests/support/temp_dir.h"
#include "tools/demo/demo_library.h"

namespace miravo::ui {
namespace {

namespace fs = std::filesystem;
using soundtrack::ExportReport;
using soundtrack::FileFormat;
using soundtrack::RowOutcome;
using Status = RowOutcome::Status;

constexpr games::GameId kGame = 17;  // Brandish 4: row 0 plays once, rows 1 and 2 loop

// One demo installation of the game for the whole test program.
const fs::path& DemoPrefix() {
  static test::TempDir dir;
  static const bool written = (demo::WriteDemoGame(dir.path(), kGame), true);
  (void)written;
  return dir.path();
}

// What the app hands the dialog: the default settings, and an environment that
// holds only the demo prefix.
SoundtrackExportDialog::SourceFactory DemoSource() {
  const fs::path prefix = DemoPrefix();
  return [prefix] {
    soundtrack::ExportSource source;
    source.game = kGame;
    source.record = settings::DefaultSettings();
    source.env = [prefix](const char* name) -> std::optional<std::string> {
      if (std::string_view(name) == "WINEPREFIX") return prefix.string();
      return std::nullopt;
    };
    return source;
  };
}

QString QPath(const fs::path& path) { return QString::fromStdString(path.string()); }

const fs::path kGameFolderName = fs::u8path("Brandish4 眠れる神の塔");

// Starts `dialog` with its button and waits for its end; the report it
// signalled.
std::optional<ExportReport> RunToEnd(SoundtrackExportDialog& dialog) {
  std::optional<ExportReport> ended;
  const auto connection = QObject::connect(&dialog, &SoundtrackExportDialog::exportFinished,
                                           [&](const ExportReport& report) { ended = report; });
  dialog.startButton()->click();
  EXPECT_TRUE(dialog.running());
  EXPECT_FALSE(dialog.startButton()->isEnabled());
  EXPECT_TRUE(dialog.cancelButton()->isEnabled());
  EXPECT_TRUE(QTest::qWaitFor([&] { return ended.has_value(); }, 30000));
  QObject::disconnect(connection);
  return ended;
}

// Every file below `out`, hidden ones included.
std::set<fs::path> FilesBelow(const fs::path& out) {
  std::set<fs::path> files;
  std::error_code error;
  for (const auto& entry : fs::recursive_directory_iterator(out, error)) {
    if (!entry.is_directory()) files.insert(entry.path());
  }
  return files;
}

// The files below `out` are exactly those of the report's written rows, each
// a whole WAV file (its RIFF size is the file's, its data chunk parses) of
// the frames the row reported.
void ExpectOnlyCompleteWavFiles(const fs::path& out, const ExportReport& report) {
  std::set<fs::path> expected;
  for (const RowOutcome& outcome : report.rows) {
    if (outcome.status != Status::kWritten) continue;
    expected.insert(outcome.file);
    const auto wav = test::ReadWavFile(outcome.file.string());
    ASSERT_TRUE(wav.has_value()) << outcome.file;
    EXPECT_EQ(size_t{wav->riffSize} + 8, wav->fileBytes) << outcome.file;
    EXPECT_EQ(static_cast<int64_t>(wav->samples.size()) / wav->channels, outcome.frames) << outcome.file;
  }
  EXPECT_EQ(FilesBelow(out), expected) << "no partial or temporary file is left";
}

TEST(SoundtrackExportDialog, StartsWithTheGameTheMusicFolderAndTheUsualEnd) {
  SoundtrackExportDialog dialog(kGame, DemoSource());
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("曲の書き出し"));
  EXPECT_FALSE(dialog.isModal());
  EXPECT_EQ(dialog.findChild<QLabel*>(QStringLiteral("game"))->text(), QStringLiteral("Brandish4 眠れる神の塔"));
  EXPECT_FALSE(dialog.folder().isEmpty());
  EXPECT_EQ(dialog.format(), FileFormat::kFlac);
  EXPECT_EQ(dialog.loopsBox()->value(), 2);
  EXPECT_EQ(dialog.loopsBox()->minimum(), 1);
  EXPECT_EQ(dialog.loopsBox()->maximum(), 99);
  EXPECT_TRUE(dialog.fadeBox()->isChecked());
  EXPECT_FALSE(dialog.keepLoopBox()->isChecked());
  EXPECT_EQ(dialog.progressBar()->value(), 0);
  EXPECT_EQ(dialog.progressBar()->maximum(), static_cast<int>(soundtrack::MusicRows(kGame).size()));
  EXPECT_TRUE(dialog.startButton()->isEnabled());
  EXPECT_FALSE(dialog.cancelButton()->isEnabled());

  // Keeping the loop writes each track once: the loop count and the fade
  // have nothing to say then.
  dialog.keepLoopBox()->setChecked(true);
  EXPECT_FALSE(dialog.loopsBox()->isEnabled());
  EXPECT_FALSE(dialog.fadeBox()->isEnabled());
  dialog.keepLoopBox()->setChecked(false);
  EXPECT_TRUE(dialog.loopsBox()->isEnabled());
  EXPECT_TRUE(dialog.fadeBox()->isEnabled());
}

// FLAC with 20 loops and a fade, then WAV with the loop kept: every row of
// the list is accounted for, the held rows are written under their names
// with what the controls asked for, and the UI thread runs on meanwhile.
TEST(SoundtrackExportDialog, ExportsTheGameWhileTheWindowKeepsRunning) {
  struct Case {
    FileFormat format;
    bool keepLoop;
    const char* extension;
    bool timed;  // long enough (20 loops encoded) for a timer to tick many times meanwhile
  };
  std::map<int32_t, int64_t> loopedFrames;                 // row -> frames with 20 loops
  std::map<int32_t, std::pair<uint32_t, uint32_t>> loops;  // row -> the "smpl" loop
  for (const Case& c :
       {Case{FileFormat::kFlac, false, ".flac", true}, Case{FileFormat::kWav, true, ".wav", false}}) {
    SCOPED_TRACE(c.extension);
    test::TempDir out;
    SoundtrackExportDialog dialog(kGame, DemoSource());
    dialog.setFolder(QPath(out.path()));
    dialog.setFormat(c.format);
    dialog.loopsBox()->setValue(20);
    dialog.keepLoopBox()->setChecked(c.keepLoop);
    dialog.setJobs(2);
    dialog.show();

    int ticksWhileRunning = 0;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, [&] { ticksWhileRunning += dialog.running() ? 1 : 0; });
    timer.start(1);
    std::vector<int> shownProgress;
    QObject::connect(&dialog, &SoundtrackExportDialog::rowFinished,
                     [&] { shownProgress.push_back(dialog.progressBar()->value()); });

    const auto report = RunToEnd(dialog);
    ASSERT_TRUE(report.has_value());
    if (c.timed) {
      EXPECT_GE(ticksWhileRunning, 3) << "the UI thread is never blocked on the export";
    }
    EXPECT_TRUE(report->fatal.empty()) << report->fatal;
    EXPECT_FALSE(report->cancelled);

    const std::vector<int32_t> rows = soundtrack::MusicRows(kGame);
    ASSERT_EQ(report->rows.size(), rows.size());
    EXPECT_EQ(dialog.progressBar()->value(), static_cast<int>(rows.size()));
    EXPECT_EQ(dialog.progressBar()->maximum(), static_cast<int>(rows.size()));
    ASSERT_EQ(shownProgress.size(), rows.size()) << "one step per row";
    EXPECT_TRUE(std::is_sorted(shownProgress.begin(), shownProgress.end()));

    const int written = report->Count(Status::kWritten);
    const int missing = report->Count(Status::kMissing);
    EXPECT_GE(written, 3);
    EXPECT_EQ(written + missing, static_cast<int>(rows.size()));
    const fs::path gameFolder = out.path() / kGameFolderName;
    EXPECT_EQ(report->gameFolder, gameFolder);
    EXPECT_TRUE(fs::is_regular_file(gameFolder / fs::u8path(std::string("001 Brandish4 -OP-") + c.extension)));

    std::set<fs::path> files;
    for (const RowOutcome& outcome : report->rows) {
      if (outcome.status != Status::kWritten) continue;
      files.insert(outcome.file);
      EXPECT_EQ(outcome.file.parent_path(), gameFolder);
      EXPECT_EQ(outcome.file.extension(), c.extension);
      if (c.format == FileFormat::kFlac) {
        auto flac = test::DecodeFlacFile(outcome.file);
        ASSERT_TRUE(flac.has_value()) << outcome.file;
        EXPECT_EQ(flac->Frames(), outcome.frames) << outcome.file;
        EXPECT_EQ(flac->comments["TITLE"], platform::Utf16ToUtf8(outcome.title));
        EXPECT_EQ(flac->comments["ALBUM"], "Brandish4 眠れる神の塔");
        EXPECT_EQ(flac->comments.count("LOOPSTART"), 0u);
        loopedFrames[outcome.row] = outcome.frames;
      } else {
        const auto wav = test::ReadWavFile(outcome.file.string());
        ASSERT_TRUE(wav.has_value()) << outcome.file;
        EXPECT_EQ(static_cast<int64_t>(wav->samples.size()) / wav->channels, outcome.frames);
        if (wav->smplLoop) loops[outcome.row] = *wav->smplLoop;
      }
    }
    EXPECT_EQ(FilesBelow(out.path()), files) << "nothing but the written rows";

    // The window's account: how many were written, and one line for each
    // missing row, by its number.
    EXPECT_TRUE(dialog.statusLabel()->text().contains(
        QStringLiteral("%1 曲中 %2 曲を書き出しました").arg(rows.size()).arg(written)))
        << dialog.statusLabel()->text().toStdString();
    const QStringList lines = dialog.notWrittenBox()->toPlainText().split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), missing);
    for (const RowOutcome& outcome : report->rows) {
      if (outcome.status != Status::kMissing) continue;
      const QString number = QStringLiteral("%1 ").arg(outcome.row + 1, 3, 10, QLatin1Char('0'));
      EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const QString& l) { return l.startsWith(number); }))
          << outcome.row;
    }
    EXPECT_TRUE(dialog.startButton()->isEnabled());
    EXPECT_FALSE(dialog.cancelButton()->isEnabled());
    ASSERT_TRUE(dialog.report().has_value());
    EXPECT_EQ(dialog.report()->Count(Status::kWritten), written);
  }
  // The looping rows: with the loop kept they carry it; with 20 loops they
  // run through it 20 times.
  ASSERT_FALSE(loops.empty());
  for (const auto& [row, loop] : loops) {
    ASSERT_TRUE(loopedFrames.count(row)) << row;
    EXPECT_GE(loopedFrames[row], int64_t{loop.first} + 20 * (int64_t{loop.second} - loop.first)) << row;
  }
}

TEST(SoundtrackExportDialog, ReportsKeptFilesErrorsAndAMissingFolder) {
  test::TempDir out;
  SoundtrackExportDialog dialog(kGame, DemoSource());
  dialog.setFolder(QPath(out.path()));
  dialog.setFormat(FileFormat::kWav);
  dialog.keepLoopBox()->setChecked(true);
  const auto first = RunToEnd(dialog);
  ASSERT_TRUE(first.has_value());
  const int written = first->Count(Status::kWritten);
  ASSERT_GT(written, 0);

  // Again into the same folder: the files stay and are listed as kept;
  // with the overwrite box they are written again.
  const auto again = RunToEnd(dialog);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->Count(Status::kWritten), 0);
  EXPECT_EQ(again->Count(Status::kKept), written);
  EXPECT_EQ(dialog.notWrittenBox()->toPlainText().count(QStringLiteral("同じ名前のファイルがあるため残しました")),
            written);
  ExpectOnlyCompleteWavFiles(out.path(), *first);
  dialog.overwriteBox()->setChecked(true);
  const auto replaced = RunToEnd(dialog);
  ASSERT_TRUE(replaced.has_value());
  EXPECT_EQ(replaced->Count(Status::kWritten), written);

  // A file where the game's folder would be made: the export stops on it
  // and the window says why.
  test::TempDir blocked;
  { std::ofstream(blocked.path() / kGameFolderName) << "not a folder"; }
  dialog.setFolder(QPath(blocked.path()));
  const auto failed = RunToEnd(dialog);
  ASSERT_TRUE(failed.has_value());
  EXPECT_FALSE(failed->fatal.empty());
  EXPECT_EQ(failed->Count(Status::kWritten), 0);
  EXPECT_TRUE(dialog.statusLabel()->text().contains(QStringLiteral("エラーのため書き出しを止めました")))
      << dialog.statusLabel()->text().toStdString();
  EXPECT_TRUE(dialog.statusLabel()->text().contains(QString::fromStdString(failed->fatal)));
  EXPECT_TRUE(dialog.startButton()->isEnabled());

  // No folder: nothing starts.
  dialog.setFolder(QStringLiteral("  "));
  EXPECT_FALSE(dialog.Start());
  EXPECT_FALSE(dialog.running());
  EXPECT_EQ(dialog.statusLabel()->text(), QStringLiteral("書き出し先のフォルダを指定してください。"));
}

// The cancel arrives through the window's own signals, on the UI thread: at
// the first row's start, or once the first row is written. One worker and 99
// loops make row 1 far longer than the cancel takes to arrive, so it is
// always cut in the middle.
TEST(SoundtrackExportDialog, CancelLeavesOnlyCompleteFiles) {
  enum class When { kFirstStart, kFirstWritten };
  for (const When when : {When::kFirstStart, When::kFirstWritten}) {
    SCOPED_TRACE(static_cast<int>(when));
    test::TempDir out;
    SoundtrackExportDialog dialog(kGame, DemoSource());
    dialog.setFolder(QPath(out.path()));
    dialog.setFormat(FileFormat::kWav);
    dialog.loopsBox()->setValue(99);
    dialog.setJobs(1);
    dialog.show();
    bool cancelRunning = false;
    const auto cancel = [&] {
      if (cancelRunning) return;
      cancelRunning = dialog.running();
      dialog.cancelButton()->click();
      EXPECT_FALSE(dialog.cancelButton()->isEnabled());
    };
    QObject::connect(&dialog, &SoundtrackExportDialog::rowStarted, [&] {
      if (when == When::kFirstStart) cancel();
    });
    QObject::connect(&dialog, &SoundtrackExportDialog::rowFinished, [&](int, int status) {
      if (when == When::kFirstWritten && status == static_cast<int>(Status::kWritten)) cancel();
    });

    const auto report = RunToEnd(dialog);
    ASSERT_TRUE(report.has_value());
    EXPECT_TRUE(cancelRunning);
    EXPECT_TRUE(report->cancelled);
    EXPECT_TRUE(report->fatal.empty());
    ASSERT_GE(report->rows.size(), 3u);
    EXPECT_EQ(report->rows[1].status, Status::kCancelled) << "row 1 is cut";
    if (when == When::kFirstWritten) {
      EXPECT_EQ(report->rows[0].status, Status::kWritten);
    }
    EXPECT_GT(report->Count(Status::kCancelled), 0);
    ExpectOnlyCompleteWavFiles(out.path(), *report);
    EXPECT_TRUE(dialog.statusLabel()->text().contains(QStringLiteral("書き出しを中止しました")));
    EXPECT_TRUE(dialog.startButton()->isEnabled());
  }
}

// The window goes away in the middle of an export: destroyed outright (as
// with the main window), closed with delete-on-close (as the app opens it),
// or hidden by Escape. Each waits for the workers briefly, leaves only whole
// files and no call reaches a dead window afterwards.
TEST(SoundtrackExportDialog, GoingAwayMidExportStopsItAndLeavesOnlyCompleteFiles) {
  enum class Away { kDestroyed, kClosedDeleting, kEscape };
  for (const Away away : {Away::kDestroyed, Away::kClosedDeleting, Away::kEscape}) {
    SCOPED_TRACE(static_cast<int>(away));
    test::TempDir out;
    QPointer<SoundtrackExportDialog> dialog = new SoundtrackExportDialog(kGame, DemoSource());
    dialog->setFolder(QPath(out.path()));
    dialog->setFormat(FileFormat::kWav);
    dialog->loopsBox()->setValue(99);
    dialog->setJobs(2);
    if (away == Away::kClosedDeleting) dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    std::optional<ExportReport> ended;
    QObject::connect(dialog, &SoundtrackExportDialog::exportFinished, [&](const ExportReport& r) { ended = r; });
    std::set<int> started;
    QObject::connect(dialog, &SoundtrackExportDialog::rowStarted, [&](int row) { started.insert(row); });
    ASSERT_TRUE(dialog->Start());
    ASSERT_TRUE(QTest::qWaitFor([&] { return started.count(1) > 0; }, 10000));
    ASSERT_TRUE(dialog->running());

    QElapsedTimer took;
    took.start();
    switch (away) {
      case Away::kDestroyed: delete dialog; break;
      case Away::kClosedDeleting: dialog->closeButton()->click(); break;
      case Away::kEscape: QTest::keyClick(dialog, Qt::Key_Escape); break;
    }
    EXPECT_LT(took.elapsed(), 2000) << "the workers stop within one read";
    QTest::qWait(50);  // calls still queued for the window run now, or never
    if (away == Away::kEscape) {
      ASSERT_FALSE(dialog.isNull());
      EXPECT_FALSE(dialog->isVisible());
      ASSERT_TRUE(QTest::qWaitFor([&] { return ended.has_value(); }, 5000));
      EXPECT_TRUE(ended->cancelled);
      EXPECT_FALSE(dialog->running());
      ExpectOnlyCompleteWavFiles(out.path(), *ended);
      delete dialog;
    } else {
      EXPECT_TRUE(QTest::qWaitFor([&] { return dialog.isNull(); }, 5000));
      // A closed window still hears of the end it had waited for; a
      // destroyed one hears nothing.
      if (away == Away::kDestroyed) {
        EXPECT_FALSE(ended.has_value());
      }
      if (ended) {
        EXPECT_TRUE(ended->cancelled);
      }
      for (const fs::path& file : FilesBelow(out.path())) {
        const auto wav = test::ReadWavFile(file.string());
        ASSERT_TRUE(wav.has_value()) << file;
        EXPECT_EQ(size_t{wav->riffSize} + 8, wav->fileBytes) << file;
        EXPECT_NE(file.filename().string().front(), '.') << "no temporary file is left: " << file;
      }
    }
  }
}

}  // namespace
}  // namespace miravo::ui
