// The 4-byte header that starts every MPEG audio frame (ISO/IEC 11172-3 and
// 13818-3, with the MPEG-2.5 extension of the lower rates).
#pragma once

#include <cstdint>

namespace miravo::tags {

struct MpegFrameHeader {
  int lsf = 0;         // 0 for MPEG-1, 1 for MPEG-2 and MPEG-2.5
  int mpeg25 = 0;      // 1 for MPEG-2.5
  int layer = 0;       // 1, 2 or 3
  int bitrate = 0;     // kbit/s; 0 for the free format
  int sampleRate = 0;  // Hz
  int padding = 0;     // the padding bit
  int channels = 2;    // 1 for the single-channel mode, else 2
};

// True for a sync word (11 bits set), a layer other than 00, a bitrate
// index other than 15 and sample-rate bits other than 11. `header` is the
// four bytes read big-endian.
bool IsMpegFrameHeader(uint32_t header);

// The fields of a header that passed IsMpegFrameHeader. A clear bit 20 means
// MPEG-2.5 whatever bit 19 says.
MpegFrameHeader DecodeMpegFrameHeader(uint32_t header);

// The frame's length in bytes without its 4 header bytes, by the integer
// formulas of each layer; meaningless for the free format (bitrate 0).
int MpegFrameBytes(const MpegFrameHeader& h);

}  // namespace miravo::tags
