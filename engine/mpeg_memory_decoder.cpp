/*
 * Fills a track's buffer with stereo PCM from an open decoder, one frame at a time: frames before
 * skipBytes are only counted by estimate, later ones are decoded, copied and published. The
 * decoder is closed and readiness raised however the loop ends.
 */
#include "engine/mpeg_memory_decoder.h"

#include <algorithm>
#include <cstring>

namespace miravo::engine {

int DecodeMpegToMemory(MpegDecoder& decoder, int64_t skipBytes, int64_t frameLimit, MemoryTrack& track,
                       const DecodeProgress& progress) {
  int aborted = 0;
  if (decoder.IsOpen()) {
    decoder.SelectPath(MpegReadPath::kFrameByFrame);
    decoder.SetOutputChannels(2);
    decoder.Seek(0, 2);  // libmad reset, the file at the first frame
    decoder.RestartFadeIn();
    uint8_t pcm[MpegDecoder::kMaxFramePcmBytes];
    const auto capacity = static_cast<int64_t>(track.capacity());
    int64_t sum = 0;
    for (;;) {
      if (sum < skipBytes) {
        int64_t estimate = 0;
        if (!decoder.NextWholeFrame(nullptr, nullptr, &estimate)) break;
        sum += estimate;
      } else {
        size_t bytes = 0;
        if (!decoder.NextWholeFrame(pcm, &bytes, nullptr)) break;
        // The skip ends on a frame boundary: if the estimates reach 12,000 for a skipBytes of
        // 10,000, the first PCM lands at 2,000.
        const int64_t at = sum - skipBytes;
        if (at < capacity && track.data()) {
          std::memcpy(track.data() + at, pcm,
                      static_cast<size_t>(std::min(static_cast<int64_t>(bytes), capacity - at)));
        }
        sum += static_cast<int64_t>(bytes);
        progress.Publish(std::min(sum - skipBytes, capacity));
        // The limit is in frames of 4 bytes: 1,000 stops once more than 4,000 bytes are decoded, 0
        // sets no limit.
        if (frameLimit != 0 && sum - skipBytes > 4 * frameLimit) break;
      }
      if (sum > skipBytes + kLoaderReadyBytes) progress.SetReady();
      if (progress.AbortRequested()) {
        aborted = 1;
        break;
      }
    }
  }
  decoder.Close();
  // Covers a track too short to pass kLoaderReadyBytes and a decoder that was not open.
  progress.SetReady();
  return aborted;
}

}  // namespace miravo::engine
