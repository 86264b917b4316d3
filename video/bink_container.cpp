/*
 * Splits a Bink movie held in memory into its parts without decoding them. ReadBinkHeader checks
 * the fixed fields and builds the tables of audio tracks and frames; ReadBinkFrame then uses those
 * tables to cut one frame into audio packets and video data. Both calls need the same file bytes,
 * since frame offsets count from the file's start. The packets are views into those bytes, which
 * must outlive them.
 */
#include "video/bink_container.h"

namespace miravo::video {

namespace {

// Limits no real movie reaches; past them the header is taken as damaged.
constexpr uint32_t kMaxFrames = 1'000'000;
constexpr uint32_t kMaxSide = 7680;
constexpr uint32_t kMaxAudioTracks = 256;
// The fixed part ends with the track count at offset 40, so 40 + 4 = 44.
constexpr size_t kHeaderSize = 44;

// There is no bounds check here: the caller must have made sure that at + 4 bytes exist. Each byte
// is widened before its shift, so a high top byte cannot overflow a signed int.
uint32_t Le32(std::span<const uint8_t> b, size_t at) {
  return static_cast<uint32_t>(b[at]) | (static_cast<uint32_t>(b[at + 1]) << 8) |
         (static_cast<uint32_t>(b[at + 2]) << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
uint16_t Le16(std::span<const uint8_t> b, size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }

template <typename T>
std::optional<T> Fail(std::string* error, const char* message) {
  if (error != nullptr) *error = message;
  return std::nullopt;
}

}  // namespace

std::optional<BinkHeader> ReadBinkHeader(std::span<const uint8_t> file, std::string* error) {
  if (file.size() < kHeaderSize) return Fail<BinkHeader>(error, "too short for a Bink header");
  if (file[0] != 'B' || file[1] != 'I' || file[2] != 'K') return Fail<BinkHeader>(error, "no Bink signature");
  BinkHeader h;
  h.version = static_cast<char>(file[3]);
  if (h.version < 'b' || h.version > 'k') return Fail<BinkHeader>(error, "unknown Bink version");
  h.codecTag = Le32(file, 0);
  // The size field counts the bytes after itself and the signature.
  if (static_cast<uint64_t>(Le32(file, 4)) + 8 > file.size()) return Fail<BinkHeader>(error, "the file is cut");
  h.frameCount = Le32(file, 8);
  h.largestFrame = Le32(file, 12);
  h.width = Le32(file, 20);
  h.height = Le32(file, 24);
  h.fpsNumerator = Le32(file, 28);
  h.fpsDenominator = Le32(file, 32);
  h.videoFlags = Le32(file, 36);
  const uint32_t tracks = Le32(file, 40);
  if (h.frameCount == 0 || h.frameCount > kMaxFrames) return Fail<BinkHeader>(error, "bad frame count");
  if (h.width == 0 || h.height == 0 || h.width > kMaxSide || h.height > kMaxSide)
    return Fail<BinkHeader>(error, "bad picture size");
  if (h.fpsNumerator == 0 || h.fpsDenominator == 0) return Fail<BinkHeader>(error, "bad frame rate");
  if (tracks > kMaxAudioTracks) return Fail<BinkHeader>(error, "bad audio track count");

  // Per track: 4 bytes (the largest decoded packet), then rate and flags, then the id.
  size_t at = kHeaderSize;
  const uint64_t trackBytes = uint64_t{tracks} * 12;
  const uint64_t indexBytes = (uint64_t{h.frameCount} + 1) * 4;
  // This one check covers the table reads below. With 2 tracks and 100 frames the file needs at
  // least 44 + 24 + 404 = 472 bytes.
  if (at + trackBytes + indexBytes > file.size()) return Fail<BinkHeader>(error, "the header is cut");
  // The track fields lie in three arrays one after another, not track by track, so the first is
  // skipped and the other two take a loop each.
  at += size_t{tracks} * 4;
  h.audio.resize(tracks);
  for (BinkAudioTrack& t : h.audio) {
    t.sampleRate = Le16(file, at);
    t.flags = Le16(file, at + 2);
    at += 4;
  }
  for (BinkAudioTrack& t : h.audio) {
    t.id = Le32(file, at);
    at += 4;
  }

  // The index: frameCount + 1 offsets, bit 0 marking a keyframe, the last the end.
  h.frames.resize(h.frameCount);
  uint32_t previous = Le32(file, at) & ~1u;
  const size_t dataStart = at + static_cast<size_t>(indexBytes);
  for (uint32_t i = 0; i < h.frameCount; ++i) {
    // The raw entry keeps bit 0 for the flag: 0x1001 followed by 0x1800 means a keyframe at 0x1000
    // of 0x800 bytes.
    const uint32_t raw = Le32(file, at + size_t{i} * 4);
    const uint32_t next = Le32(file, at + (size_t{i} + 1) * 4) & ~1u;
    // Offsets may repeat, which gives an empty frame, but may not go back or leave the file.
    if (previous < dataStart || next < previous || next > file.size())
      return Fail<BinkHeader>(error, "bad frame index");
    h.frames[i] = {previous, next - previous, (raw & 1u) != 0};
    previous = next;
  }
  return h;
}

std::optional<BinkFramePackets> ReadBinkFrame(std::span<const uint8_t> file, const BinkHeader& header,
                                              uint32_t index, std::string* error) {
  if (index >= header.frames.size()) return Fail<BinkFramePackets>(error, "no such frame");
  const BinkFrameEntry& f = header.frames[index];
  if (uint64_t{f.offset} + f.size > file.size()) return Fail<BinkFramePackets>(error, "the frame is cut");
  std::span<const uint8_t> frame = file.subspan(f.offset, f.size);
  BinkFramePackets packets;
  size_t at = 0;
  for (size_t t = 0; t < header.audio.size(); ++t) {
    if (at + 4 > frame.size()) return Fail<BinkFramePackets>(error, "an audio packet is cut");
    const uint32_t size = Le32(frame, at);
    at += 4;
    // Comparing with the bytes left avoids a sum that could wrap; the check above keeps at within
    // the frame.
    if (size > frame.size() - at) return Fail<BinkFramePackets>(error, "an audio packet is cut");
    // A packet starts with its decoded size; shorter ones carry no sound.
    packets.audio.push_back(size >= 4 ? frame.subspan(at, size) : std::span<const uint8_t>{});
    // A short packet still takes its place in the list, so packet t belongs to header.audio[t].
    at += size;
  }
  packets.video = frame.subspan(at);
  return packets;
}

}  // namespace miravo::video
