#include "ui/velune_dlg.h"

#include <sys/utsname.h>

#include <algorithm>
#include <cstring>

#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPaintEvent>
#include <QPainter>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>
#include <QTimerEvent>

#include "platform/utf.h"
#include "resources/dialog_template.h"
#include "resources/texts.h"
#include "ui/folder_dialog.h"
#include "ui/pixel_copy.h"
#include "ui/seek_bar.h"
#include "ui/band_painter.h"
#include "ui/playlist_window.h"
#include "ui/qt_text.h"
#include "platform/text_fields.h"

namespace miravo::ui {

namespace {

std::u16string U(const QString& text) { return text.toStdU16String(); }

// Buttons that open a game's song list.
constexpr int kGameButtons[] = {1014, 1013, 1026, 1006, 1005, 1029, 1031, 1035, 1037, 1040, 1042, 1043, 1044,
                                1048, 1051, 1052, 1054, 1056, 1057, 1058, 1062, 1063, 1064, 1065, 1066};
constexpr int kStatusX = 5;

}  // namespace

// The visible part of the status display. Opaque: a tick repaints only these
// pixels, never the dialog's background or the controls around them.
class StatusPanel : public QWidget {
 public:
  StatusPanel(const QImage& image, QWidget* parent)
      : QWidget(parent),
        image_(image),
        shown_(StatusDisplay::kVisibleWidth, StatusDisplay::kVisibleHeight, image.format()) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setGeometry(kStatusX, 0, StatusDisplay::kVisibleWidth, StatusDisplay::kVisibleHeight);
    lower();  // the controls of the template stay above it
    shown_.fill(Qt::black);
  }

  // Repaints the parts of the image that differ from what was last shown
  // (usually the analyzer's bars and the time lines, not the whole panel),
  // at once: the tick is the frame, and a posted update would cost the event
  // loop a second round for every one. The text left of the bars is
  // compared, and sent, apart from them.
  void ShowChanges() {
    const QRegion changed = TakeChanges(image_, shown_, {kSpectrumLeft});
    if (!changed.isEmpty()) repaint(changed);
  }

 protected:
  void paintEvent(QPaintEvent* event) override {
    QPainter p(this);
    for (const QRect& r : event->region()) p.drawImage(r.topLeft(), image_, r);
  }

 private:
  const QImage& image_;
  QImage shown_;  // the panel's pixels as last handed to the window system
};

QIcon ProgramIcon() { return QIcon(QStringLiteral(":/miravo.svg")); }

const std::array<MultiGameBox, 20>& MultiGameBoxes() {
  using R = settings::SettingsRecord;
  static const std::array<MultiGameBox, 20> boxes = {{
      {1021, &R::multiYS6},  {1022, &R::multiYSF},  {1023, &R::multiFC},      {1024, &R::multiSC},
      {1028, &R::multiYSO},  {1030, &R::multi3rd},  {1032, &R::multiZWEIII},  {1038, &R::multiYsC1},
      {1039, &R::multiYsC2}, {1041, &R::multiXA},   {1045, &R::multiYs12_1},  {1046, &R::multiYs12_2},
      {1047, &R::multiSor},  {1049, &R::multiZwei}, {1050, &R::multiGurumin}, {1053, &R::multiDino},
      {1055, &R::multiBr4},  {1059, &R::multiED3},  {1060, &R::multiED4},     {1061, &R::multiED5},
  }};
  return boxes;
}

int32_t LeadingNumber(const QString& text) {
  // The box takes digits only; a sign typed elsewhere and pasted in counts as 0.
  return std::max(0, platform::LeadingDecimal(View(text)));
}

CVeluneDlg::CVeluneDlg(settings::SettingsRecord& settings, QWidget* parent)
    : QDialog(parent), settings_(settings) {
  built_ = BuildDialog(resources::MainDialogTemplate(), this);
  statusPanel_ = new StatusPanel(status_.backBuffer(), this);
  setAcceptDrops(true);
  setWindowIcon(ProgramIcon());
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  seekBar_ = qobject_cast<SeekBar*>(control(1027));
  streamVolume_ = qobject_cast<QSlider*>(control(1033));
  loopCount_ = qobject_cast<QLineEdit*>(control(1016));
}

