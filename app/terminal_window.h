// The engine's window side for the terminal player: a status line on
// standard error and a queue of tasks posted from the feeder.
#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <string>

#include "engine/engine_window.h"

namespace miravo::app {

// Only tasks_ is guarded by the mutex; the caption, label, seek and volume fields have no lock and
// belong to the thread that runs the player's loop.
class TerminalWindow : public engine::EngineWindow {
 public:
  void EnableReplayButton(bool) override {}
  void EnableJacketButton(bool) override {}
  void SetPauseCaption(std::u16string_view caption) override;
  void SetSeekRange(int32_t min, int32_t max, bool) override { seekMin_ = min, seekMax_ = max; }
  // Kept for reading back through SeekPosition; the player's loop overwrites it with the engine's
  // position on each turn.
  void SetSeekPosition(int32_t position, bool) override { seekPos_ = position; }
  int32_t SeekPosition() const override { return seekPos_; }
  void SetSeekSelection(int32_t, int32_t, bool) override {}
  engine::MessageAnswer ShowMessage(std::u16string_view text, std::u16string_view caption,
                                    engine::MessageButtons buttons) override;
  void PumpMessages() override;
  void PostToUiThread(std::function<void()> task) override;
  // There is no playlist, checkbox or loop setting here, so the engine gets fixed answers.
  bool IsPlaylistShown() const override { return false; }
  bool IsChecked(int) const override { return false; }
  int32_t LoopCountSetting() const override { return 2; }
  bool IsMultiGamePlaying() const override { return false; }
  int32_t StreamVolumePosition() const override { return volume_; }
  void SetStreamVolumeLabel(std::u16string_view text) override;
  void SetEndOfTrackTimer(bool) override {}

  void NudgeVolume(int delta);
  const std::u16string& pauseCaption() const { return pauseCaption_; }
  const std::u16string& volumeLabel() const { return volumeLabel_; }
  // In frames: the player divides it by the sample rate for the total time.
  int32_t seekMax() const { return seekMax_; }

 private:
  std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
  std::u16string pauseCaption_;
  std::u16string volumeLabel_;
  int32_t seekMin_ = 0, seekMax_ = 0, seekPos_ = 0;
  // Starts at the upper limit that NudgeVolume allows, so a first step up changes nothing.
  int32_t volume_ = 1;
};

}  // namespace miravo::app
