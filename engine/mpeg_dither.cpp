#include "engine/mpeg_dither.h"

#include <cstring>

namespace miravo::engine {

namespace {

constexpr int kScaleBits = MAD_F_FRACBITS + 1 - 16;  // 13
constexpr int64_t kMask = (int64_t{1} << kScaleBits) - 1;
constexpr int64_t kMin = -static_cast<int64_t>(MAD_F_ONE);     // 0xF0000000 as a signed value
constexpr int64_t kMax = static_cast<int64_t>(MAD_F_ONE) - 1;  // 0x0FFFFFFF

// A sample scaled by the fade-in ramp: gain (100 − left) / 100,
// truncated toward zero.
mad_fixed_t Ramp(mad_fixed_t sample, int left) {
  return static_cast<mad_fixed_t>(int64_t{sample} * (kMpegFadeInFrames - left) / kMpegFadeInFrames);
}

}  // namespace

int16_t DitherSample(mad_fixed_t sample, DitherChannel& channel, DitherState& stats) {
  // Noise shaping by the last three errors. 64-bit, so no sum can overflow.
  int64_t x = int64_t{sample} + channel.error[0] - channel.error[1] + channel.error[2];
  channel.error[2] = channel.error[1];
  channel.error[1] = channel.error[0] / 2;

  // Rounding bias and a triangular dither of one output step.
  int64_t out = x + (int64_t{1} << (kScaleBits - 1));
  const uint32_t next = 1664525u * channel.random + 1013904223u;
  out += static_cast<int64_t>(next & kMask) - static_cast<int64_t>(channel.random & kMask);
  channel.random = next;

  if (out > kMax || out < kMin) {
    const int64_t over = out > kMax ? out - kMax : kMin - out;
    ++stats.clippedSamples;
    if (over > stats.clipPeak) stats.clipPeak = over;
    out = out > kMax ? kMax : kMin;
  }
  if (x > kMax) x = kMax;
  if (x < kMin) x = kMin;

  const int64_t quantised = out & ~kMask;
  channel.error[0] = x - quantised;
  return static_cast<int16_t>(quantised >> kScaleBits);
}

size_t ConvertMadPcm(const mad_pcm& pcm, int outChannels, DitherState& state, uint8_t* out) {
  const int inChannels = pcm.channels >= 2 ? 2 : 1;
  uint8_t* at = out;
  for (unsigned i = 0; i < pcm.length; ++i) {
    mad_fixed_t left = pcm.samples[0][i];
    mad_fixed_t right = pcm.samples[inChannels - 1][i];
    if (state.fadeInFramesLeft > 0) {
      left = Ramp(left, state.fadeInFramesLeft);
      right = Ramp(right, state.fadeInFramesLeft);
      --state.fadeInFramesLeft;
    }
    const int16_t l = DitherSample(left, state.channel[0], state);
    std::memcpy(at, &l, 2);
    at += 2;
    if (outChannels == 2) {
      const int16_t r = DitherSample(right, state.channel[1], state);
      std::memcpy(at, &r, 2);
      at += 2;
    }
  }
  return static_cast<size_t>(at - out);
}

}  // namespace miravo::engine
