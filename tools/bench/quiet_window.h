// A window for benchmarks: answers the engine's questions with the defaults
// of a fresh main window and shows nothing.
#pragma once

#include "engine/engine_window.h"

namespace miravo::bench {

// Stands in for the user interface a PlaybackEngine needs: setters discard their arguments and
// queries return constants, so no state carries over from one track to the next.
class QuietWindow : public engine::EngineWindow {
 public:
  void EnableReplayButton(bool) override {}
  void EnableJacketButton(bool) override {}
  void SetPauseCaption(std::u16string_view) override {}
  void SetSeekRange(int32_t, int32_t, bool) override {}
  void SetSeekPosition(int32_t, bool) override {}
  // Stays 0 whatever SetSeekPosition was given.
  int32_t SeekPosition() const override { return 0; }
  void SetSeekSelection(int32_t, int32_t, bool) override {}
  // Answers at once, so a run never waits for a user; the message text is lost.
  engine::MessageAnswer ShowMessage(std::u16string_view, std::u16string_view, engine::MessageButtons) override {
    return engine::MessageAnswer::kOk;
  }
  void PumpMessages() override {}
  // The function is dropped without being called, so work posted here never runs.
  void PostToUiThread(std::function<void()>) override {}
  bool IsPlaylistShown() const override { return false; }
  bool IsChecked(int) const override { return false; }
  int32_t LoopCountSetting() const override { return 2; }
  bool IsMultiGamePlaying() const override { return false; }
  int32_t StreamVolumePosition() const override { return 1; }
  void SetStreamVolumeLabel(std::u16string_view) override {}
  void SetEndOfTrackTimer(bool) override {}
};

}  // namespace miravo::bench
