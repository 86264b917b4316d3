// The loose MS-ADPCM files: ".dec" of game 10 (a 44-byte header, then
// chunks to the end of the file) and ".de2" of game 15 (a 16-byte file header
// pointing at an embedded WAV header, the chunks after its data size). Their
// loops come from the catalog, so the layouts leave the loop alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "games/track_layout.h"

namespace miravo::games {

// ".dec": form A over the whole file; totalBytes estimated from the file
// size L; buffer 4·L. Buffers here are capped by CappedBufferBytes and the
// coded input by CodedBytesFor.
TrackLayout DecFileLayout(uint64_t fileBytes);

// ".de2": the 32-bit value at offset 12 of the 16-byte file header is the
// offset H of the embedded WAV header. Nullopt for a file shorter than 16.
inline constexpr size_t kDe2FileHeaderBytes = 16;
std::optional<uint32_t> ReadDe2HeaderOffset(std::span<const uint8_t> fileHead);

// ".de2" once the embedded header is read: `embedded` is the file from H on
// (at least WindowReadBytes(kDe2WindowBytes) bytes unless the file is
// shorter). The 124-byte window is scanned for "data"; the chunks start after
// its size value and run to the end of the file, budget file size − H; with D
// the data size (the decoded length; cut to 4 × the coded bytes, more than any
// stream decodes to) totalBytes is the ".de2" estimate and the buffer
// 6·(D/4 + H/4). Nullopt without "data".
std::optional<TrackLayout> De2FileLayout(uint32_t headerOffset, std::span<const uint8_t> embedded,
                                         uint64_t fileBytes);

}  // namespace miravo::games
