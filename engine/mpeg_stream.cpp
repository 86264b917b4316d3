/*
 * Locates the first MPEG frame in a file held in memory and derives the stream's format, data size
 * and duration from it. FindMpegStream moves one offset past ZIP headers, ID3v2 tags and a RIFF
 * wrapper, in that order, then scans byte by byte for a header with a usable rate.
 * ShapeOfMpegHeader decodes each candidate; ReadXingHeader adds to the accepted one and needs its
 * channels and lsf set first. Lengths stored in the file may point past its end, so offsets are
 * compared with the size before bytes are read.
 */
#include "engine/mpeg_stream.h"

#include <algorithm>
#include <cstring>

#include "platform/byte_order.h"
#include "tags/mpeg_header.h"

namespace miravo::engine {

namespace {

constexpr uint32_t kZipLocalHeader = 0x04034B50;
constexpr size_t kZipLocalHeaderBytes = 30;
constexpr size_t kId3v2HeaderBytes = 10;
constexpr size_t kRiffFirstChunk = 12;
// The longest layout, MPEG-1 stereo with all four optional fields, ends at 36 + 8 + 4 + 4 + 100 +
// 4 + 21 + 3 = 180 and so fits.
constexpr size_t kXingWindowBytes = 194;
constexpr size_t kLameDelayAfterXingFields = 21;
constexpr int kMaxEncoderDelay = 3000;
constexpr size_t kId3v1Bytes = 128;

using platform::BigEndian32;
using platform::LittleEndian16;
using platform::LittleEndian32;
using platform::Syncsafe32;

bool HasAt(std::span<const uint8_t> file, uint64_t at, const char* text) {
  const size_t n = std::strlen(text);
  return at <= file.size() && file.size() - at >= n && std::memcmp(file.data() + at, text, n) == 0;
}

// Offset of the "Xing" header from the frame start: behind the side information.
size_t XingOffset(const MpegStreamInfo& s) {
  // The 4-byte frame header plus the Layer III side information: 17 or 32 bytes for MPEG-1 mono or
  // stereo, 9 or 17 for the lower rates.
  if (s.lsf == 0) return s.channels == 1 ? 21 : 36;
  return s.channels == 1 ? 13 : 21;
}

// The optional fields follow each other in flag order without gaps, so an absent one shifts the
// rest. When the window ends early, the fields read so far stay and the others keep their
// defaults.
void ReadXingHeader(std::span<const uint8_t> file, MpegStreamInfo& s) {
  const size_t available = std::min<uint64_t>(kXingWindowBytes, file.size() - s.dataStart);
  const std::span<const uint8_t> window = file.subspan(static_cast<size_t>(s.dataStart), available);
  size_t at = XingOffset(s);
  if (at + 8 > window.size() || std::memcmp(window.data() + at, "Xing", 4) != 0) return;
  s.isVbr = 1;
  s.xingFlags = BigEndian32(window.data() + at + 4);
  at += 8;
  auto take32 = [&](int64_t& field) {
    if (at + 4 > window.size()) return false;
    field = BigEndian32(window.data() + at);
    at += 4;
    return true;
  };
  if ((s.xingFlags & 1) && !take32(s.frames)) return;
  if ((s.xingFlags & 2) && !take32(s.bytesInStream)) return;
  if (s.xingFlags & 4) {
    if (at + s.toc.size() > window.size()) return;
    std::memcpy(s.toc.data(), window.data() + at, s.toc.size());
    s.hasToc = true;
    at += s.toc.size();
  }
  if (s.xingFlags & 8) {
    int64_t quality = 0;
    if (!take32(quality)) return;
    s.quality = static_cast<int>(quality);
  }
  at += kLameDelayAfterXingFields;
  if (at + 3 > window.size()) return;
  const uint8_t* p = window.data() + at;
  // Two 12-bit numbers share three bytes: hex 24 04 80 gives a delay of 0x240 = 576 and a padding
  // of 0x480 = 1,152.
  const int delay = p[0] << 4 | p[1] >> 4;
  const int padding = (p[1] & 15) << 8 | p[2];
  s.encoderDelay = delay > kMaxEncoderDelay ? -1 : delay;
  s.encoderPadding = padding > kMaxEncoderDelay ? -1 : padding;
}

}  // namespace

bool LooksLikeMpegHeader(uint32_t header) { return tags::IsMpegFrameHeader(header); }

MpegFrameShape ShapeOfMpegHeader(uint32_t header) {
  MpegFrameShape shape;
  if (!LooksLikeMpegHeader(header)) return shape;
  const tags::MpegFrameHeader h = tags::DecodeMpegFrameHeader(header);
  // Version bits 01 are reserved; the rate of 0 makes the search pass over such a header.
  const bool reservedVersion = ((header >> 19) & 3) == 1;
  shape.rate = reservedVersion ? 0 : h.sampleRate;
  shape.channels = h.channels;
  shape.lsf = h.lsf;
  shape.layer = h.layer;
  shape.bitrateKbps = h.bitrate;
  shape.samplesPerFrame = h.layer == 1 ? 384 : (h.layer == 3 && h.lsf ? 576 : 1152);
  if (shape.rate > 0 && h.bitrate > 0) shape.frameBytes = tags::MpegFrameBytes(h) + 4;
  return shape;
}

// Multiplying before dividing keeps the fraction of 176.4: 26 ms give 45,864 / 10 = 4,586, and 22
// more make 4,608.
int64_t MpegSeekEstimateBytes(int64_t frameMilliseconds) {
  return frameMilliseconds * 1764 / 10 + 22;  // 44.1 × 4 in integers
}

std::optional<MpegStreamInfo> FindMpegStream(std::span<const uint8_t> file, const MpegSearchRules& rules) {
  const uint64_t size = file.size();
  MpegStreamInfo s;
  s.dataSize = static_cast<int64_t>(size);
  uint64_t pos = 0;
  int64_t zipMemberBytes = 0;

  // 1. ZIP local file headers: the member's data follows name and extra field.
  if (rules.skipZipHeaders) {
    while (pos + kZipLocalHeaderBytes <= size && LittleEndian32(file.data() + pos) == kZipLocalHeader) {
      const uint8_t* h = file.data() + pos;
      zipMemberBytes = LittleEndian32(h + 18);
      pos += kZipLocalHeaderBytes + LittleEndian16(h + 26) + LittleEndian16(h + 28);
      s.zipMember = true;
    }
  }

  // 2. ID3v2 tags, then a RIFF wrapper.
  for (int tag = 0; tag < rules.maxId3v2Tags; ++tag) {
    if (!HasAt(file, pos, "ID3") || size - pos < kId3v2HeaderBytes) break;
    const uint8_t* h = file.data() + pos;
    // Syncsafe bytes carry 7 bits each: 00 00 02 01 is 257, so the search moves on by 267.
    pos += kId3v2HeaderBytes + Syncsafe32(h + 6);
  }
  if (HasAt(file, pos, "RIFF")) {
    for (uint64_t chunk = pos + kRiffFirstChunk; chunk <= size && size - chunk >= 8;) {
      const uint32_t chunkBytes = LittleEndian32(file.data() + chunk + 4);
      if (std::memcmp(file.data() + chunk, "data", 4) == 0) {
        pos = chunk + 8;
        s.riffWrapped = true;
        s.dataSize = std::min<int64_t>(chunkBytes, static_cast<int64_t>(size - pos));
        break;
      }
      // Chunks are padded to an even length: one with 5 data bytes moves the offset by 8 + 5 + 1 =
      // 14.
      chunk += 8 + uint64_t{chunkBytes} + (chunkBytes & 1);
    }
  }

  // 3-5. The first header with a valid rate within the search window.
  const uint64_t searchEnd = pos + kMpegSyncSearchBytes;
  for (uint64_t at = pos; at < searchEnd && at + 4 <= size; ++at) {
    const uint32_t header = BigEndian32(file.data() + at);
    if (!LooksLikeMpegHeader(header)) continue;
    const MpegFrameShape shape = ShapeOfMpegHeader(header);
    if (shape.rate == 0) continue;
    s.dataStart = static_cast<int64_t>(at);
    // Without a wrapper dataSize still holds the file size: 1,000,000 bytes with the frame at
    // 2,048 and an ID3v1 tag at the end leave 997,824.
    if (!s.riffWrapped) {
      s.dataSize -= s.dataStart;
      if (size >= kId3v1Bytes && HasAt(file, size - kId3v1Bytes, "TAG")) s.dataSize -= kId3v1Bytes;
    }
    // The ZIP scaling below divides by dataSize, so it must be positive from here on.
    if (s.dataSize <= 0) return std::nullopt;
    s.firstHeader = header;
    s.rate = shape.rate;
    s.channels = shape.channels;
    s.lsf = shape.lsf;
    s.layer = shape.layer;
    s.bitrateKbps = shape.bitrateKbps;

    // 6. The VBR header and the duration.
    ReadXingHeader(file, s);
    if (s.isVbr && (s.xingFlags & 1)) {
      s.durationSeconds = static_cast<double>(s.frames) * (s.lsf ? 576 : 1152) / s.rate;
    } else if (s.bitrateKbps > 0) {
      s.durationSeconds = static_cast<double>(s.dataSize) * 8 / (s.bitrateKbps * 1000.0);
    }
    if (s.zipMember) {
      // The data size of a ZIP member runs on to the end of the archive, so a duration based on
      // the bit rate is cut to the member's share: 250 s over 4,000,000 bytes become 187.5 s for a
      // member of 3,000,000.
      s.durationSeconds *= static_cast<double>(zipMemberBytes) / static_cast<double>(s.dataSize);
    }
    return s;
  }
  return std::nullopt;
}

}  // namespace miravo::engine
