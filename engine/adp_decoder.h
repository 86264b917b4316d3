// The ADP entries of "music.pak": an LZ-compressed byte stream whose
// decompressed form is a 16-byte header (ignored) and one byte per stereo
// frame, high nibble left, low nibble right, coded like IMA ADPCM but without
// the step/8 term. The last 44,100 frames are faded out linearly.
//
// Pure function of the bytes given: it reads nothing outside `entry` and
// writes nothing outside `output` (output that would not fit is dropped and
// decoding ends there). Runs on the loader thread or in a test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/decode_progress.h"

namespace miravo::engine {

inline constexpr size_t kAdpHeaderBytes = 16;
inline constexpr int64_t kAdpFadeFrames = 44100;

struct AdpResult {
  bool aborted = false;    // stopped because loaderAbort was set (no fade applied)
  size_t outputBytes = 0;  // 16-bit stereo PCM written
};

// Decodes one entry (its compressed bytes, exactly the entry's size) into
// `output`. The frames still subject to the fade are published only once the
// fade is done, so loaderReady comes once kLoaderReadyBytes are published (or
// at the end).
AdpResult DecodeAdp(std::span<const uint8_t> entry, std::span<uint8_t> output, const DecodeProgress& progress);

}  // namespace miravo::engine
