// The common rhythm of every game-track load, so that playback can start
// early: describe the track and allocate its buffer, bring in the first
// 131,072 bytes of PCM and raise loaderReady, then the rest in pieces of
// 65,536 bytes, ending at once when a stop asks (loaderAbort) after a piece.
// Coded data goes to its decoder, which raises loaderReady and checks
// loaderAbort itself as it produces PCM.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/decode_progress.h"
#include "engine/memory_track.h"
#include "games/game_file.h"
#include "games/track_layout.h"

namespace miravo::games {

// The first part, after which playback may start, and the pieces after it:
// one tenth of the sound ring (163,840 bytes) times 8 and times 4.
inline constexpr size_t kFirstReadBytes = static_cast<size_t>(engine::kLoaderReadyBytes);
inline constexpr size_t kPieceBytes = kFirstReadBytes / 2;

// Coded input is read into memory in pieces of this size before it is
// decoded, with a loaderAbort check after each.
inline constexpr size_t kCodedReadPieceBytes = 1 << 20;

// Loads `layout` from `file` into `track`: sets totalBytes, the rate
// (`layout.rate`, else `defaultRate`) and the loop (when the layout has one)
// before anything is published; allocates layout.bufferBytes zero-filled.
// MS-ADPCM decoded whole sets totalBytes again, to the bytes it decoded.
// Memory that cannot be had (the buffer, the coded input) leaves the track
// without PCM, totalBytes 0 and allocationFailed().
// PCM is copied as the rhythm above says; a read that comes back short (the
// file shrank) ends the load with the rest of the buffer silent. Returns
// false when the load ended because of loaderAbort.
bool LoadTrackLayout(const GameFile& file, const TrackLayout& layout, int32_t defaultRate,
                     engine::MemoryTrack& track, const engine::DecodeProgress& progress);

}  // namespace miravo::games
