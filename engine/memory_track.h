// One game track decoded whole into memory: 16-bit little-endian stereo PCM,
// the length the engine treats as its end, its rate and its loop points.
//
// Ownership and threads: the playback engine creates the track at each start
// of a memory kind and frees it in the stop, after the loader has ended. The
// loader thread allocates the buffer and sets the format fields before it
// raises `loaderReady`; from then on it only writes PCM and publishes how
// many bytes are final. The feeder reads the buffer, never past the published
// count, and nothing else.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "engine/decode_progress.h"

namespace miravo::engine {

class MemoryTrack {
 public:
  // Loader thread, before loaderReady: a zero-filled buffer of `bytes`. False
  // (and no buffer) when the memory cannot be had.
  bool Allocate(size_t bytes);

  uint8_t* data() { return pcm_.get(); }
  const uint8_t* data() const { return pcm_.get(); }
  size_t capacity() const { return capacity_; }
  bool HasPcm() const { return pcm_ != nullptr; }

  // Loader: bytes [0, n) of the buffer are final (n is capped at the capacity).
  void Publish(int64_t bytes);
  // Feeder: how many bytes may be read.
  int64_t published() const { return publishedBytes_.load(std::memory_order_acquire); }

  // Progress for a decoder writing into this track with the engine's flags.
  DecodeProgress ProgressWith(std::atomic<int32_t>& loaderReady,
                              const std::atomic<int32_t>& loaderAbort) {
    return DecodeProgress{&loaderReady, &loaderAbort, &publishedBytes_};
  }

  // Set before the loader starts (from the track's resolution) or by the
  // loader before loaderReady. Frames are 4 bytes.
  int32_t totalBytes = 0;  // the end of the track; an estimate for coded data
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
};

}  // namespace miravo::engine
