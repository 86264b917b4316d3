// A window for the engine that records what was done to it, answers its
// questions from fields the test sets, and runs posted tasks when pumped.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "engine/engine_window.h"

namespace miravo::test {

class RecordingWindow : public engine::EngineWindow {
 public:
  void EnableReplayButton(bool enabled) override { replayEnabled = enabled; }
  void EnableJacketButton(bool enabled) override { jacketEnabled = enabled; }
  void SetPauseCaption(std::u16string_view caption) override { pauseCaption = caption; }
  void SetSeekRange(int32_t min, int32_t max, bool) override { seekMin = min, seekMax = max; }
  void SetSeekPosition(int32_t position, bool) override { seekPosition = position; }
  int32_t SeekPosition() const override { return seekPosition; }
  void SetSeekSelection(int32_t start, int32_t end, bool) override { selectionStart = start, selectionEnd = end; }
  engine::MessageAnswer ShowMessage(std::u16string_view text, std::u16string_view caption,
                                    engine::MessageButtons buttons) override;
  void PumpMessages() override;
  void PostToUiThread(std::function<void()> task) override;
  bool IsPlaylistShown() const override { return playlistShown; }
  bool IsChecked(int controlId) const override;
  int32_t LoopCountSetting() const override { return loopCountSetting; }
  bool IsMultiGamePlaying() const override { return multiGamePlaying; }
  int32_t StreamVolumePosition() const override { return streamVolumePosition; }
  void SetStreamVolumeLabel(std::u16string_view text) override { streamVolumeLabel = text; }
  void SetEndOfTrackTimer(bool running) override { endOfTrackTimer = running; }

  // Pumps until `done` holds or the time runs out; returns `done()`.
  bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(10));

  // What the engine did.
  bool replayEnabled = false;
  bool jacketEnabled = false;
  std::u16string pauseCaption;
  int32_t seekMin = 0, seekMax = 0, seekPosition = 0;
  int32_t selectionStart = 0, selectionEnd = 0;
  std::vector<std::pair<std::u16string, std::u16string>> messages;  // text, caption
  std::u16string streamVolumeLabel;
  bool endOfTrackTimer = false;

  // What the engine asks.
  bool playlistShown = false;
  std::vector<int> checked;
  int32_t loopCountSetting = 2;
  bool multiGamePlaying = false;
  int32_t streamVolumePosition = 1;
  engine::MessageAnswer yesNoAnswer = engine::MessageAnswer::kNo;  // to every Yes/No question

  // Runs at every pump after the posted tasks, as a window event would: the
  // tests call the engine from inside its own waits with it. It does not run
  // again from a pump inside itself.
  std::function<void()> onPump;

 private:
  std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
  bool inPumpHook_ = false;
};

}  // namespace miravo::test
