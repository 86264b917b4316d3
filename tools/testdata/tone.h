// Synthetic test and demo audio: tones and short melodies, 16-bit interleaved.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace miravo::testdata {

// A sine of `hz` on every channel (the right channel a fifth higher, so the
// two can be told apart), with 5 ms ramps at both ends.
std::vector<int16_t> Tone(double hz, size_t frames, int channels, int rate, double amplitude = 0.4);

// A melody of `notes` (MIDI note numbers) of `noteFrames` each, soft bell-like
// tones; `seed` picks an arpeggio so every track sounds different.
std::vector<int16_t> Melody(unsigned seed, size_t frames, int channels, int rate, size_t noteFrames);

}  // namespace miravo::testdata
