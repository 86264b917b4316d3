/*
 * Gathers tag texts, playing time and a picture hint from one excerpt of a file, and converts a
 * playing time into the engine's length units.
 */
#include "engine/mpeg_file_details.h"

#include <algorithm>
#include <cstring>

#include "tags/file_excerpt.h"
#include "tags/mp3_info.h"
#include "tags/mpeg_file_tags.h"

namespace miravo::engine {

bool HasPictureNearStart(std::span<const uint8_t> head) {
  static constexpr uint8_t kId[4] = {'A', 'P', 'I', 'C'};
  // Four bytes give one start position and fewer give none, so the subtraction cannot wrap and
  // each comparison stays inside `head`.
  const size_t starts = std::min(kPictureSearchBytes, head.size() >= 4 ? head.size() - 3 : 0);
  for (size_t i = 0; i < starts; ++i) {
    if (std::memcmp(head.data() + i, kId, 4) == 0) return true;
  }
  return false;
}

int64_t MpegLengthUnits(int64_t durationMs, int32_t rate, int32_t channels) {
  if (durationMs <= 0 || rate <= 0) return 0;
  const int64_t frames = durationMs * rate / 1000;
  // 1,000 ms at 44,100 Hz give 44,100 units in stereo and 22,050 in mono.
  return channels == 1 ? frames / 2 : frames;
}

MpegFileDetails ReadMpegFileDetails(const std::string& path) {
  MpegFileDetails details;
  tags::FileExcerpt file(path);
  if (file.error() != 0) return details;
  const std::span<const uint8_t> bytes = file.bytes();
  const tags::MpegFileTags fileTags = tags::ParseMpegFileTags(bytes);
  details.title = fileTags.title;
  details.artist = fileTags.artist;
  details.album = fileTags.album;
  tags::CMp3Info info;
  if (info.Parse(bytes) == 1) details.durationMs = info.durationMs;
  // The 3 extra bytes let an identifier starting at position 1,999 be compared whole.
  details.hasPicture = HasPictureNearStart(bytes.first(std::min<size_t>(bytes.size(), kPictureSearchBytes + 3)));
  return details;
}

}  // namespace miravo::engine
