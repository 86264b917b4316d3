// Everything the engine does to a window goes through this interface. The
// main window implements it; tests implement it with a recording fake.
//
// All calls come from the user-interface thread, except PostToUiThread,
// which any thread may call.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

namespace miravo::engine {

// Control ids of the main and playlist windows that the engine reads.
namespace control {
constexpr int kSaveToWav = 1003;      // "WAVファイルへ保存する"
constexpr int kShowVideo = 1004;      // "動画も表示する"
constexpr int kContinuous = 1011;     // playlist "連続再生"
constexpr int kLoopWholeFile = 1012;  // playlist "ループ再生"
}  // namespace control

enum class MessageButtons { kOk, kYesNo };
enum class MessageAnswer { kOk, kYes, kNo };

class EngineWindow {
 public:
  virtual ~EngineWindow() = default;

  virtual void EnableReplayButton(bool enabled) = 0;
  virtual void EnableJacketButton(bool enabled) = 0;
  // Every start closes the jacket window of the track before, if one is
  // open; a window without one does nothing.
  virtual void CloseJacketWindow() {}
  // "一時停止" while playing, "再開" while paused.
  virtual void SetPauseCaption(std::u16string_view caption) = 0;

  // The seek bar: range, thumb and the highlighted loop selection.
  virtual void SetSeekRange(int32_t min, int32_t max, bool redraw) = 0;
  virtual void SetSeekPosition(int32_t position, bool redraw) = 0;
  virtual int32_t SeekPosition() const = 0;
  virtual void SetSeekSelection(int32_t start, int32_t end, bool redraw) = 0;

  virtual MessageAnswer ShowMessage(std::u16string_view text, std::u16string_view caption,
                                    MessageButtons buttons) = 0;

  // Lets pending window events run; every wait of the engine calls it.
  virtual void PumpMessages() = 0;
  // Runs `task` on the user-interface thread at its next turn. Any thread.
  virtual void PostToUiThread(std::function<void()> task) = 0;

  virtual bool IsPlaylistShown() const = 0;
  virtual bool IsChecked(int controlId) const = 0;
  // The loop-count box read as a decimal number.
  virtual int32_t LoopCountSetting() const = 0;
  virtual bool IsMultiGamePlaying() const = 0;

  // DirectSound-style volume slider: position -498 ... 1, and its label.
  virtual int32_t StreamVolumePosition() const = 0;
  virtual void SetStreamVolumeLabel(std::u16string_view text) = 0;

  // The 100 ms end-of-track check timer.
  virtual void SetEndOfTrackTimer(bool running) = 0;
};

}  // namespace miravo::engine
