// libmad's fixed-point samples (28 fraction bits) to 16-bit PCM: noise-shaped
// rounding with a triangular dither from a linear congruential generator,
// clipping at full scale, and the fade-in ramp a decoder starts with.
//
// Pure arithmetic on the state passed in; one state per decoder, used by one
// thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>

#include <mad.h>

namespace miravo::engine {

// Per channel: the last three quantisation errors and the generator's value.
struct DitherChannel {
  int64_t error[3] = {0, 0, 0};
  uint32_t random = 0;
};

struct DitherState {
  DitherChannel channel[2];
  uint64_t clippedSamples = 0;
  int64_t clipPeak = 0;  // largest overshoot beyond full scale, in fixed-point units
  // Sample frames left to fade in; each frame's gain is (100 − left) / 100.
  int fadeInFramesLeft = 0;
};

inline constexpr int kMpegFadeInFrames = 100;

// One sample to 16 bits, updating the channel's errors and generator.
int16_t DitherSample(mad_fixed_t sample, DitherChannel& channel, DitherState& stats);

// Converts a synthesised frame into interleaved 16-bit little-endian PCM of
// `outChannels` channels (a mono frame is doubled into stereo, a stereo frame
// gives its left channel to mono). Applies the fade-in while frames of it are
// left. Writes pcm.length × outChannels × 2 bytes to `out`; returns that count.
size_t ConvertMadPcm(const mad_pcm& pcm, int outChannels, DitherState& state, uint8_t* out);

}  // namespace miravo::engine
