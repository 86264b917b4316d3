/*
 * Locates the PCM data in the first bytes of a WAV image and turns it into a TrackLayout.
 * WavPcmLayout takes the chunk from FindWavData and, on request, the rate from ReadWavRate. The
 * two length estimates stand apart from that path, work on sizes alone and share ClampTotal.
 */
#include "games/wav_image.h"

#include <algorithm>

#include "games/le_bytes.h"

namespace miravo::games {
namespace {

int32_t ClampTotal(int64_t total) {
  if (total <= 0) return 0;
  return static_cast<int32_t>(std::min<uint64_t>(static_cast<uint64_t>(total), kMaxTrackBytes));
}

}  // namespace

std::optional<WavData> FindWavData(std::span<const uint8_t> image, size_t window) {
  const size_t searched = std::min(window, image.size());
  for (size_t at = 0; at + 4 <= searched; ++at) {
    if (image[at] == 'd' && image[at + 1] == 'a' && image[at + 2] == 't' && image[at + 3] == 'a') {
      const auto size = ReadLe32(image, at + 4);
      // A tag whose size is cut off ends the search; later bytes are not tried.
      if (!size) return std::nullopt;
      return WavData{at + 8, *size};
    }
  }
  return std::nullopt;
}

std::optional<int32_t> ReadWavRate(std::span<const uint8_t> image) {
  const auto rate = ReadLe16(image, 24);
  if (!rate) return std::nullopt;
  return int32_t{*rate};
}

std::optional<TrackLayout> WavPcmLayout(std::span<const uint8_t> head, uint64_t imageOffset, uint64_t imageBytes,
                                        size_t window, bool readRate) {
  // An entry's head may run on into the bytes after it, and a tag found there must not count as
  // this image's.
  if (head.size() > imageBytes) head = head.first(static_cast<size_t>(imageBytes));
  const auto data = FindWavData(head, window);
  if (!data) return std::nullopt;
  const uint64_t present = data->offset <= imageBytes ? imageBytes - data->offset : 0;
  // With 1,000 image bytes, data at 44 and 2,000 declared, 956 remain.
  const uint64_t bytes = std::min({uint64_t{data->declaredBytes}, present, kMaxTrackBytes});

  TrackLayout layout;
  layout.coding = TrackCoding::kPcm;
  layout.dataOffset = imageOffset + data->offset;
  layout.dataBytes = bytes;
  layout.totalBytes = static_cast<int32_t>(bytes);
  layout.bufferBytes = bytes;
  if (readRate) layout.rate = ReadWavRate(head);
  return layout;
}

int32_t EstimateMsAdpcmTotalBytes(uint64_t codedBytes) {
  // The cap keeps 56 * l within 64 bits. For 20,480 the result is 81,920 − 560 − 32 − 44 = 81,284.
  const int64_t l = static_cast<int64_t>(std::min<uint64_t>(codedBytes, uint64_t{1} << 40));
  return ClampTotal(4 * l - 56 * l / 2048 - l / 640 - 44);
}

int32_t EstimateDe2TotalBytes(uint64_t dataBytes, uint64_t headerOffset) {
  const int64_t d = static_cast<int64_t>(std::min<uint64_t>(dataBytes, uint64_t{1} << 40));
  const int64_t h = static_cast<int64_t>(std::min<uint64_t>(headerOffset, uint64_t{1} << 40));
  // Each part truncates separately: 3 and 5 give 0 + 1, not 2.
  const int64_t c = d / 4 + h / 4;
  return ClampTotal(4 * c - 56 * c / 2048 - 32 * c / 20480 - h);
}

}  // namespace miravo::games
