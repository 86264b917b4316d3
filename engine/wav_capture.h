// Save to WAV while playing: every byte the sources deliver (after their
// gains and the fade, with every loop and seek as heard) goes into a ring,
// and a writer thread of its own moves it into a WavFileWriter, so the
// feeder never waits on the disk.
//
// Threads: Begin, Finish and the queries on the UI thread; Push on the
// feeder only, between them (the engine starts the feeder after Begin and
// calls Finish once it has ended).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/stream_header.h"
#include "engine/wav_file_writer.h"

namespace miravo::engine {

class WavCapture {
 public:
  // About 47 s of 44.1 kHz stereo: a disk that stalls that long loses
  // nothing; one that stalls longer ends the saving.
  static constexpr size_t kRingBytes = size_t{8} << 20;

  WavCapture();
  ~WavCapture();  // an unfinished file is removed
  WavCapture(const WavCapture&) = delete;
  WavCapture& operator=(const WavCapture&) = delete;

  // Starts a file at `target` (written under a temporary name until
  // Finish). The last `holdBytes` pushed stay out of the file until Finish,
  // so that what the output drops unheard can be taken back (Retract).
  // False with `error` set when it cannot be created.
  bool Begin(const std::filesystem::path& target, const StreamHeader& header, size_t holdBytes,
             std::string* error);
  bool active() const { return active_; }

  // The feeder's side: copies `bytes` into the ring; never blocks, never
  // allocates. A ring that is full ends the saving (failed() says why).
  void Push(const uint8_t* pcm, uint32_t bytes);
  // The feeder's side: the last `bytes` pushed were never heard (a seek or
  // a stop dropped them from the output); they are not saved. Never further
  // back than the held bytes before the most that was ever pushed (the
  // writer may have taken everything older).
  void Retract(uint64_t bytes);

  // Why the saving stopped while the track played (a full disk, a ring the
  // disk could not keep up with); empty while it goes on.
  std::string failed() const;

  struct Result {
    bool saved = false;
    std::filesystem::path path;
    uint64_t dataBytes = 0;
    std::string error;
  };
  // Writes what is left, sets the sizes and renames the file into place.
  Result Finish();
  // Ends the saving and removes the unfinished file (a start that failed).
  void Abandon();

 private:
  void WriterLoop();
  void StopWriter();
  // Moves what the ring holds into the file, all of it or all but the held
  // bytes; false once the file failed.
  bool Drain(bool all);

  std::vector<uint8_t> ring_;
  std::atomic<uint64_t> written_{0};  // bytes the feeder has put into the ring
  std::atomic<uint64_t> taken_{0};    // bytes the writer has taken out
  uint64_t mostWritten_ = 0;          // the highest written_ has been (feeder)
  std::atomic<bool> overflow_{false};
  std::atomic<bool> stop_{false};
  size_t holdBytes_ = 0;
  bool active_ = false;
  std::filesystem::path target_;
  std::unique_ptr<WavFileWriter> file_;
  mutable std::mutex lock_;  // failure_, and the writer's wake-up
  std::condition_variable wake_;
  std::string failure_;
  std::thread writer_;
};

}  // namespace miravo::engine
