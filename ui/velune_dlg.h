// The main window. It owns the playback engine and is the engine's window:
// captions, the seek bar, message boxes and the timers that drive the engine
// (17 ms status tick, 100 ms end-of-track check, the one-shot dispatch of the
// command line 400 ms after start).
//
// The controls here are the ones playback needs today: title, time, seek bar
// and the transport buttons; each carries its numeric id as object name.
#pragma once

#include <QDialog>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "app/play_request.h"
#include "engine/engine_window.h"
#include "engine/playback_control.h"
#include "platform/sound_device.h"

class QLabel;
class QPushButton;
class QSlider;

namespace miravo::ui {

class CVeluneDlg : public QDialog, public engine::EngineWindow {
  Q_OBJECT

 public:
  // Control and timer ids.
  static constexpr int kStopButton = 1001;
  static constexpr int kFadeButton = 1002;
  static constexpr int kPauseButton = 1009;
  static constexpr int kReplayButton = 1010;
  static constexpr int kSeekBar = 1027;
  static constexpr int kStatusTimer = 1233;
  static constexpr int kEndOfTrackTimer = 1250;
  static constexpr int kCommandLineTimer = 9998;

  struct Settings {
    int32_t loopCount = 2;         // the loop-count box
    int32_t streamVolume = 1;      // the stream volume slider, -498 ... 1
  };

  CVeluneDlg(std::unique_ptr<platform::SoundDevice> device, std::u16string commandLineText,
             Settings settings, QWidget* parent = nullptr);
  ~CVeluneDlg() override;

  engine::PlaybackEngine& engine() { return *engine_; }
  app::PlayRequestDispatcher& dispatcher() { return *dispatcher_; }
  Settings settings() const { return settings_; }

  // Closing stops playback and the timers first.
  void done(int result) override;

  // Hand-over from a second start.
  void OnCopyData(const std::u16string& text);
  void OnPlayRequest();
  void OnReplayRequest();

  // EngineWindow
  void EnableReplayButton(bool enabled) override;
  void EnableJacketButton(bool) override {}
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
  bool IsChecked(int) const override { return false; }
  int32_t LoopCountSetting() const override { return settings_.loopCount; }
  bool IsMultiGamePlaying() const override { return false; }
  int32_t StreamVolumePosition() const override { return settings_.streamVolume; }
  void SetStreamVolumeLabel(std::u16string_view) override {}
  void SetEndOfTrackTimer(bool running) override;

 protected:
  void timerEvent(QTimerEvent* event) override;

 private:
  void StartTimer(int id, int milliseconds);
  void KillTimer(int id);
  void StatusTick();

  std::unique_ptr<platform::SoundDevice> device_;
  std::unique_ptr<engine::PlaybackEngine> engine_;
  std::unique_ptr<app::PlayRequestDispatcher> dispatcher_;
  std::u16string commandLineText_;
  Settings settings_;
  std::map<int, int> timers_;  // our id -> Qt's id
  bool inStatusTick_ = false;

  QLabel* title_ = nullptr;
  QLabel* time_ = nullptr;
  QSlider* seekBar_ = nullptr;
  QPushButton* pauseButton_ = nullptr;
  QPushButton* replayButton_ = nullptr;
};

}  // namespace miravo::ui
