/*
 * Turns the engine's window calls into terminal output and stored values, and carries tasks from
 * other threads to the one that calls PumpMessages.
 */
#include "app/terminal_window.h"

#include <algorithm>
#include <cstdio>

#include "platform/utf.h"

namespace miravo::app {

void TerminalWindow::SetPauseCaption(std::u16string_view caption) { pauseCaption_ = caption; }

// Does not wait for an answer: a yes/no question counts as No, anything else as OK.
engine::MessageAnswer TerminalWindow::ShowMessage(std::u16string_view text,
                                                  std::u16string_view caption,
                                                  engine::MessageButtons buttons) {
  std::fprintf(stderr, "\n%s%s%s\n", platform::Utf16ToUtf8(caption).c_str(),
               caption.empty() ? "" : ": ", platform::Utf16ToUtf8(text).c_str());
  return buttons == engine::MessageButtons::kYesNo ? engine::MessageAnswer::kNo
                                                   : engine::MessageAnswer::kOk;
}

void TerminalWindow::PumpMessages() {
  std::deque<std::function<void()>> ready;
  {
    // The lock covers only the swap: a task may post another without deadlock, and that one runs
    // at the next pump.
    std::lock_guard lock(mutex_);
    ready.swap(tasks_);
  }
  for (auto& task : ready) task();
}

void TerminalWindow::PostToUiThread(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  tasks_.push_back(std::move(task));
}

void TerminalWindow::SetStreamVolumeLabel(std::u16string_view text) { volumeLabel_ = text; }

// With 1 as the top, a step of +5 from -2 gives 1, not 3.
void TerminalWindow::NudgeVolume(int delta) { volume_ = std::clamp(volume_ + delta, -498, 1); }

}  // namespace miravo::app
