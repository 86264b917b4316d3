#include "tags/mp3_info.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>

#include "platform/byte_order.h"
#include "tags/file_excerpt.h"
#include "tags/mpeg_header.h"

namespace miravo::tags {

namespace {

constexpr size_t kRiffProbeBytes = 256;
constexpr size_t kId3v1Bytes = 128;
constexpr int kMaxStackedId3v2Tags = 6;
constexpr int64_t kFrameSearchBytes = 10240;

bool HasTagAt(std::span<const uint8_t> bytes, size_t pos, std::string_view tag) {
  return pos <= bytes.size() && bytes.size() - pos >= tag.size() &&
         std::memcmp(bytes.data() + pos, tag.data(), tag.size()) == 0;
}

using platform::BigEndian32;
using platform::Syncsafe32;

// The first of positions 0 … 249 of `probe` where `tag` starts.
std::optional<size_t> FindTag(std::span<const uint8_t> probe, std::string_view tag) {
  for (size_t pos = 0; pos < 250; ++pos) {
    if (HasTagAt(probe, pos, tag)) return pos;
  }
  return std::nullopt;
}

// A block of `size` bytes at `pos` that starts with `tag`, or an empty span
// when there is none (the file may also end inside the block).
std::span<const uint8_t> BlockAt(std::span<const uint8_t> bytes, size_t pos, size_t size, std::string_view tag) {
  if (pos > bytes.size() || bytes.size() - pos < size || !HasTagAt(bytes, pos, tag)) return {};
  return bytes.subspan(pos, size);
}

// The size of an ID3v2 tag with its 10-byte header when one starts at `pos`.
int64_t Id3v2TagBytesAt(std::span<const uint8_t> bytes, int64_t pos) {
  const size_t at = static_cast<size_t>(pos);
  if (pos < 0 || at > bytes.size() || bytes.size() - at < 10 || !HasTagAt(bytes, at, "ID3")) return 0;
  return int64_t{Syncsafe32(bytes.data() + at + 6)} + 10;
}

}  // namespace

int CMp3Info::Parse(std::span<const uint8_t> bytes) {
  *this = CMp3Info{};
  const int64_t fileSize = static_cast<int64_t>(bytes.size());

  // An MPEG stream wrapped in RIFF (RMP3): its data chunk bounds the audio.
  int64_t baseSize = 0;
  int64_t scanStart = 0;
  if (HasTagAt(bytes, 0, "RIFF")) {
    const auto probe = bytes.first(std::min(bytes.size(), kRiffProbeBytes));
    if (FindTag(probe, "RMP3")) {
      if (const auto data = FindTag(probe, "data"); data && probe.size() >= *data + 8) {
        const uint8_t* p = probe.data() + *data + 4;
        const int64_t chunkSize = int64_t{p[0]} | int64_t{p[1]} << 8 | int64_t{p[2]} << 16 | int64_t{p[3]} << 24;
        baseSize = std::min(chunkSize, fileSize);  // a chunk cannot hold more than the file
        scanStart = static_cast<int64_t>(*data) + 4;
      }
    }
  }
  if (baseSize == 0) {
    baseSize = fileSize;
    if (bytes.size() >= kId3v1Bytes && HasTagAt(bytes, bytes.size() - kId3v1Bytes, "TAG")) baseSize -= kId3v1Bytes;
  }

  // Up to six ID3v2 tags stacked at the start are skipped.
  if (const int64_t first = Id3v2TagBytesAt(bytes, 0)) scanStart = first;
  for (int i = 1; i < kMaxStackedId3v2Tags; ++i) scanStart += Id3v2TagBytesAt(bytes, scanStart);

  // The first frame header within 10,240 bytes of the scan start.
  std::optional<int64_t> frameAt;
  for (int64_t pos = scanStart; pos <= scanStart + kFrameSearchBytes && pos + 4 <= fileSize; ++pos) {
    if (IsMpegFrameHeader(BigEndian32(bytes.data() + pos))) {
      frameAt = pos;
      break;
    }
  }
  if (!frameAt) return 1;

  const uint32_t rawHeader = BigEndian32(bytes.data() + *frameAt);
  const MpegFrameHeader header = DecodeMpegFrameHeader(rawHeader);
  lsf = header.lsf;
  mpeg25 = header.mpeg25;
  layer = header.layer;
  sampleRate = header.sampleRate;
  padding = header.padding;
  channels = header.channels;
  bitrate = header.bitrate;
  audioBytes = std::max<int64_t>(baseSize - *frameAt, 0);
  if (bitrate == 0) return 0;  // free format: no length without decoding
  frameBytes = MpegFrameBytes(header);
  frameCount = audioBytes / (frameBytes + 4);
  durationMs = audioBytes * 8 / bitrate;

  const int64_t samplesFactor = lsf == 0 ? 2 : 1;  // 1152 or 576 samples a frame
  const auto durationOf = [&](int64_t frames) { return frames * samplesFactor * 576000 / sampleRate; };
  const auto averageBitrate = [&] {
    if (durationMs > 0) bitrate = audioBytes * 8 / durationMs;
    hasVbrHeader = true;
  };

  // Xing: after the header and the side information of the first frame.
  const size_t sideInfo = lsf == 0 ? (channels == 2 ? 32 : 17) : (channels == 2 ? 17 : 9);
  const size_t xingAt = static_cast<size_t>(*frameAt) + 4 + sideInfo;
  if (const auto xing = BlockAt(bytes, xingAt, 116, "Xing"); !xing.empty()) {
    const uint32_t flags = BigEndian32(&xing[4]);
    size_t field = 8;
    if (flags & 1) {
      frameCount = int64_t{BigEndian32(&xing[field])} + 1;
      durationMs = durationOf(frameCount);
      field += 4;
    }
    if (flags & 2) audioBytes = BigEndian32(&xing[field]);
    averageBitrate();
  }

  // VBRI: 32 bytes after the header; audio bytes at +10, frames at +14.
  if (const auto vbri = BlockAt(bytes, static_cast<size_t>(*frameAt) + 36, 26, "VBRI"); !vbri.empty()) {
    frameCount = BigEndian32(&vbri[14]);
    durationMs = durationOf(frameCount);
    audioBytes = BigEndian32(&vbri[10]);
    averageBitrate();
  }
  return 1;
}

int CMp3Info::Load(const std::string& path) {
  *this = CMp3Info{};
  const FileExcerpt file(path);
  if (file.error() != 0) return 0;
  return Parse(file.bytes());
}

}  // namespace miravo::tags
