// How a decoder running on the loader thread tells the engine how far it has
// come, and learns that a stop wants it to end.
//
// Threads: the decoder (loader thread) writes `loaderReady` and
// `publishedBytes`; the user-interface thread writes `loaderAbort`. Every
// pointer may be null (tests and tools decode without an engine).
#pragma once

#include <atomic>
#include <cstdint>

namespace miravo::engine {

// Output in bytes after which playback may start: one tenth of the sound
// ring (163,840 bytes) times 8.
inline constexpr int64_t kLoaderReadyBytes = 131072;

struct DecodeProgress {
  std::atomic<int32_t>* loaderReady = nullptr;        // set to 1: playback may start
  const std::atomic<int32_t>* loaderAbort = nullptr;  // 1: end after the current frame
  std::atomic<int64_t>* publishedBytes = nullptr;     // output bytes [0, n) are final

  bool AbortRequested() const { return loaderAbort && loaderAbort->load(std::memory_order_relaxed) != 0; }
  void SetReady() const {
    if (loaderReady) loaderReady->store(1, std::memory_order_release);
  }
  // Only ever moves forward; a decode restarted at an earlier block rewrites
  // bytes that are already final with the same values.
  void Publish(int64_t bytes) const {
    if (publishedBytes && bytes > publishedBytes->load(std::memory_order_relaxed)) {
      publishedBytes->store(bytes, std::memory_order_release);
    }
  }
};

}  // namespace miravo::engine
