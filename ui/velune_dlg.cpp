#include "ui/velune_dlg.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>
#include <QTimerEvent>
#include <QVBoxLayout>

namespace miravo::ui {

namespace {

QString Q(std::u16string_view text) {
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

QString Clock(int64_t frames, int rate) {
  const int64_t s = rate > 0 ? frames / rate : 0;
  return QStringLiteral("%1:%2").arg(s / 60, 2, 10, QLatin1Char('0')).arg(s % 60, 2, 10, QLatin1Char('0'));
}

QPushButton* Button(int id, const QString& caption, QWidget* parent) {
  auto* button = new QPushButton(caption, parent);
  button->setObjectName(QString::number(id));
  return button;
}

}  // namespace

CVeluneDlg::CVeluneDlg(std::unique_ptr<platform::SoundDevice> device,
                       std::u16string commandLineText, Settings settings, QWidget* parent)
    : QDialog(parent),
      device_(std::move(device)),
      commandLineText_(std::move(commandLineText)),
      settings_(settings) {
  setWindowTitle(QStringLiteral("Miravo"));
  title_ = new QLabel(this);
  time_ = new QLabel(QStringLiteral("00:00 / 00:00"), this);
  seekBar_ = new QSlider(Qt::Horizontal, this);
  seekBar_->setObjectName(QString::number(kSeekBar));
  pauseButton_ = Button(kPauseButton, QStringLiteral("一時停止"), this);
  replayButton_ = Button(kReplayButton, QStringLiteral("再演奏"), this);
  auto* stop = Button(kStopButton, QStringLiteral("停止"), this);
  auto* fade = Button(kFadeButton, QStringLiteral("フェードアウト"), this);
  auto* quit = new QPushButton(QStringLiteral("終了"), this);
  replayButton_->setEnabled(false);

  auto* buttons = new QHBoxLayout;
  for (QPushButton* b : {replayButton_, pauseButton_, stop, fade, quit}) buttons->addWidget(b);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(title_);
  layout->addWidget(time_);
  layout->addWidget(seekBar_);
  layout->addLayout(buttons);

  engine_ = std::make_unique<engine::PlaybackEngine>(*device_, *this);
  dispatcher_ = std::make_unique<app::PlayRequestDispatcher>(*engine_, *this);
  engine_->seams.replayOtherFile = [this] { dispatcher_->DispatchPlayRequest(engine_->state.PlayTarget); };

  connect(replayButton_, &QPushButton::clicked, this, [this] { engine_->Replay(); });
  connect(pauseButton_, &QPushButton::clicked, this, [this] { engine_->TogglePause(); });
  connect(stop, &QPushButton::clicked, this, [this] { engine_->StopPlayback(); });
  connect(fade, &QPushButton::clicked, this, [this] { engine_->FadeOut(); });
  connect(quit, &QPushButton::clicked, this, [this] { done(QDialog::Accepted); });
  connect(seekBar_, &QSlider::sliderPressed, this, [this] { engine_->SeekBarDragging(); });
  connect(seekBar_, &QSlider::sliderReleased, this, [this] { engine_->SeekBarEndTracking(seekBar_->value()); });

  const std::u16string failure = engine_->stream().OpenAudioDevice(44100);
  if (!failure.empty()) ShowMessage(failure, u"", engine::MessageButtons::kOk);
  StartTimer(kStatusTimer, 17);
  StartTimer(kCommandLineTimer, 400);
}

CVeluneDlg::~CVeluneDlg() {
  engine_->StopPlayback();
  engine_.reset();
}

void CVeluneDlg::done(int result) {
  engine_->StopPlayback();
  for (auto [id, qtId] : timers_) killTimer(qtId);
  timers_.clear();
  QDialog::done(result);
}

void CVeluneDlg::StartTimer(int id, int milliseconds) {
  KillTimer(id);
  timers_[id] = startTimer(milliseconds, Qt::PreciseTimer);
}

void CVeluneDlg::KillTimer(int id) {
  auto it = timers_.find(id);
  if (it == timers_.end()) return;
  killTimer(it->second);
  timers_.erase(it);
}

void CVeluneDlg::timerEvent(QTimerEvent* event) {
  int id = 0;
  for (auto [ours, qtId] : timers_) {
    if (qtId == event->timerId()) id = ours;
  }
  switch (id) {
    case kStatusTimer:
      StatusTick();
      break;
    case kEndOfTrackTimer:
      engine_->CheckEndOfTrack();
      break;
    case kCommandLineTimer:
      KillTimer(kCommandLineTimer);
      if (!commandLineText_.empty()) dispatcher_->DispatchPlayRequest(commandLineText_);
      break;
    default:
      QDialog::timerEvent(event);
  }
}

void CVeluneDlg::StatusTick() {
  // A message box opened inside the tick pumps events; do not re-enter.
  if (inStatusTick_) return;
  inStatusTick_ = true;
  engine_->StatusTick();
  const auto& state = engine_->state;
  if (state.StatusEnabled == 1) {
    const std::u16string& name = state.TagTitle.empty() ? state.PlayTitle : state.TagTitle;
    title_->setText(Q(name));
    time_->setText(Clock(state.position, state.rate) + QStringLiteral(" / ") +
                   Clock(seekBar_->maximum(), state.rate) +
                   QStringLiteral("  loop %1").arg(state.loopCount.load()));
    if (state.dragging == 0 && engine_->SourceOpen()) seekBar_->setValue(static_cast<int>(state.position));
  }
  inStatusTick_ = false;
}

void CVeluneDlg::OnCopyData(const std::u16string& text) { dispatcher_->OnCopyData(text); }
void CVeluneDlg::OnPlayRequest() { dispatcher_->OnPlayRequest(); }
void CVeluneDlg::OnReplayRequest() { dispatcher_->OnReplayRequest(); }

void CVeluneDlg::EnableReplayButton(bool enabled) { replayButton_->setEnabled(enabled); }
void CVeluneDlg::SetPauseCaption(std::u16string_view caption) { pauseButton_->setText(Q(caption)); }
void CVeluneDlg::SetSeekRange(int32_t min, int32_t max, bool) { seekBar_->setRange(min, max); }
void CVeluneDlg::SetSeekPosition(int32_t position, bool) { seekBar_->setValue(position); }
int32_t CVeluneDlg::SeekPosition() const { return seekBar_->value(); }
void CVeluneDlg::SetSeekSelection(int32_t, int32_t, bool) {}

engine::MessageAnswer CVeluneDlg::ShowMessage(std::u16string_view text, std::u16string_view caption,
                                              engine::MessageButtons buttons) {
  if (buttons == engine::MessageButtons::kYesNo) {
    const auto answer = QMessageBox::question(this, Q(caption), Q(text));
    return answer == QMessageBox::Yes ? engine::MessageAnswer::kYes : engine::MessageAnswer::kNo;
  }
  QMessageBox::information(this, Q(caption), Q(text));
  return engine::MessageAnswer::kOk;
}

void CVeluneDlg::PumpMessages() { QCoreApplication::processEvents(QEventLoop::AllEvents, 5); }

void CVeluneDlg::PostToUiThread(std::function<void()> task) {
  QMetaObject::invokeMethod(this, [task = std::move(task)] { task(); }, Qt::QueuedConnection);
}

void CVeluneDlg::SetEndOfTrackTimer(bool running) {
  running ? StartTimer(kEndOfTrackTimer, 100) : KillTimer(kEndOfTrackTimer);
}

}  // namespace miravo::ui
