// Where the MPEG audio of a file begins and what it is: the first frame
// behind ZIP local headers, ID3v2 tags or a RIFF wrapper, and the stream
// information of that frame with its "Xing" (LAME) header.
//
// Pure functions of the bytes given: nothing outside `file` is read.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace miravo::engine {

// How the search starts. Files opened by the user skip ZIP local headers and
// up to three ID3v2 tags; game tracks skip no ZIP header and one tag.
struct MpegSearchRules {
  bool skipZipHeaders = true;
  int maxId3v2Tags = 3;
};

inline constexpr MpegSearchRules kGameTrackSearch{false, 1};

// Bytes scanned for a frame header from the start of the search.
inline constexpr int64_t kMpegSyncSearchBytes = 65536;

struct MpegStreamInfo {
  int64_t dataStart = 0;  // file offset of the first frame
  int64_t dataSize = 0;   // bytes of audio data from dataStart (ID3v1 tag excluded)
  uint32_t firstHeader = 0;
  int rate = 0;         // Hz
  int channels = 0;     // 1 for the single-channel mode, else 2
  int lsf = 0;          // 1 for MPEG-2 and MPEG-2.5
  int layer = 0;        // 1, 2 or 3
  int bitrateKbps = 0;  // first frame's; 0 for the free format
  bool riffWrapped = false;
  bool zipMember = false;

  // From a "Xing" header in the first frame; isVbr is 1 when there is one.
  int isVbr = 0;
  uint32_t xingFlags = 0;
  int64_t frames = 0;         // flag 1
  int64_t bytesInStream = 0;  // flag 2
  bool hasToc = false;        // flag 4
  std::array<uint8_t, 100> toc{};
  int quality = 0;  // flag 8
  // LAME encoder delay and padding in samples; -1 when absent (or above 3,000).
  int encoderDelay = -1;
  int encoderPadding = -1;

  double durationSeconds = 0.0;
};

// Finds the first frame and reads the stream information; nothing when no
// frame header with a valid rate lies within kMpegSyncSearchBytes of the
// search start, or when no audio data is left.
std::optional<MpegStreamInfo> FindMpegStream(std::span<const uint8_t> file, const MpegSearchRules& rules = {});

// The fields of one frame header, for the readers of frames.
struct MpegFrameShape {
  int rate = 0;  // 0 when the version and rate bits give none
  int channels = 2;
  int lsf = 0;
  int layer = 0;
  int bitrateKbps = 0;
  int frameBytes = 0;       // whole frame with its header; 0 for the free format
  int samplesPerFrame = 0;  // per channel
};

// Sync word, layer, bitrate and rate bits as the search accepts them.
bool LooksLikeMpegHeader(uint32_t header);
// The frame a header describes, sized by each layer's exact formula.
MpegFrameShape ShapeOfMpegHeader(uint32_t header);

// Bytes of 44.1 kHz stereo output one frame is counted as when seeking:
// int(whole milliseconds × 44.1 × 4) + 22, 4,608 for 1,152 samples at 44,100 Hz.
int64_t MpegSeekEstimateBytes(int64_t frameMilliseconds);

}  // namespace miravo::engine
