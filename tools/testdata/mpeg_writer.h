// Writers of MPEG audio streams for tests: frame headers, a stream of
// frames of one size, and the Xing and VBRI headers of VBR encoders. The
// frames carry no sound; readers of stream information need none.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace miravo::testdata {

enum class MpegVersion { kMpeg1, kMpeg2, kMpeg25 };

struct MpegFrameFormat {
  MpegVersion version = MpegVersion::kMpeg1;
  int layer = 3;
  int bitrateKbps = 128;   // must be in the version's and layer's table
  int sampleRate = 44100;  // must belong to the version
  bool padding = false;
  bool mono = false;  // single-channel mode, else stereo
};

// The header as a big-endian word (no CRC); 0 when the bitrate or rate is
// not in the tables.
uint32_t MpegHeaderWord(const MpegFrameFormat& format);

// `totalBytes` bytes of back-to-back frames of the format's length (the last
// one cut to fit), each starting with the header, the rest zero.
std::vector<uint8_t> MpegFrames(const MpegFrameFormat& format, size_t totalBytes);

// Writes a Xing header into the first frame at `frame`'s side-information
// offset; flag 1 with `frames`, flag 2 with `bytes` when set (a negative
// value leaves the field out).
void PutXingHeader(std::vector<uint8_t>& stream, size_t frame, const MpegFrameFormat& format, int64_t frames,
                   int64_t bytes);

// Writes a VBRI header 32 bytes after the header of the frame at `frame`.
void PutVbriHeader(std::vector<uint8_t>& stream, size_t frame, uint32_t frames, uint32_t bytes);

}  // namespace miravo::testdata