CVeluneDlg::~CVeluneDlg() { StopTimers(); }

void CVeluneDlg::Start(MainWindowLinks links) {
  links_ = std::move(links);
  engine_ = links_.engine;
  Initialise();
  ConnectControls();
}

void CVeluneDlg::StopTimers() {
  for (auto [id, qtId] : timers_) killTimer(qtId);
  timers_.clear();
}

QPushButton* CVeluneDlg::Button(int id) const { return built_.As<QPushButton>(id); }
QCheckBox* CVeluneDlg::Check(int id) const { return built_.As<QCheckBox>(id); }

void CVeluneDlg::Initialise() {
  for (auto& [id, widget] : built_.byId) widget->setToolTipDuration(10000);
  StartTimer(kPeakReleaseTimer, 2000);
  peakFall_.Start(DueSteps::Clock::now());
  StartTimer(kStatusTimer, 17);
  Check(1004)->setChecked(true);
  loopCount_->setText(QString::number(settings_.loopsBeforeNext));
  if (settings_.mainWindowLeft != -10000) move(settings_.mainWindowLeft, settings_.mainWindowTop);
  TogglePanel();  // the template's "▼": this opens the panel
  const bool sequential = settings_.multiPlaySequential != 0;
  Check(1020)->setChecked(sequential);
  Check(1019)->setChecked(!sequential);
  for (const MultiGameBox& box : MultiGameBoxes()) Check(box.id)->setChecked(settings_.*box.flag != 0);
  streamVolume_->hide();
  streamVolume_->setRange(-498, 1);
  firstTick_ = true;
  Button(1011)->setChecked(settings_.spectrumOn != 0);
  Button(1012)->setChecked(settings_.spectrumStereo != 0);
  status_.ResetMarquees();
  seekBar_->setRange(0, 1);
  seekBar_->setSelection(0, 1);
  const std::u16string failure = engine_->stream().OpenAudioDevice(44100);
  if (!failure.empty()) ShowMessage(failure, u"", engine::MessageButtons::kOk);
  StartTimer(kCommandLineTimer, 400);
  // The arrow keys act only while this window is the active one, but there
  // wherever the focus is (eventFilter keeps the loop-count edit from taking them).
  auto key = [this](Qt::Key k, std::function<void()> action) {
    auto* shortcut = new QShortcut(QKeySequence(k), this);
    shortcut->setContext(Qt::WindowShortcut);
    connect(shortcut, &QShortcut::activated, this, std::move(action));
  };
  key(Qt::Key_Up, [this] { streamVolume_->setValue(streamVolume_->value() + 5); });
  key(Qt::Key_Down, [this] { streamVolume_->setValue(streamVolume_->value() - 5); });
  key(Qt::Key_Right, [this] { SeekBy(+1); });
  key(Qt::Key_Left, [this] { SeekBy(-1); });
  for (auto& [id, widget] : built_.byId) widget->installEventFilter(this);
  StartTimer(kDetectGamesTimer, 20);
}

void CVeluneDlg::NotThereYet() {
  ShowMessage(resources::kWindowNotAvailableYet, u"Miravo", engine::MessageButtons::kOk);
}

