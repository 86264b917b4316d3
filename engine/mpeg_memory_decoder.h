// The whole-track decoder of the games' MP3 music: decodes an open MPEG file
// frame by frame into a MemoryTrack while the track already plays.
//
// Runs on the loader thread with a decoder instance of its own (opened with
// kGameTrackSearch); the track's buffer is allocated by the caller.
#pragma once

#include <cstdint>

#include "engine/decode_progress.h"
#include "engine/memory_track.h"
#include "engine/mpeg_decoder.h"

namespace miravo::engine {

// Decodes from the first frame of `decoder`'s file into `track` as 16-bit
// stereo (a mono file is doubled). The first `skipBytes` of output are passed
// over by reading frame headers only, each counted as MpegSeekEstimateBytes;
// the decoded frames land at (bytes counted so far − skipBytes). Decoding ends
// at the end of the data, when more than 4 × `frameLimit` bytes have been
// written (`frameLimit` 0: no limit), or at loaderAbort. The first 100 frames
// written fade in. Bytes beyond the track's capacity are dropped. Publishes
// what is written, raises loaderReady once kLoaderReadyBytes lie beyond the
// skip and again at the end, and closes the decoder. Returns 1 when it
// stopped for loaderAbort, else 0.
int DecodeMpegToMemory(MpegDecoder& decoder, int64_t skipBytes, int64_t frameLimit, MemoryTrack& track,
                       const DecodeProgress& progress);

}  // namespace miravo::engine
