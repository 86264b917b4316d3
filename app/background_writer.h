// Writes of one file on a thread of its own, so that the UI thread never
// waits for the disk: a playlist of thousands of rows is megabytes, and
// every write is synced before it is renamed into place.
//
// Writes run one at a time, in the order they were queued. Only the newest
// contents matter, so a write queued while another runs replaces one that
// still waits; the replaced write's `written` is told after the write that
// replaced it.
//
// Queue and Wait from one thread (the owner's); `write` and `written` run on
// the writer's thread.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace miravo::app {

class BackgroundWriter {
 public:
  BackgroundWriter() = default;
  // Writes what is queued, then ends the thread.
  ~BackgroundWriter();
  BackgroundWriter(const BackgroundWriter&) = delete;
  BackgroundWriter& operator=(const BackgroundWriter&) = delete;

  void Queue(std::function<void()> write, std::function<void()> written);
  // Returns once no write waits or runs.
  void Wait();

 private:
  void Run();

  std::mutex lock_;
  std::condition_variable changed_;
  std::function<void()> waiting_;                 // the next write; under lock_
  std::vector<std::function<void()>> toldAfter_;  // told after the next write; under lock_
  bool writing_ = false;                          // under lock_
  bool ending_ = false;                           // under lock_
  std::thread thread_;                            // started by the first write
};

}  // namespace miravo::app