void CVeluneDlg::ConnectControls() {
  for (int id : kGameButtons) {
    connect(Button(id), &QPushButton::clicked, this,
            [this, id] { onGameButton ? onGameButton(id) : NotThereYet(); });
  }
  connect(Button(1010), &QPushButton::clicked, this, [this] { engine_->Replay(); });
  connect(Button(1009), &QPushButton::clicked, this, [this] { engine_->TogglePause(); });
  connect(Button(1001), &QPushButton::clicked, this, [this] {
    if (stopMultiPlay) stopMultiPlay();
    ShowMultiPlayRunning(false);
    engine_->StopPlayback();
  });
  connect(Button(1002), &QPushButton::clicked, this, [this] { engine_->FadeOut(); });
  auto thenSave = [this] {
    if (saveSettings) saveSettings();
  };
  connect(Button(1036), &QPushButton::clicked, this, [this] { RunRenderSettings(); });
  connect(Button(1015), &QPushButton::clicked, this, [this] { RunFolderSettings(); });
  connect(Button(1068), &QPushButton::clicked, this, [this, thenSave] {
    togglePlaylist ? togglePlaylist() : NotThereYet();
    thenSave();
  });
  connect(Button(1), &QPushButton::clicked, this, [this] {
    engine_->StopPlayback();
    done(QDialog::Accepted);
  });
  connect(Check(1019), &QCheckBox::clicked, this, [this] { SetRandomOrder(true); });
  connect(Check(1020), &QCheckBox::clicked, this, [this] { SetRandomOrder(false); });
  // Without multi-game play plugged in the button says so instead of acting.
  connect(Button(1025), &QPushButton::clicked, this,
          [this] { startMultiPlay ? startMultiPlay() : NotThereYet(); });
  connect(Button(1073), &QPushButton::clicked, this, [this] { openJacket ? openJacket() : NotThereYet(); });
  connect(Button(1017), &QPushButton::clicked, this, [this] { TogglePanel(); });
  connect(seekBar_, &QSlider::sliderPressed, this, [this] { engine_->SeekBarDragging(); });
  connect(seekBar_, &QSlider::sliderReleased, this, [this] {
    engine_->SeekBarEndTracking(seekBar_->value());
    if (links_.seeked) links_.seeked();
  });
  connect(seekBar_, &QSlider::actionTriggered, this, [this](int action) {
    if (action != QAbstractSlider::SliderPageStepAdd && action != QAbstractSlider::SliderPageStepSub) return;
    // The thumb has moved by a page already; a page step also ends its tracking.
    const int direction = action == QAbstractSlider::SliderPageStepAdd ? +1 : -1;
    engine_->SeekBarPageStep(direction, seekBar_->sliderPosition(), seekBar_->singleStep(), seekBar_->minimum(),
                             seekBar_->maximum());
    engine_->SeekBarEndTracking(seekBar_->sliderPosition());
    if (links_.seeked) links_.seeked();
  });
}

void CVeluneDlg::RunFolderSettings() {
  CFolder dialog(settings_, environment, this, foundFolderWhere);
  if (chooseFolder) dialog.chooseFolder = chooseFolder;
  dialog.pviPath = [this, &dialog] {
    if (!pviStore) return NotThereYet();
    CPVI pvi(pviStore(), &dialog);
    pvi.exec();  // the result is not used
  };
  dialog.lastStartFolder = lastFolderStart_;
  dialog.exec();  // OK or Escape: the folders chosen stay chosen either way
  lastFolderStart_ = dialog.lastStartFolder;
  if (detectGames) detectGames();
  if (saveSettings) saveSettings();
}

void CVeluneDlg::RunRenderSettings() {
  CRender dialog(settings_, readMediaGraph, this, readPlugins);
  dialog.exec();
  if (saveSettings) saveSettings();
}

void CVeluneDlg::SeekBy(int direction) {
  engine_->SeekBy(direction);
  if (links_.seeked) links_.seeked();
}

bool CVeluneDlg::PlaylistEnter(const QKeyEvent& key) {
  if (key.key() != Qt::Key_Return && key.key() != Qt::Key_Enter) return false;
  if (!IsPlaylistShown() || !playSelectedPlaylistRow) return false;
  // Held down, the key plays once.
  if (!key.isAutoRepeat()) playSelectedPlaylistRow();
  return true;
}

void CVeluneDlg::keyPressEvent(QKeyEvent* event) {
  if (PlaylistEnter(*event)) return;
  QDialog::keyPressEvent(event);
}

