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

// The conversion of one sample with the channel's state held in locals, so
// that a run of samples keeps it in registers; `stats` is touched only when
// a sample clips.
struct ChannelRegisters {
  int64_t error0, error1, error2;
  uint32_t random;

  explicit ChannelRegisters(const DitherChannel& c)
      : error0(c.error[0]), error1(c.error[1]), error2(c.error[2]), random(c.random) {}
  void StoreTo(DitherChannel& c) const {
    c.error[0] = error0;
    c.error[1] = error1;
    c.error[2] = error2;
    c.random = random;
  }
};

[[gnu::always_inline]] inline int16_t Dither(mad_fixed_t sample, ChannelRegisters& c, DitherState& stats) {
  // Noise shaping by the last three errors. 64-bit, so no sum can overflow.
  int64_t x = int64_t{sample} + c.error0 - c.error1 + c.error2;
  c.error2 = c.error1;
  c.error1 = c.error0 / 2;

  // Rounding bias and a triangular dither of one output step.
  const uint32_t next = 1664525u * c.random + 1013904223u;
  int64_t out = x + (int64_t{1} << (kScaleBits - 1)) + static_cast<int64_t>(next & kMask) -
                static_cast<int64_t>(c.random & kMask);
  c.random = next;

  // Far enough inside full scale, neither the sample nor the dithered value
  // can clip (the bias and dither move it by −8,191 … +12,287): one test
  // covers the common case.
  constexpr int64_t kSafeLow = kMin + kMask;
  constexpr int64_t kSafeHigh = kMax - (int64_t{1} << (kScaleBits - 1)) - kMask;
  if (static_cast<uint64_t>(x - kSafeLow) > static_cast<uint64_t>(kSafeHigh - kSafeLow)) [[unlikely]] {
    if (out > kMax || out < kMin) {
      const int64_t over = out > kMax ? out - kMax : kMin - out;
      ++stats.clippedSamples;
      if (over > stats.clipPeak) stats.clipPeak = over;
      out = out > kMax ? kMax : kMin;
    }
    x = x > kMax ? kMax : (x < kMin ? kMin : x);
  }

  const int64_t quantised = out & ~kMask;
  c.error0 = x - quantised;
  return static_cast<int16_t>(quantised >> kScaleBits);
}

void Put(uint8_t*& at, int16_t value) {
  std::memcpy(at, &value, 2);
  at += 2;
}

}  // namespace

int16_t DitherSample(mad_fixed_t sample, DitherChannel& channel, DitherState& stats) {
  ChannelRegisters c(channel);
  const int16_t value = Dither(sample, c, stats);
  c.StoreTo(channel);
  return value;
}

size_t ConvertMadPcm(const mad_pcm& pcm, int outChannels, DitherState& state, uint8_t* out) {
  const int inChannels = pcm.channels >= 2 ? 2 : 1;
  const mad_fixed_t* leftIn = pcm.samples[0];
  const mad_fixed_t* rightIn = pcm.samples[inChannels - 1];
  ChannelRegisters left(state.channel[0]), right(state.channel[1]);
  uint8_t* at = out;
  unsigned i = 0;
  // The fade-in's frames, then the plain run.
  for (; i < pcm.length && state.fadeInFramesLeft > 0; ++i, --state.fadeInFramesLeft) {
    Put(at, Dither(Ramp(leftIn[i], state.fadeInFramesLeft), left, state));
    if (outChannels == 2) Put(at, Dither(Ramp(rightIn[i], state.fadeInFramesLeft), right, state));
  }
  if (outChannels == 2) {
    for (; i < pcm.length; ++i) {
      Put(at, Dither(leftIn[i], left, state));
      Put(at, Dither(rightIn[i], right, state));
    }
  } else {
    for (; i < pcm.length; ++i) Put(at, Dither(leftIn[i], left, state));
  }
  left.StoreTo(state.channel[0]);
  right.StoreTo(state.channel[1]);
  return static_cast<size_t>(at - out);
}

}  // namespace miravo::engine
