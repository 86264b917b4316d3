// The chunked stereo MS ADPCM streams of the games' ".dec" and ".de2" files
// and archive entries, decoded to 16-bit stereo PCM.
//
// A stream is a run of chunks: an 8-byte chunk header (skipped) followed by
// up to ten blocks of 2,048 bytes. A block is a 14-byte header (predictor
// index, delta, sample1, sample2 per channel) and one byte per frame, high
// nibble left, low nibble right. The coefficients and the adaptation table are
// those of Microsoft ADPCM (WAVE format tag 2).
//
// Pure function of the bytes given: it reads nothing outside `input` and
// writes nothing outside `output`. Runs on the loader thread or in a test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/decode_progress.h"

namespace miravo::engine {

inline constexpr size_t kMsAdpcmBlockBytes = 2048;
inline constexpr size_t kMsAdpcmBlockHeaderBytes = 14;
inline constexpr size_t kMsAdpcmChunkHeaderBytes = 8;
inline constexpr size_t kMsAdpcmChunkBlockBytes = 10 * kMsAdpcmBlockBytes;  // 20,480
inline constexpr size_t kMsAdpcmWaveHeaderBytes = 44;

// Where the data comes from decides how the stream starts and ends:
//   kA  ".dec" files: the input is the whole file; a 44-byte header is
//       skipped; no budget, the stream runs to the end of the input; ready is
//       raised when it ends.
//   kB  archive entries: a 44-byte header at the start of the input is
//       skipped; the budget is the entry size; the nibble frames of the first
//       block come out as silence (the decoder state still advances).
//   kC  ".de2" data: nothing skipped; the budget is the coded size.
// The budget is charged 14 per block header and 1 per data byte; decoding
// stops after the frame that leaves less than 2.
enum class MsAdpcmForm { kA, kB, kC };

// The published predictor coefficients and delta adaptation of the format
// (WAVE format tag 2).
inline constexpr int kMsAdpcmCoefficients[7][2] = {{256, 0}, {512, -256}, {0, 0},     {192, 64},
                                                   {240, 0}, {460, -208}, {392, -232}};
inline constexpr int kMsAdpcmAdaptation[16] = {230, 230, 230, 230, 307, 409, 512, 614,
                                               768, 614, 512, 409, 307, 230, 230, 230};

// Where a decode stands, so that one stopped by loaderAbort can be started
// again and continue exactly as if it had never stopped. A fresh cursor starts
// a stream; after an abort the cursor is left at the start of the block that
// was being decoded (that block is decoded again in full).
struct MsAdpcmCursor {
  size_t input = 0;                            // next input byte
  size_t output = 0;                           // next output byte
  size_t chunkUsed = kMsAdpcmChunkBlockBytes;  // block bytes read in this chunk; full: a header is due
  int64_t budget = 0;                          // forms B and C: what is left of the budget
  int64_t nibbleBytes = 0;                     // output of nibble frames (4 bytes each), header frames not counted
  uint32_t blocks = 0;                         // blocks begun and finished
  bool started = false;                        // the start of the form has been done
  bool finished = false;                       // the stream has ended; further calls do nothing
};

// Decodes `input` into `output`. `budget` is used by forms B and C only and
// only when the cursor is fresh. Returns 1 when it stopped because loaderAbort
// was set, else 0 (end of input, budget, an undecodable block, or output full:
// output that would not fit is dropped and decoding ends there). loaderReady is
// raised once the nibble frames reach kLoaderReadyBytes, and by form A at the
// end. `cursor` (optional) carries the position in and out.
//
// With `inputComplete` false, `input` is only the part of the stream read so
// far: decoding stops before a block (or chunk header) that is not wholly
// there, leaving the cursor at its start, so that a later call with more
// input continues exactly; nothing is taken as the end of the stream then.
int DecodeMsAdpcmStream(std::span<const uint8_t> input, std::span<uint8_t> output, MsAdpcmForm form,
                        int64_t budget, const DecodeProgress& progress, MsAdpcmCursor* cursor = nullptr,
                        bool inputComplete = true);

}  // namespace miravo::engine
