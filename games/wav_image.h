// The few things the loader takes from a WAV image (a loose ".wav" file, a
// WAV entry of an archive, the header embedded in a ".de2" file): where its
// data chunk is and, where a format asks for it, the rate. Nothing else of
// the RIFF structure is looked at. Also the length estimates of decoded
// MS-ADPCM data, which the files do not store.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "games/track_layout.h"

namespace miravo::games {

// How many bytes from the start of an image are searched for "data".
inline constexpr size_t kDe2WindowBytes = 124;       // the header embedded in a ".de2" file
inline constexpr size_t kBgmArcWindowBytes = 127;    // WAV entries of "bgm.arc"
inline constexpr size_t kLooseWavWindowBytes = 128;  // loose ".wav" files
inline constexpr size_t kWavDatWindowBytes = 129;    // WAV entries of "wav.dat"

// What the bytes to read of an image must cover for a window: the window and
// the size value that may follow a "data" at its very end.
constexpr size_t WindowReadBytes(size_t window) { return window + 4; }

// A data chunk: its first byte and its size as the header states it, both in
// bytes from the start of the image.
struct WavData {
  uint64_t offset = 0;
  uint32_t declaredBytes = 0;
};

// The first "data" that lies wholly inside the first `window` bytes of
// `image` (fewer when the image is shorter), followed by its 32-bit size;
// nullopt when there is none or the size is cut off.
std::optional<WavData> FindWavData(std::span<const uint8_t> image, size_t window);

// The 16-bit value at offset 24 (the low half of a canonical header's rate);
// nullopt when the image is shorter.
std::optional<int32_t> ReadWavRate(std::span<const uint8_t> image);

// A PCM layout for the data chunk of the image that starts at `imageOffset` in
// its file and holds `imageBytes` bytes: the declared size, cut to what the
// image really holds and to kMaxTrackBytes. `head` is the image's first bytes
// (at least WindowReadBytes(window) unless the image is shorter). With
// `readRate` the rate comes from offset 24. Nullopt without a "data" tag.
std::optional<TrackLayout> WavPcmLayout(std::span<const uint8_t> head, uint64_t imageOffset, uint64_t imageBytes,
                                        size_t window, bool readRate);

// The decoded length in bytes of chunked MS-ADPCM data of `codedBytes` bytes:
// 4·L − 56·L/2048 − L/640 − 44, each division truncating; 0 when that is not
// positive, kMaxTrackBytes at most.
int32_t EstimateMsAdpcmTotalBytes(uint64_t codedBytes);

// The ".de2" estimate with its data size D and embedded-header offset H:
// C = D/4 + H/4, then 4·C − 56·C/2048 − 32·C/20480 − H; 0 when not positive,
// kMaxTrackBytes at most.
int32_t EstimateDe2TotalBytes(uint64_t dataBytes, uint64_t headerOffset);

}  // namespace miravo::games
