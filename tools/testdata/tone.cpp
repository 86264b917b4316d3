/*
 * Computes 16-bit interleaved test audio from sines, one frame at a time. Tone and Melody both
 * finish in ToSample, which limits and rounds; nothing but the arguments goes in, so equal calls
 * give equal samples.
 */
#include "tools/testdata/tone.h"

#include <algorithm>
#include <cmath>

namespace miravo::testdata {

namespace {
constexpr double kPi = 3.14159265358979323846;

int16_t ToSample(double v) { return static_cast<int16_t>(std::lrint(std::clamp(v, -1.0, 1.0) * 32767.0)); }
}  // namespace

std::vector<int16_t> Tone(double hz, size_t frames, int channels, int rate, double amplitude) {
  std::vector<int16_t> pcm(frames * channels);
  const double ramp = rate * 0.005;
  for (size_t f = 0; f < frames; ++f) {
    // At 44100 Hz the ramp is 220.5 frames; a tone shorter than two ramps stays below full level,
    // 200 frames peaking at 100 / 220.5 = 0.45.
    const double edge = std::min({1.0, f / ramp, (frames - f) / ramp});
    for (int c = 0; c < channels; ++c) {
      const double freq = c == 1 ? hz * 1.5 : hz;
      pcm[f * channels + c] = ToSample(amplitude * edge * std::sin(2 * kPi * freq * f / rate));
    }
  }
  return pcm;
}

std::vector<int16_t> Melody(unsigned seed, size_t frames, int channels, int rate, size_t noteFrames) {
  // Pentatonic steps over two octaves sound pleasant in any order.
  static const int kScale[] = {0, 2, 4, 7, 9, 12, 14, 16, 19, 21};
  std::vector<int16_t> pcm(frames * channels);
  const int root = 57 + static_cast<int>(seed % 7);  // around A3
  for (size_t f = 0; f < frames; ++f) {
    const size_t note = f / noteFrames;
    const size_t at = f % noteFrames;
    // The seed sets both start and stride: seed 1 picks entries 1, 4, 7, 0, which are steps 2, 9,
    // 16, 0.
    const int step = kScale[(note * (seed % 3 + 2) + seed) % 10];
    const double hz = 440.0 * std::pow(2.0, (root + step - 69) / 12.0);
    // Time restarts with each note, so every note begins at a zero of the sine.
    const double t = static_cast<double>(at) / rate;
    const double env = std::exp(-3.0 * t) * std::min(1.0, at / (rate * 0.004));
    const double v = 0.3 * env * (std::sin(2 * kPi * hz * t) + 0.3 * std::sin(4 * kPi * hz * t));
    for (int c = 0; c < channels; ++c) pcm[f * channels + c] = ToSample(c == 1 ? v * 0.8 : v);
  }
  return pcm;
}

}  // namespace miravo::testdata
