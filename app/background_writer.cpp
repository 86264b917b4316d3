/*
 * Runs queued writes on a thread that the first Queue starts. Queue fills a single slot under the
 * lock; Run empties it, then writes and calls back with the lock released, so that Queue can
 * refill the slot meanwhile. The destructor sets a flag and joins, which lets a write still in the
 * slot finish first.
 */
#include "app/background_writer.h"

#include <utility>

namespace miravo::app {

BackgroundWriter::~BackgroundWriter() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    ending_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void BackgroundWriter::Queue(std::function<void()> write, std::function<void()> written) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    waiting_ = std::move(write);
    if (written) toldAfter_.push_back(std::move(written));
  }
  changed_.notify_all();
  if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
}

void BackgroundWriter::Wait() {
  std::unique_lock<std::mutex> guard(lock_);
  changed_.wait(guard, [this] { return !waiting_ && !writing_; });
}

void BackgroundWriter::Run() {
  std::unique_lock<std::mutex> guard(lock_);
  for (;;) {
    changed_.wait(guard, [this] { return waiting_ || ending_; });
    if (!waiting_) return;  // ending with nothing queued
    const std::function<void()> write = std::exchange(waiting_, nullptr);
    std::vector<std::function<void()>> told = std::exchange(toldAfter_, {});
    // Set before the lock is released: the slot is already empty, so Wait would otherwise return
    // while write() still runs.
    writing_ = true;
    guard.unlock();
    write();
    for (const auto& tell : told) tell();
    guard.lock();
    writing_ = false;
    changed_.notify_all();
  }
}

}  // namespace miravo::app
