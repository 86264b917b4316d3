// One game track decoded whole into memory: 16-bit little-endian stereo PCM,
// the length the engine treats as its end, its rate and its loop points.
//
// Ownership and threads: the playback engine creates the track at each start
// of a memory kind and frees it in the stop, after the loader has ended. The
// loader thread allocates the buffer and sets the format fields before it
// raises `loaderReady`; from then on it only writes PCM, publishes how many
// bytes are final and, once coded data is decoded whole, sets the length it
// decoded. The feeder reads the buffer, never past the published count, and
// the length.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "engine/decode_progress.h"

namespace miravo::engine {

// The title line of a start whose track needed more memory than could be had.
inline constexpr char16_t kMemoryAllocationFailed[] = u"メモリの確保に失敗しました。";

class MemoryTrack {
 public:
  // Loader thread, before loaderReady: a zero-filled buffer of `bytes`. False
  // (and no buffer) when the memory cannot be had; allocationFailed() then
  // tells a start why nothing plays.
  bool Allocate(size_t bytes);
  // Loader thread, before loaderReady: other memory the track needs (a
  // buffer too large to hold, the coded input) cannot be had. Leaves the
  // track empty: no PCM, totalBytes 0.
  void MarkAllocationFailed();
  bool allocationFailed() const { return allocationFailed_.load(std::memory_order_acquire); }

  uint8_t* data() { return pcm_.get(); }
  const uint8_t* data() const { return pcm_.get(); }
  size_t capacity() const { return capacity_; }
  bool HasPcm() const { return pcm_ != nullptr; }

  // Loader: bytes [0, n) of the buffer are final (n is capped at the capacity).
  void Publish(int64_t bytes);
  // Feeder: how many bytes may be read.
  int64_t published() const { return publishedBytes_.load(std::memory_order_acquire); }

  // Progress for a decoder writing into this track with the engine's flags.
  DecodeProgress ProgressWith(std::atomic<int32_t>& loaderReady, const std::atomic<int32_t>& loaderAbort) {
    return DecodeProgress{&loaderReady, &loaderAbort, &publishedBytes_};
  }

  // The end of the track in bytes. Set by the loader before loaderReady (for
  // coded data an estimate from the coded size) and again, once it has
  // decoded the whole track, to what it decoded. Loader writes; the feeder
  // and the user-interface thread read.
  std::atomic<int32_t> totalBytes{0};

  // Set before the loader starts (from the track's resolution) or by the
  // loader before loaderReady. Frames are 4 bytes.
  int32_t channels = 2;
  int32_t rate = 44100;
  int32_t loopStart = 0;
  int32_t loopLength = 0;  // 0: no loop, the track plays once

 private:
  // calloc: large buffers come as fresh zero pages from the system, so a
  // long track's buffer costs nothing until the loader writes it.
  struct FreeDeleter {
    void operator()(uint8_t* p) const { std::free(p); }
  };
  std::unique_ptr<uint8_t[], FreeDeleter> pcm_;
  size_t capacity_ = 0;
  std::atomic<int64_t> publishedBytes_{0};
  std::atomic<bool> allocationFailed_{false};
};

}  // namespace miravo::engine
