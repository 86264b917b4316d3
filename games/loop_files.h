// The side files and trailers that carry the loops of loose WAV tracks:
// ".pos" files, the loop lists "WAVE_DVD.DAT" / "WAVE_CD.DAT", and the loop
// trailer at the end of a WAV file. Each reader is a function of the file's
// bytes; a missing file is the caller's "no loop". Frames are 4 bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "games/track_layout.h"

namespace miravo::games {

// Start and end as a file states them, as a loop: length = end − start. A
// start or length below 0 (or beyond 32 bits) is no loop.
LoopPoints LoopFromStartEnd(int64_t start, int64_t end);

// How a ".pos" file is read.
enum class PosRule {
  kStartEnd,            // beside the WAV files of game 19: start and end as they are
  kZeroStartMeansNone,  // games 11 and 12: a start of 0 is no loop
};

// A ".pos" file: loop start, then loop end, 32-bit frames. A file shorter
// than 8 bytes has no loop.
LoopPoints ReadPosFile(std::span<const uint8_t> bytes, PosRule rule);

// A loop list in code page 932, one track per line. The first line whose
// first 6 characters equal `key` gives the loop: characters 8 … 17 the start
// and 18 … 27 the end (counted from 0), decimal milliseconds read as leading
// numbers; a line whose last character is "N" has no loop. Start =
// ⌊start × rateFactor⌋ and length = ⌊end × rateFactor⌋ − ⌊start × rateFactor⌋,
// each product in single precision. No matching line: no loop.
LoopPoints ReadLoopList(std::span<const uint8_t> listBytes, std::u16string_view key, float rateFactor);

// The rate factors of the two lists: "WAVE_CD.DAT" (22 kHz folder) and
// "WAVE_DVD.DAT" (44 kHz folder).
inline constexpr float kLoopListFactor22 = 22.05f;
inline constexpr float kLoopListFactor44 = 44.1f;

// The loop trailer in the last 68 bytes of a WAV file (`tail` is the end of
// the file: its last 68 bytes, or all of a shorter file): the marker 0x93,
// 0x58 at −68, a signed 32-bit loop start at −32 and loop end at −28, in
// frames. Without the marker (or with a tail shorter than 68) no loop; a
// length of 0 makes the start 0 too. The values may still be negative: see
// SettleTrailerLoop.
inline constexpr size_t kWavTrailerBytes = 68;
LoopPoints ReadWavTrailer(std::span<const uint8_t> tail);

// A trailer loop once the track's length is known: a negative start or
// length loops the whole track (`frames`) from 0.
LoopPoints SettleTrailerLoop(LoopPoints loop, int32_t frames);

}  // namespace miravo::games
