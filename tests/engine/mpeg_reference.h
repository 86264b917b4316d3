// What an MPEG stream must decode to, worked out independently of the
// engine's decoder: libmad over the whole stream held in one buffer, and the
// dithered 16-bit conversion written out plainly from its definition.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace miravo::test {

struct ReferenceDitherChannel {
  int64_t e0 = 0, e1 = 0, e2 = 0;
  uint32_t random = 0;
};

// One fixed-point sample (28 fraction bits) to 16 bits; `clipped` counts.
int16_t ReferenceDither(int32_t sample, ReferenceDitherChannel& ch, int* clipped = nullptr);

struct ReferenceDecode {
  std::vector<int16_t> pcm;  // interleaved, `channels` channels
  int frames = 0;            // MPEG frames decoded
};

// Decodes `mpeg` (frames from the first one on). `channels` is the output's:
// a mono stream is doubled into stereo when it is 2. The first `fadeInFrames`
// sample frames get gain k/100 for the k-th (from 0).
ReferenceDecode ReferenceMpegDecode(std::span<const uint8_t> mpeg, int channels, int fadeInFrames = 100);

// Writes `bytes` into the process's fixture folder; returns the path.
std::string WriteMpegFixture(const std::string& name, std::span<const uint8_t> bytes);

}  // namespace miravo::test
