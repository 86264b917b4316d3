/*
 * Turns the sizes and headers of loose MS-ADPCM files into a TrackLayout without opening a file
 * itself. A ".dec" needs its size alone. A ".de2" takes two steps: ReadDe2HeaderOffset gives the
 * offset from which the caller supplies the embedded bytes, and De2FileLayout then works from that
 * same offset.
 */
#include "games/adpcm_files.h"

#include <algorithm>

#include "games/le_bytes.h"
#include "games/wav_image.h"

namespace miravo::games {

TrackLayout DecFileLayout(uint64_t fileBytes) {
  TrackLayout layout;
  layout.coding = TrackCoding::kMsAdpcmA;
  layout.dataOffset = 0;
  layout.bufferBytes = CappedBufferBytes(4 * fileBytes);
  layout.dataBytes = CodedBytesFor(fileBytes, layout.bufferBytes);
  layout.totalBytes = EstimateMsAdpcmTotalBytes(fileBytes);
  return layout;
}

std::optional<uint32_t> ReadDe2HeaderOffset(std::span<const uint8_t> fileHead) {
  if (fileHead.size() < kDe2FileHeaderBytes) return std::nullopt;
  return ReadLe32(fileHead, 12);
}

std::optional<TrackLayout> De2FileLayout(uint32_t headerOffset, std::span<const uint8_t> embedded,
                                         uint64_t fileBytes) {
  // Both values are unsigned, so without this check the subtraction below could wrap.
  if (headerOffset >= fileBytes) return std::nullopt;
  const uint64_t embeddedBytes = fileBytes - headerOffset;
  if (embedded.size() > embeddedBytes) embedded = embedded.first(static_cast<size_t>(embeddedBytes));
  const auto data = FindWavData(embedded, kDe2WindowBytes);
  if (!data) return std::nullopt;
  const uint64_t streamStart = headerOffset + data->offset;
  const uint64_t present = fileBytes - streamStart;  // the window lies inside the file
  // The embedded header states the decoded length. No chunked stream decodes
  // to more than 4 bytes per coded byte, so a larger claim is cut to that.
  const uint64_t dataBytes = std::min<uint64_t>(data->declaredBytes, 4 * present);
  // Each division rounds down on its own. With 1000 coded bytes present, a declared length of 5000
  // is cut to 4000, so a header offset of 16 gives 1000 + 4 = 1004 and a buffer of 6024 before the
  // cap.
  const uint64_t c = dataBytes / 4 + headerOffset / 4;

  TrackLayout layout;
  layout.coding = TrackCoding::kMsAdpcmC;
  layout.dataOffset = streamStart;
  layout.bufferBytes = CappedBufferBytes(6 * c);
  layout.dataBytes = CodedBytesFor(present, layout.bufferBytes);
  layout.budget = static_cast<int64_t>(embeddedBytes);
  layout.totalBytes = EstimateDe2TotalBytes(dataBytes, headerOffset);
  return layout;
}

}  // namespace miravo::games
