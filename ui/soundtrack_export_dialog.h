// The export of one game's soundtrack to audio files, in a small window of
// its own (not modal): the folder, the format and how each track ends, a
// progress bar with the row being written and the time left, and at the end
// what was written and what was not (rows without data, files kept, the
// error that stopped the export).
//
// The export runs on a thread the dialog owns (soundtrack::ExportSoundtrack,
// which runs its own workers). What they report reaches the widgets through
// queued calls on the dialog, so the window and the player stay usable while
// it runs. Closing or destroying the dialog cancels a running export and
// waits for its workers, which stop within one read and leave no file
// behind.
#pragma once

#include <QDialog>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <thread>

#include "games/catalog.h"
#include "soundtrack/soundtrack_export.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QToolButton;

namespace miravo::ui {

class SoundtrackExportDialog : public QDialog {
  Q_OBJECT

 public:
  // Where the game's data lies and what its rows are called, asked for when
  // an export starts (so it sees the settings as they are then).
  using SourceFactory = std::function<soundtrack::ExportSource()>;

  // The folder starts as the user's music folder.
  SoundtrackExportDialog(games::GameId game, SourceFactory source, QWidget* parent = nullptr);
  ~SoundtrackExportDialog() override;

  games::GameId game() const { return game_; }

  QString folder() const;
  void setFolder(const QString& folder);
  soundtrack::FileFormat format() const;
  void setFormat(soundtrack::FileFormat format);
  // Rows written at once; 0 (the default): one per core but one, which is
  // left to playback.
  void setJobs(int jobs) { jobs_ = jobs; }

  // Starts the export with what the controls say ("書き出す"). False, with
  // the reason in the status line, when one is running or no folder is set.
  bool Start();
  // Asks a running export to stop ("中止"); it ends with exportFinished().
  void Cancel();
  // From Start until exportFinished() has been emitted.
  bool running() const { return running_; }
  // What the last export that ended did.
  const std::optional<soundtrack::ExportReport>& report() const { return report_; }

  QLineEdit* folderEdit() const { return folder_; }
  QComboBox* formatBox() const { return format_; }
  QSpinBox* loopsBox() const { return loops_; }
  QCheckBox* fadeBox() const { return fade_; }
  QCheckBox* keepLoopBox() const { return keepLoop_; }
  QCheckBox* overwriteBox() const { return overwrite_; }
  QProgressBar* progressBar() const { return progress_; }
  QLabel* statusLabel() const { return status_; }
  QPlainTextEdit* notWrittenBox() const { return notWritten_; }
  QPushButton* startButton() const { return startButton_; }
  QPushButton* cancelButton() const { return cancelButton_; }
  QPushButton* closeButton() const { return closeButton_; }

 signals:
  // A worker has begun row `row` (from 0); on the dialog's thread.
  void rowStarted(int row, const QString& title);
  // A row has ended, written or not; `status` is a RowOutcome::Status.
  void rowFinished(int row, int status);
  // The export has ended (done, cancelled or stopped by an error) and the
  // workers are gone; report() holds the same report.
  void exportFinished(const miravo::soundtrack::ExportReport& report);

 protected:
  // The window's close button, "閉じる" and Escape all end here: a running
  // export is cancelled and its workers are waited for.
  void closeEvent(QCloseEvent* event) override;
  void done(int result) override;

 private:
  void ChooseFolder();
  // The loop count and the fade mean nothing while the loop is kept.
  void UpdateEndControls();
  void SetRunning(bool running);
  void ShowProgress(const soundtrack::ExportProgress& progress);
  // Cancels a running export and waits for its thread.
  void StopAndJoin();

  void OnRowStarted(int run, int32_t row, const QString& title, const soundtrack::ExportProgress& progress);
  void OnRowFinished(int run, int32_t row, int status, const soundtrack::ExportProgress& progress);
  void OnFinished(int run, const soundtrack::ExportReport& report);

  games::GameId game_;
  SourceFactory source_;
  int jobs_ = 0;

  QLineEdit* folder_ = nullptr;
  QToolButton* chooseFolder_ = nullptr;
  QComboBox* format_ = nullptr;
  QSpinBox* loops_ = nullptr;
  QCheckBox* fade_ = nullptr;
  QCheckBox* keepLoop_ = nullptr;
  QCheckBox* overwrite_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QLabel* status_ = nullptr;
  QPlainTextEdit* notWritten_ = nullptr;
  QPushButton* startButton_ = nullptr;
  QPushButton* cancelButton_ = nullptr;
  QPushButton* closeButton_ = nullptr;

  // Counts the exports started, so that a late call from an earlier one is
  // told apart from the current one's.
  int run_ = 0;
  bool running_ = false;
  QString currentTitle_;
  std::optional<soundtrack::ExportReport> report_;
  std::atomic<int32_t> cancel_{0};  // read by the export's workers
  std::thread thread_;
};

}  // namespace miravo::ui