bool CVeluneDlg::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress && PlaylistEnter(*static_cast<const QKeyEvent*>(event))) return true;
  // A control that would use an arrow key itself (the edit moves its caret)
  // must not claim it: left unclaimed, the key reaches the window's shortcut.
  if (event->type() == QEvent::ShortcutOverride) {
    const auto* key = static_cast<QKeyEvent*>(event);
    const bool arrow = key->key() == Qt::Key_Left || key->key() == Qt::Key_Right || key->key() == Qt::Key_Up ||
                       key->key() == Qt::Key_Down;
    if (arrow && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
      event->ignore();
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

bool CVeluneDlg::panelOpen() const { return Button(1017)->text() == QStringLiteral("▲"); }

void CVeluneDlg::TogglePanel() {
  QPushButton* toggle = Button(1017);
  const bool open = toggle->text() == QStringLiteral("▼");
  toggle->setText(open ? QStringLiteral("▲") : QStringLiteral("▼"));
  // The window ends just past the corner button: 1018 when open, 1017 when closed.
  const QRect corner = control(open ? 1018 : 1017)->geometry();
  setFixedSize(corner.right() + 1 + 5, corner.bottom() + 1 + 3);
}

void CVeluneDlg::done(int result) {
  if (!closing_ && engine_) {
    closing_ = true;
    engine_->StopPlayback();
    for (auto [id, qtId] : timers_) killTimer(qtId);
    timers_.clear();
    settings_.loopsBeforeNext = LeadingNumber(loopCount_->text());
    for (const MultiGameBox& box : MultiGameBoxes()) settings_.*box.flag = Check(box.id)->isChecked() ? 1 : 0;
    settings_.spectrumOn = Button(1011)->isChecked() ? 1 : 0;
    settings_.spectrumStereo = Button(1012)->isChecked() ? 1 : 0;
    settings_.dsoundVolumePos = engine_->state.dsoundVolumePos;
    settings_.playlistOpen = IsPlaylistShown() ? 1 : 0;  // the next start reopens it only if shown now
    if (isMinimized()) showNormal();
    settings_.mainWindowLeft = pos().x();
    settings_.mainWindowTop = pos().y();
  }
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
  // A fault in one tick's work abandons that tick; the next runs normally.
  try {
    switch (id) {
      case kStatusTimer: StatusTick(); break;
      case kPeakReleaseTimer:
        LowerDuePeaks();  // the falls due before the release come first, as they would have
        analyzer_.ReleasePeaks();
        break;
      case kEndOfTrackTimer: engine_->CheckEndOfTrack(); break;
      case kDetectGamesTimer:
        KillTimer(kDetectGamesTimer);
        if (detectGames) detectGames();
        break;
      case kCommandLineTimer:
        KillTimer(kCommandLineTimer);
        if (!links_.commandLineText.empty() && links_.playRequest) links_.playRequest(links_.commandLineText);
        break;
      default: QDialog::timerEvent(event);
    }
  } catch (...) {
  }
}

const QWidget& CVeluneDlg::statusPanelWidget() const { return *statusPanel_; }

QImage CVeluneDlg::StatusImage() const {
  return status_.backBuffer().copy(0, 0, StatusDisplay::kVisibleWidth, StatusDisplay::kVisibleHeight);
}

StatusInputs CVeluneDlg::GatherStatusInputs() const {
  const auto& s = engine_->state;
  StatusInputs in;
  in.kind = s.CurrentKind;
  in.playTarget = s.PlayTarget;
  in.pluginModulePath = s.pluginModule;
  in.wavNotice = s.wavNotice;
  in.playTitle = s.PlayTitle;
  in.tagTitle = s.TagTitle;
  in.tagArtist = s.TagArtist;
  in.tagAlbum = s.TagAlbum;
  in.position = s.position;
  in.outputBytes = s.OutputBytes;
  in.totalBytes = s.totalBytes;
  in.loopStart = s.loopStart;
  in.loopLength = s.loopLength;
  in.loopCount = s.loopCount;
  in.rate = s.rate;
  in.channels = s.channels;
  in.mp3BitRate = s.Mp3BitRate;
  in.mp3Vbr = s.Mp3Vbr;
  in.mp3SampleRate = s.Mp3SampleRate;
  if (videoStatus) videoStatus(in);
  return in;
}

// The 17 ms tick: status lines over the analyzer, the engine's checks and
// volumes, the labels and the seek bar.
void CVeluneDlg::StatusTick() {
  if (inStatusTick_) return;  // a message box inside the tick pumps events
  auto& state = engine_->state;
  if (state.StatusEnabled == 0) return;
  inStatusTick_ = true;
  // Cleared however the tick ends: one abandoned by an exception (see
  // timerEvent) must not turn off every tick after it.
  struct LeaveTick {
    bool& inTick;
    ~LeaveTick() { inTick = false; }
  } leave{inStatusTick_};
  LowerDuePeaks();
  if (firstTick_) {
    firstTick_ = false;
    streamVolume_->setValue(settings_.dsoundVolumePos);
    streamVolume_->show();
  }
  if (engine_->playSerial() != shownTrack_) {
    shownTrack_ = engine_->playSerial();
    status_.ResetMarquees();
    analyzer_.BuildBandEdges(state.rate);
  }
  const StatusInputs in = GatherStatusInputs();
  status_.Clear();
  const bool stereo = Button(1012)->isChecked();
  if (Button(1011)->isChecked() && state.playing == 1 && engine_->SourceOpen()) {
    auto& stream = engine_->stream();
    const uint32_t cursor = stream.AnalyzerPlayCursor();
    analyzer_.Analyze(stream.StagingForAnalyzer() + cursor, stereo);
    PaintSpectrum(status_.backBuffer(), analyzer_, stereo);
  }
  status_.DrawLines(in, ComputeTimes(in));
  engine_->StatusTick();
  if (links_.statusTick) links_.statusTick(state.playing == 1);
  UpdateSeekBar();
  // The panel repaints at once, and that one paint and flush takes along the
  // updates the seek bar and the labels above have just asked for.
  statusPanel_->ShowChanges();
}

void CVeluneDlg::LowerDuePeaks() {
  if (const long long steps = peakFall_.Take(DueSteps::Clock::now()); steps > 0) analyzer_.LowerPeaks(steps);
}

void CVeluneDlg::UpdateSeekBar() {
  const auto& state = engine_->state;
  if (state.dragging != 0 || state.playing != 1) return;
  const int64_t value =
      state.CurrentKind == engine::kind::kMpegFile ? state.position / 400 : state.position.load();
  seekBar_->setValue(static_cast<int>(std::min<int64_t>(value, INT32_MAX)));
}

void CVeluneDlg::dragEnterEvent(QDragEnterEvent* event) {
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void CVeluneDlg::dropEvent(QDropEvent* event) {
  // The shown playlist takes the whole drop, names kept byte for byte.
  if (IsPlaylistShown() && dropToPlaylist) {
    dropToPlaylist(CPlayList::LocalPaths(event->mimeData()->urls()));
    event->acceptProposedAction();
    return;
  }
  QStringList paths;
  for (const QUrl& url : event->mimeData()->urls())
    paths << (url.isLocalFile() ? url.toLocalFile() : url.toString());
  DropFiles(paths);
  event->acceptProposedAction();
}

void CVeluneDlg::DropFiles(const QStringList& paths) {
  // The shown playlist takes the whole drop, several files included.
  if (IsPlaylistShown() && dropToPlaylist) {
    QList<QByteArray> local;
    for (const QString& path : paths) local.push_back(QFile::encodeName(path));
    return dropToPlaylist(local);
  }
  auto& state = engine_->state;
  if (paths.size() == 1) {
    const std::u16string previous = state.PlayTarget;
    state.PlayTarget = U(paths.front());
    QFile file(paths.front());
    if (file.open(QIODevice::ReadOnly)) {
      file.close();
      if (links_.playRequest) links_.playRequest(U(paths.front()));
      return;
    }
    state.PlayTarget = previous;
  }
  ShowMessage(kDropOneFileText, u"Miravo", engine::MessageButtons::kOk);
}

void CVeluneDlg::contextMenuEvent(QContextMenuEvent* event) {
  // The desktop may offer no system menu: the about item lives here.
  QMenu menu(this);
  menu.addAction(QStringLiteral("Miravo＋メディアプレイヤ のﾊﾞｰｼﾞｮﾝ情報(&A)..."), this, [this] { ShowAbout(); });
  menu.exec(event->globalPos());
}

void CVeluneDlg::ShowAbout() {
  utsname system{};
  QString line = QStringLiteral("Version 0.0 Build 0");
  if (uname(&system) == 0) {
    int major = 0, minor = 0, build = 0;
    std::sscanf(system.release, "%d.%d.%d", &major, &minor, &build);
    line = QString::asprintf("Version %d.%d Build %d %s %s", major, minor, build, system.sysname, system.version);
  }
  QMessageBox about(this);
  about.setWindowTitle(QStringLiteral("Miravo のバージョン情報"));
  about.setText(QStringLiteral("Miravo Ver 0.6i"));
  about.setInformativeText(line);
  about.exec();
}

void CVeluneDlg::SetGameAvailable(games::GameId game, bool available) {
  const games::GameInfo* info = games::FindGame(game);
  if (!info) return;
  if (QWidget* button = control(info->buttonId)) button->setEnabled(available);
  if (info->HasCheckBox()) {
    if (QWidget* box = control(info->checkId)) box->setEnabled(available);
  }
}

void CVeluneDlg::EnableReplayButton(bool enabled) { Button(1010)->setEnabled(enabled); }
void CVeluneDlg::EnableJacketButton(bool enabled) { Button(1073)->setEnabled(enabled); }

void CVeluneDlg::CloseJacketWindow() {
  if (closeJacket) closeJacket();
}
void CVeluneDlg::SetPauseCaption(std::u16string_view caption) { Button(1009)->setText(Q(caption)); }

void CVeluneDlg::SetSeekRange(int32_t min, int32_t max, bool) {
  seekBar_->setRange(min, max);
  seekBar_->setPageStep(std::max(1, (max - min) / 5));  // a trackbar's page: a fifth of the range
}

void CVeluneDlg::SetSeekPosition(int32_t position, bool) { seekBar_->setValue(position); }
int32_t CVeluneDlg::SeekPosition() const { return seekBar_->value(); }
void CVeluneDlg::SetSeekSelection(int32_t start, int32_t end, bool) { seekBar_->setSelection(start, end); }

engine::MessageAnswer CVeluneDlg::ShowMessage(std::u16string_view text, std::u16string_view caption,
                                              engine::MessageButtons buttons) {
  if (messagePresenter) return messagePresenter(text, caption, buttons);
  if (buttons == engine::MessageButtons::kYesNo) {
    const auto answer = QMessageBox::question(this, Q(caption), Q(text));
    return answer == QMessageBox::Yes ? engine::MessageAnswer::kYes : engine::MessageAnswer::kNo;
  }
  QMessageBox::warning(this, Q(caption), Q(text));
  return engine::MessageAnswer::kOk;
}

void CVeluneDlg::PumpMessages() { QCoreApplication::processEvents(QEventLoop::AllEvents, 5); }

void CVeluneDlg::PostToUiThread(std::function<void()> task) {
  QMetaObject::invokeMethod(
      this, [task = std::move(task)] { task(); }, Qt::QueuedConnection);
}

bool CVeluneDlg::IsChecked(int controlId) const {
  // 1011 and 1012 are asked for the playlist window's boxes; the main
  // window's own 1011/1012 are the analyzer toggles.
  if (controlId == engine::control::kContinuous || controlId == engine::control::kLoopWholeFile) {
    return IsPlaylistShown() && playlistChecked && playlistChecked(controlId);
  }
  const auto* box = built_.As<QCheckBox>(controlId);
  return box && box->isChecked();
}

bool CVeluneDlg::RandomOrder() const { return Check(1019)->isChecked(); }

void CVeluneDlg::SetRandomOrder(bool random) {
  Check(1019)->setChecked(random);
  Check(1020)->setChecked(!random);
  settings_.multiPlaySequential = random ? 0 : 1;
}

void CVeluneDlg::ShowMultiPlayRunning(bool running) { Button(1025)->setEnabled(!running); }

int32_t CVeluneDlg::LoopCountSetting() const { return LeadingNumber(loopCount_->text()); }
int32_t CVeluneDlg::StreamVolumePosition() const { return streamVolume_->value(); }

void CVeluneDlg::SetStreamVolumeLabel(std::u16string_view text) {
  auto* label = built_.As<QLabel>(1034);
  const QString value = Q(text);
  if (label->text() != value) label->setText(value);
}

void CVeluneDlg::SetEndOfTrackTimer(bool running) {
  running ? StartTimer(kEndOfTrackTimer, 100) : KillTimer(kEndOfTrackTimer);
}

}  // namespace miravo::ui
