// One decoder the feeder can pull PCM from.
#pragma once

#include <cstdint>

namespace miravo::engine {

class AudioSource {
 public:
  virtual ~AudioSource() = default;

  // Feeder thread only, never while a seek repositions the source.
  // Decodes `first` bytes into staging + offset, then `second` bytes into
  // staging + 0, continuing the stream without a gap (offset + first never
  // exceeds the ring). The loop jump and the end of the track are handled
  // here: at the end the rest of both regions is silence and the source
  // raises the end-of-track flag.
  virtual void Fill(uint8_t* staging, uint32_t offset, uint32_t first, uint32_t second) = 0;

  // One read at the current position, with the source's gain stages and one
  // step of a running fade: up to `bytes` (whole frames); fewer only at the
  // loop end or the end of a track played once. What Fill does per read.
  virtual uint32_t Read(uint8_t* destination, uint32_t bytes) = 0;

  // Feeder thread: how many bytes a fill can take now without reading past
  // what the decoder behind the source has produced. Sources that decode as
  // they are read are never short.
  virtual uint32_t ReadyBytes() const { return UINT32_MAX; }
};

}  // namespace miravo::engine
