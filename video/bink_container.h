// The Bink movie container (.bik, the movies of games -14 and -15) as a
// function of bytes: the header, the frame index, and each frame's audio
// packets (one per track) and video packet. No decoding: the packets are for
// the libav Bink decoders. Every offset and size is checked against the data.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace miravo::video {

struct BinkAudioTrack {
  uint32_t id = 0;
  uint16_t sampleRate = 0;
  uint16_t flags = 0;  // 0x2000 stereo, 0x1000 DCT (otherwise RDFT)
  bool stereo() const { return (flags & 0x2000) != 0; }
  bool dct() const { return (flags & 0x1000) != 0; }
};

struct BinkFrameEntry {
  uint32_t offset = 0;  // from the start of the file
  uint32_t size = 0;
  bool keyframe = false;
};

struct BinkHeader {
  char version = 0;       // the letter after "BIK": 'b' ... 'k'
  uint32_t codecTag = 0;  // the first four bytes as a little-endian number ("BIKi" ...)
  uint32_t frameCount = 0;
  uint32_t largestFrame = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t fpsNumerator = 0;
  uint32_t fpsDenominator = 0;
  uint32_t videoFlags = 0;  // the decoder's 4 bytes of extradata
  std::vector<BinkAudioTrack> audio;
  std::vector<BinkFrameEntry> frames;
};

struct BinkFramePackets {
  std::vector<std::span<const uint8_t>> audio;  // one per track; empty when the track has none in this frame
  std::span<const uint8_t> video;
};

// Reads the header and the frame index. nullopt with `error` set when the
// bytes are no Bink file or are cut or inconsistent.
std::optional<BinkHeader> ReadBinkHeader(std::span<const uint8_t> file, std::string* error = nullptr);

// Splits frame `index` of a file read by ReadBinkHeader into its packets.
std::optional<BinkFramePackets> ReadBinkFrame(std::span<const uint8_t> file, const BinkHeader& header,
                                              uint32_t index, std::string* error = nullptr);

}  // namespace miravo::video
