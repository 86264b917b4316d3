/*
 * Keeps window traffic in memory so that engine code can run without a real window. Posted tasks
 * queue under a mutex and run on the thread that calls PumpMessages, followed by the `onPump`
 * hook. PumpUntil repeats that pump about once a millisecond, testing its condition before the
 * clock.
 */
#include "tests/support/recording_window.h"

#include <algorithm>
#include <thread>

namespace miravo::test {

engine::MessageAnswer RecordingWindow::ShowMessage(std::u16string_view text, std::u16string_view caption,
                                                   engine::MessageButtons buttons) {
  messages.emplace_back(std::u16string(text), std::u16string(caption));
  return buttons == engine::MessageButtons::kYesNo ? yesNoAnswer : engine::MessageAnswer::kOk;
}

void RecordingWindow::PumpMessages() {
  std::deque<std::function<void()>> ready;
  {
    std::lock_guard lock(mutex_);
    // Taking the whole queue lets tasks run unlocked, so a task may post another; that one waits
    // for the next pump.
    ready.swap(tasks_);
  }
  for (auto& task : ready) task();
  if (onPump && !inPumpHook_) {
    inPumpHook_ = true;
    onPump();
    inPumpHook_ = false;
  }
}

void RecordingWindow::PostToUiThread(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  tasks_.push_back(std::move(task));
}

bool RecordingWindow::IsChecked(int controlId) const {
  return std::find(checked.begin(), checked.end(), controlId) != checked.end();
}

bool RecordingWindow::PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    PumpMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace miravo::test
