/*
 * Builds the export window and carries one export from its controls to its final summary. Start
 * copies the controls into options on the dialog's thread and hands them to a new thread, which
 * touches no widget: its observer posts queued calls that come back as OnRowStarted, OnRowFinished
 * and OnFinished. The two sides share only cancel_, an atomic the dialog sets to ask for a stop.
 * Each posted call carries the number of its run, and a call whose number is not the current one
 * is dropped. Since the thread holds a pointer to the dialog, each way of closing or destroying
 * the window goes through StopAndJoin first.
 */
#include "ui/soundtrack_export_dialog.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <exception>
#include <utility>

#include "games/game_registry.h"
#include "ui/music_folder.h"
#include "ui/qt_text.h"

namespace miravo::ui {
namespace {

using soundtrack::ExportProgress;
using soundtrack::ExportReport;
using soundtrack::FileFormat;
using soundtrack::RowOutcome;

// Takes a path whose native form is a byte string, as on POSIX systems, and decodes it as Qt
// decodes file names; Start does the reverse with encodeName.
QString PathText(const std::filesystem::path& path) {
  return QFile::decodeName(QByteArray::fromStdString(path.native()));
}

// "012 タイトル": the row's number as its file name begins with it.
QString RowText(int32_t row, const QString& title) {
  // Rows count from 0, names from 1: row 11 gives "012". The title goes in last, so a "%1" inside
  // it is left as it is.
  return QStringLiteral("%1 %2").arg(row + 1, 3, 10, QLatin1Char('0')).arg(title);
}

// "約 1時間05分", "約 3分20秒", "約 12秒".
QString TimeLeftText(double seconds) {
  // Rounds up, so a part of a second still counts, and a negative estimate becomes 0. 200.4 gives
  // 201, shown as 3 minutes 21 seconds; 3725 gives 1 hour 02 minutes, the seconds being dropped
  // once there are hours.
  const auto total = static_cast<long long>(std::ceil(std::max(0.0, seconds)));
  const long long hours = total / 3600, minutes = total / 60 % 60, rest = total % 60;
  if (hours > 0) return QStringLiteral("約 %1時間%2分").arg(hours).arg(minutes, 2, 10, QLatin1Char('0'));
  if (minutes > 0) return QStringLiteral("約 %1分%2秒").arg(minutes).arg(rest, 2, 10, QLatin1Char('0'));
  return QStringLiteral("約 %1秒").arg(rest);
}

// Why a row was not written, for the list of such rows; empty for a row
// that was written or never reached.
QString NotWrittenText(const RowOutcome& outcome) {
  const QString detail = QString::fromStdString(outcome.message);
  const QString row = RowText(outcome.row, Q(outcome.title));
  switch (outcome.status) {
    // Both texts go in with one arg call: with two calls in a row, a "%2" inside the title would
    // be taken for the place of the detail.
    case RowOutcome::Status::kMissing: return QStringLiteral("%1: データが見つかりません（%2）").arg(row, detail);
    case RowOutcome::Status::kKept: return QStringLiteral("%1: 同じ名前のファイルがあるため残しました").arg(row);
    case RowOutcome::Status::kFailed: return QStringLiteral("%1: 書き出せませんでした（%2）").arg(row, detail);
    case RowOutcome::Status::kWritten:
    case RowOutcome::Status::kCancelled: break;
  }
  return {};
}

}  // namespace

SoundtrackExportDialog::SoundtrackExportDialog(games::GameId game, SourceFactory source, QWidget* parent)
    : QDialog(parent), game_(game), source_(std::move(source)) {
  setWindowTitle(QStringLiteral("曲の書き出し"));
  setMinimumWidth(460);

  const games::GameInfo* info = games::FindGame(game);
  auto* name = new QLabel(info ? Q(info->gameName) : QString(), this);
  name->setObjectName(QStringLiteral("game"));

  folder_ = new QLineEdit(PathText(UserMusicFolder()), this);
  folder_->setObjectName(QStringLiteral("folder"));
  chooseFolder_ = new QToolButton(this);
  chooseFolder_->setObjectName(QStringLiteral("chooseFolder"));
  chooseFolder_->setText(QStringLiteral("..."));
  connect(chooseFolder_, &QToolButton::clicked, this, &SoundtrackExportDialog::ChooseFolder);
  auto* folderRow = new QHBoxLayout;
  folderRow->addWidget(folder_, 1);
  folderRow->addWidget(chooseFolder_);

  format_ = new QComboBox(this);
  format_->setObjectName(QStringLiteral("format"));
  // The item data holds the enum value, and format() and setFormat() go by it, so the order of the
  // entries can change freely.
  format_->addItem(QStringLiteral("FLAC"), static_cast<int>(FileFormat::kFlac));
  format_->addItem(QStringLiteral("Ogg Vorbis"), static_cast<int>(FileFormat::kOgg));
  format_->addItem(QStringLiteral("WAV"), static_cast<int>(FileFormat::kWav));

  loops_ = new QSpinBox(this);
  loops_->setObjectName(QStringLiteral("loops"));
  loops_->setRange(1, 99);
  loops_->setValue(2);
  fade_ = new QCheckBox(QStringLiteral("フェードアウトする"), this);
  fade_->setObjectName(QStringLiteral("fade"));
  fade_->setChecked(true);
  keepLoop_ = new QCheckBox(QStringLiteral("ループ位置を残す"), this);
  keepLoop_->setObjectName(QStringLiteral("keepLoop"));
  keepLoop_->setToolTip(QStringLiteral("各曲をループの終わりまで一度だけ書き出し、ループ位置をタグに記録します"));
  connect(keepLoop_, &QCheckBox::toggled, this, &SoundtrackExportDialog::UpdateEndControls);
  overwrite_ = new QCheckBox(QStringLiteral("同じ名前のファイルを上書きする"), this);
  overwrite_->setObjectName(QStringLiteral("overwrite"));

  auto* form = new QFormLayout;
  form->addRow(QStringLiteral("ゲーム"), name);
  form->addRow(QStringLiteral("書き出し先"), folderRow);
  form->addRow(QStringLiteral("形式"), format_);
  form->addRow(QStringLiteral("ループ回数"), loops_);
  form->addRow(QString(), fade_);
  form->addRow(QString(), keepLoop_);
  form->addRow(QString(), overwrite_);

  progress_ = new QProgressBar(this);
  progress_->setObjectName(QStringLiteral("progress"));
  // The number of rows is known before a start; while an export runs, ShowProgress replaces this
  // maximum with the export's own total.
  progress_->setRange(0, static_cast<int>(soundtrack::MusicRows(game).size()));
  progress_->setValue(0);
  progress_->setFormat(QStringLiteral("%v / %m"));
  status_ = new QLabel(this);
  status_->setObjectName(QStringLiteral("status"));
  status_->setWordWrap(true);
  status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  notWritten_ = new QPlainTextEdit(this);
  notWritten_->setObjectName(QStringLiteral("notWritten"));
  notWritten_->setReadOnly(true);
  notWritten_->setLineWrapMode(QPlainTextEdit::NoWrap);
  notWritten_->setPlaceholderText(QStringLiteral("書き出せなかった曲はここに表示されます"));

  startButton_ = new QPushButton(QStringLiteral("書き出す"), this);
  startButton_->setObjectName(QStringLiteral("start"));
  startButton_->setDefault(true);
  cancelButton_ = new QPushButton(QStringLiteral("中止"), this);
  cancelButton_->setObjectName(QStringLiteral("cancel"));
  closeButton_ = new QPushButton(QStringLiteral("閉じる"), this);
  closeButton_->setObjectName(QStringLiteral("close"));
  connect(startButton_, &QPushButton::clicked, this, [this] { Start(); });
  connect(cancelButton_, &QPushButton::clicked, this, &SoundtrackExportDialog::Cancel);
  connect(closeButton_, &QPushButton::clicked, this, &QWidget::close);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(startButton_);
  buttons->addWidget(cancelButton_);
  buttons->addWidget(closeButton_);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(progress_);
  layout->addWidget(status_);
  layout->addWidget(notWritten_, 1);
  layout->addLayout(buttons);

  // Sets the idle state: 中止 off, the rest on. It touches nearly all the controls, so it has to
  // come after they have been created.
  SetRunning(false);
}

// The join must come before the members go: the thread still reads cancel_, and destroying a
// joinable std::thread ends the program. Calls still queued for the dialog are discarded by Qt
// along with it.
SoundtrackExportDialog::~SoundtrackExportDialog() { StopAndJoin(); }

QString SoundtrackExportDialog::folder() const { return folder_->text(); }
void SoundtrackExportDialog::setFolder(const QString& folder) { folder_->setText(folder); }

FileFormat SoundtrackExportDialog::format() const {
  return static_cast<FileFormat>(format_->currentData().toInt());
}

void SoundtrackExportDialog::setFormat(FileFormat format) {
  format_->setCurrentIndex(format_->findData(static_cast<int>(format)));
}

void SoundtrackExportDialog::ChooseFolder() {
  const QString chosen =
      QFileDialog::getExistingDirectory(this, QStringLiteral("書き出し先のフォルダ"), folder_->text());
  // An empty result means the user cancelled the folder dialog; the field keeps its text.
  if (!chosen.isEmpty()) folder_->setText(chosen);
}

void SoundtrackExportDialog::UpdateEndControls() {
  // Two conditions meet here, so both the check box and SetRunning call this method. Unticking the
  // box enables the loop count and the fade only when no export is running.
  const bool free = !running_ && !keepLoop_->isChecked();
  loops_->setEnabled(free);
  fade_->setEnabled(free);
}

void SoundtrackExportDialog::SetRunning(bool running) {
  running_ = running;
  // The casts give the braced list one element type, which the loop needs. loops_ and fade_ are
  // left out because they also depend on keepLoop_; UpdateEndControls below sets them.
  for (QWidget* control : {static_cast<QWidget*>(folder_), static_cast<QWidget*>(chooseFolder_),
                           static_cast<QWidget*>(format_), static_cast<QWidget*>(keepLoop_),
                           static_cast<QWidget*>(overwrite_), static_cast<QWidget*>(startButton_)}) {
    control->setEnabled(!running);
  }
  cancelButton_->setEnabled(running);
  UpdateEndControls();
}

bool SoundtrackExportDialog::Start() {
  if (running_) return false;
  const QString folder = folder_->text().trimmed();
  if (folder.isEmpty()) {
    status_->setText(QStringLiteral("書き出し先のフォルダを指定してください。"));
    return false;
  }
  // The last export's thread was joined by OnFinished or by a close; a new
  // thread must never replace one that is still joinable.
  if (thread_.joinable()) thread_.join();

  // A copy of the settings, read here because widgets may be used only on the GUI thread.
  soundtrack::ExportOptions options;
  options.folder = std::filesystem::path(QFile::encodeName(folder).toStdString());
  options.format = format();
  options.keepLoop = keepLoop_->isChecked();
  options.loops = loops_->value();
  options.fade = fade_->isChecked();
  options.overwrite = overwrite_->isChecked();
  // hardware_concurrency may return 0 when the count is unknown; the lower bound then gives one
  // job. With 8 cores the default is 7 jobs.
  const int cores = static_cast<int>(std::thread::hardware_concurrency());
  options.jobs = jobs_ > 0 ? jobs_ : std::max(1, cores - 1);
  // Calling an empty std::function would throw, so without a factory a default source is used. The
  // game is set afterwards and replaces whatever the factory put there.
  soundtrack::ExportSource source = source_ ? source_() : soundtrack::ExportSource{};
  source.game = game_;

  const int run = ++run_;
  // Must happen after the old thread is joined and before the new one starts: a 1 left by an
  // earlier cancel or close would stop the new export at once.
  cancel_.store(0);
  report_.reset();
  currentTitle_.clear();
  notWritten_->clear();
  progress_->setValue(0);
  status_->setText(QStringLiteral("書き出しを始めます…"));
  SetRunning(true);

  // source and options move into the thread, which owns them until it ends. The observer's
  // callbacks may run on the export's workers, so they only post copies of their values to the
  // dialog.
  thread_ = std::thread([this, run, source = std::move(source), options = std::move(options)] {
    soundtrack::ExportObserver observer;
    observer.rowStarted = [this, run](int32_t row, const std::u16string& title, const ExportProgress& progress) {
      QMetaObject::invokeMethod(
          this, [this, run, row, title = Q(title), progress] { OnRowStarted(run, row, title, progress); },
          Qt::QueuedConnection);
    };
    observer.rowFinished = [this, run](const RowOutcome& outcome, const ExportProgress& progress) {
      QMetaObject::invokeMethod(
          this,
          [this, run, row = outcome.row, status = static_cast<int>(outcome.status), progress] {
            OnRowFinished(run, row, status, progress);
          },
          Qt::QueuedConnection);
    };
    ExportReport report;
    // An exception that left the thread's function would end the program. Caught here, it becomes
    // the report's fatal text, and OnFinished still runs and frees the controls.
    try {
      report = soundtrack::ExportSoundtrack(source, options, cancel_, observer);
    } catch (const std::exception& error) {
      report.fatal = error.what();
    }
    // Posted after ExportSoundtrack has returned. Qt delivers queued calls to one object in the
    // order they were posted, so the row calls made before it arrive first.
    QMetaObject::invokeMethod(
        this, [this, run, report = std::move(report)] { OnFinished(run, report); }, Qt::QueuedConnection);
  });
  return true;
}

void SoundtrackExportDialog::Cancel() {
  if (!running_) return;
  // Only a request: running_ stays true, and Start keeps refusing, until OnFinished arrives.
  cancel_.store(1);
  cancelButton_->setEnabled(false);
  status_->setText(QStringLiteral("中止しています…"));
}

// Blocks the dialog's thread until the export has stopped. This cannot deadlock on the posted
// calls, since they are queued and the poster does not wait for them. A second call finds nothing
// joinable and returns at once. running_ is not changed here; the queued OnFinished does that if
// the dialog still exists.
void SoundtrackExportDialog::StopAndJoin() {
  if (!thread_.joinable()) return;
  cancel_.store(1);
  thread_.join();
}

void SoundtrackExportDialog::ShowProgress(const ExportProgress& progress) {
  progress_->setMaximum(progress.rowsTotal);
  progress_->setValue(progress.rowsDone);
  // The bar above still moves during a cancel, as rows under way come to their end.
  if (cancel_.load() != 0) return;  // the line says it is stopping
  QString text = QStringLiteral("書き出し中: %1").arg(currentTitle_);
  // A negative secondsLeft stands for no estimate, and the second line is left out.
  if (progress.secondsLeft >= 0) text += QStringLiteral("\n残り %1").arg(TimeLeftText(progress.secondsLeft));
  status_->setText(text);
}

void SoundtrackExportDialog::OnRowStarted(int run, int32_t row, const QString& title,
                                          const ExportProgress& progress) {
  if (run != run_) return;
  // Kept for the row-finished calls, which carry no title. With several jobs the status line
  // therefore names the row started last, which need not be the one that just ended.
  currentTitle_ = RowText(row, title);
  ShowProgress(progress);
  emit rowStarted(row, title);
}

void SoundtrackExportDialog::OnRowFinished(int run, int32_t row, int status, const ExportProgress& progress) {
  if (run != run_) return;
  ShowProgress(progress);
  emit rowFinished(row, status);
}

void SoundtrackExportDialog::OnFinished(int run, const ExportReport& report) {
  if (run != run_) return;
  // The thread's last step was to post this call: the join is immediate.
  if (thread_.joinable()) thread_.join();
  // The report is stored and the controls are freed before the signal at the end, so a slot finds
  // report() filled and running() false.
  report_ = report;
  SetRunning(false);

  const int written = report.Count(RowOutcome::Status::kWritten);
  const int notReached = report.Count(RowOutcome::Status::kCancelled);
  QStringList lines;
  // An error outranks a cancel when the report has both.
  if (!report.fatal.empty()) {
    lines << QStringLiteral("エラーのため書き出しを止めました: %1").arg(QString::fromStdString(report.fatal));
  } else if (report.cancelled) {
    lines << QStringLiteral("書き出しを中止しました。");
  } else {
    lines << QStringLiteral("書き出しが終わりました。");
  }
  lines << QStringLiteral("%1 曲中 %2 曲を書き出しました。").arg(report.rows.size()).arg(written);
  if (notReached > 0) {
    lines << (report.fatal.empty() ? QStringLiteral("%1 曲は中止のため書き出していません。")
                                   : QStringLiteral("%1 曲はエラーのため書き出していません。"))
                 .arg(notReached);
  }
  if (!report.gameFolder.empty()) lines << QStringLiteral("書き出し先: %1").arg(PathText(report.gameFolder));
  status_->setText(lines.join(QLatin1Char('\n')));
  progress_->setMaximum(static_cast<int>(report.rows.size()));
  // Rows that were tried count as done even if nothing was written. With 20 rows, 12 written and 5
  // not reached, the bar stands at 15 and the box below lists the other 3.
  progress_->setValue(static_cast<int>(report.rows.size()) - notReached);

  QStringList notWritten;
  for (const RowOutcome& outcome : report.rows) {
    const QString text = NotWrittenText(outcome);
    if (!text.isEmpty()) notWritten << text;
  }
  notWritten_->setPlainText(notWritten.join(QLatin1Char('\n')));
  emit exportFinished(*report_);
}

void SoundtrackExportDialog::closeEvent(QCloseEvent* event) {
  // For a visible dialog the base class goes on to reject(), and so to done(), whose own
  // StopAndJoin then has nothing left to do.
  StopAndJoin();
  QDialog::closeEvent(event);
}

// Escape reaches reject() and this method without a close event, so the stop is needed here as
// well.
void SoundtrackExportDialog::done(int result) {
  StopAndJoin();
  QDialog::done(result);
}

}  // namespace miravo::ui
