// The main window, built from template 102. It owns the playback engine and
// is the engine's window: captions, the seek bar, message boxes, and the
// timers that drive everything (17 ms status tick, analyzer peaks, 100 ms
// end-of-track check, the one-shot command-line dispatch and game-data
// detection). Every control keeps its numeric id as object name.
#pragma once

#include <QDialog>
#include <QIcon>
#include <QImage>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "app/play_request.h"
#include "app/settings_record.h"
#include "engine/engine_window.h"
#include "engine/playback_control.h"
#include "games/game_availability.h"
#include "games/game_track_loader.h"
#include "platform/sound_device.h"
#include "ui/dialog_builder.h"
#include "ui/due_steps.h"
#include "ui/band_analyzer.h"
#include "ui/status_display.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;

namespace miravo::ui {

class LauncherEntry;
class MasterVolumeSlider;
class MprisService;
class SeekBar;
class StatusPanel;

class CVeluneDlg : public QDialog, public engine::EngineWindow, public games::GameAvailabilitySink {
  Q_OBJECT

 public:
  // Timer ids.
  static constexpr int kStatusTimer = 1233;
  static constexpr int kEndOfTrackTimer = 1250;
  static constexpr int kPeakReleaseTimer = 5656;
  static constexpr int kDetectGamesTimer = 5211;
  static constexpr int kCommandLineTimer = 9998;

  // The message shown for a drop of zero or several files.
  static constexpr char16_t kDropOneFileText[] =
      u"ファイルは1つだけドロップしてください。\nプレイリストが開いている時は複数でもokです。";

  CVeluneDlg(std::unique_ptr<platform::SoundDevice> device, std::u16string commandLineText,
             app::SettingsRecord& settings, QWidget* parent = nullptr);
  ~CVeluneDlg() override;

  engine::PlaybackEngine& engine() { return *engine_; }
  app::PlayRequestDispatcher& dispatcher() { return *dispatcher_; }
  QWidget* control(int id) const { return built_.Find(id); }
  const DialogUnits& units() const { return built_.units; }
  bool panelOpen() const;
  bool multiPlayRunning() const { return multiPlayRunning_; }
  // The visible part of the status display as last drawn.
  QImage StatusImage() const;
  // The widget that shows the status display's visible part.
  const QWidget& statusPanelWidget() const;
  MprisService* mpris() const { return mpris_.get(); }
  // Slider 1007 on the desktop's master volume.
  MasterVolumeSlider& masterVolume() const { return *masterVolumeSlider_; }

  // Subsystems that plug in later. Empty: the window says they are not there.
  std::function<void(int buttonId)> onGameButton;  // a game's song list
  std::function<void()> startMultiPlay;             // button 1025, after multiPlayRunning is set
  std::function<void()> openJacket;                 // button 1073, the current file's picture
  std::function<void()> detectGames;               // game-data detection (default: the registry's)
  std::function<void()> saveSettings;              // write the settings record
  // Replaces the message box (tests, headless tools).
  std::function<engine::MessageAnswer(std::u16string_view, std::u16string_view, engine::MessageButtons)>
      messagePresenter;

  // Closing stops playback, copies the window's state into the settings.
  void done(int result) override;
  // The expansion panel (button 1017): open <-> closed.
  void TogglePanel();
  // A drop of these local files, as the window receives it.
  void DropFiles(const QStringList& paths);

  // Hand-over from a second start.
  void OnCopyData(const std::u16string& text);
  void OnPlayRequest();
  void OnReplayRequest();

  // GameAvailabilitySink: a game's button and multi-game check box.
  void SetGameAvailable(games::GameId game, bool available) override;

  // EngineWindow
  void EnableReplayButton(bool enabled) override;
  void EnableJacketButton(bool enabled) override;
  void SetPauseCaption(std::u16string_view caption) override;
  void SetSeekRange(int32_t min, int32_t max, bool redraw) override;
  void SetSeekPosition(int32_t position, bool redraw) override;
  int32_t SeekPosition() const override;
  void SetSeekSelection(int32_t start, int32_t end, bool redraw) override;
  engine::MessageAnswer ShowMessage(std::u16string_view text, std::u16string_view caption,
                                    engine::MessageButtons buttons) override;
  void PumpMessages() override;
  void PostToUiThread(std::function<void()> task) override;
  bool IsPlaylistShown() const override { return false; }
  bool IsChecked(int controlId) const override;
  int32_t LoopCountSetting() const override;
  bool IsMultiGamePlaying() const override { return multiPlayRunning_; }
  int32_t StreamVolumePosition() const override;
  void SetStreamVolumeLabel(std::u16string_view text) override;
  void SetEndOfTrackTimer(bool running) override;

 protected:
  void timerEvent(QTimerEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Initialise();
  void ConnectControls();
  void StartTimer(int id, int milliseconds);
  void KillTimer(int id);
  void StatusTick();
  StatusInputs GatherStatusInputs() const;
  void UpdateSeekBar();
  // The hot keys' ten seconds forward (+1) or back (-1).
  void SeekBy(int direction);
  void ShowAbout();
  void NotThereYet();
  QPushButton* Button(int id) const;
  QCheckBox* Check(int id) const;

  std::unique_ptr<platform::SoundDevice> device_;
  app::SettingsRecord& settings_;
  std::u16string commandLineText_;
  BuiltDialog built_;
  std::unique_ptr<engine::PlaybackEngine> engine_;
  std::unique_ptr<app::PlayRequestDispatcher> dispatcher_;
  std::unique_ptr<MprisService> mpris_;
  std::unique_ptr<LauncherEntry> launcher_;
  std::unique_ptr<MasterVolumeSlider> masterVolumeSlider_;
  // Decodes game tracks held in memory; outlives the engine's use of it.
  std::unique_ptr<games::GameTrackLoader> gameLoader_;
  std::map<int, int> timers_;  // our id -> Qt's id
  bool inStatusTick_ = false;
  bool firstTick_ = true;
  bool multiPlayRunning_ = false;
  bool closing_ = false;
  uint64_t shownTrack_ = 0;  // marquees restart when a new track starts
  StatusDisplay status_;
  SpectrumAnalyzer analyzer_;
  // The held peaks fall every 50 ms. Nothing shows them between ticks, so the
  // tick lowers them by the periods that passed instead of a 50 ms timer
  // waking the event loop twenty more times a second.
  DueSteps peakFall_{std::chrono::milliseconds(50)};
  void LowerDuePeaks();

  SeekBar* seekBar_ = nullptr;
  QSlider* masterVolume_ = nullptr;
  StatusPanel* statusPanel_ = nullptr;  // shows the status display; owned by the dialog
  QSlider* streamVolume_ = nullptr;
  QLineEdit* loopCount_ = nullptr;
};

// The multi-game check boxes and the settings flag each one keeps.
struct MultiGameBox {
  int id;
  int32_t app::SettingsRecord::*flag;
};
const std::array<MultiGameBox, 20>& MultiGameBoxes();

// The program's icon (resources/miravo.svg), for the window and its dialogs.
QIcon ProgramIcon();

// Leading decimal digits of `text` (0 when there are none).
int32_t LeadingNumber(const QString& text);

}  // namespace miravo::ui
