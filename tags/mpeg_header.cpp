/*
 * Tests, decodes and measures the 32-bit header of an MPEG audio frame. The test comes first,
 * because it rejects the bit patterns that have no entry in the tables. The decoded fields then
 * feed the length formulas, which divide by the sample rate.
 */
#include "tags/mpeg_header.h"

namespace miravo::tags {

namespace {

// kbit/s by [lsf][layer − 1][bitrate index].
constexpr int kBitrates[2][3][15] = {
    {
        {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
        {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},
    },
    {
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
    },
};

// Hz by sample-rate bits + 3 × lsf (+ 6 for MPEG-2.5).
constexpr int kSampleRates[9] = {44100, 48000, 32000, 22050, 24000, 16000, 11025, 12000, 8000};

}  // namespace

bool IsMpegFrameHeader(uint32_t header) {
  return (header & 0xFFE00000u) == 0xFFE00000u && ((header >> 17) & 3) != 0 && ((header >> 12) & 15) != 15 &&
         ((header >> 10) & 3) != 3;
}

MpegFrameHeader DecodeMpegFrameHeader(uint32_t header) {
  MpegFrameHeader h;
  if (header & (1u << 20)) {
    h.lsf = (header & (1u << 19)) ? 0 : 1;
  } else {
    h.lsf = 1;
    h.mpeg25 = 1;
  }
  h.layer = 4 - static_cast<int>((header >> 17) & 3);
  const int bitrateIndex = static_cast<int>((header >> 12) & 15);
  const int rateBits = static_cast<int>((header >> 10) & 3);
  h.padding = static_cast<int>((header >> 9) & 1);
  h.channels = ((header >> 6) & 3) == 3 ? 1 : 2;
  // Layer bits 00 decode to layer 4 and bitrate index 15 has no column; both would read outside
  // the table, so the bitrate stays 0.
  if (h.layer >= 1 && h.layer <= 3 && bitrateIndex < 15) h.bitrate = kBitrates[h.lsf][h.layer - 1][bitrateIndex];
  int rateIndex = rateBits + (h.mpeg25 ? 6 : 3 * h.lsf);
  // MPEG-2.5 with rate bits 11 would give 3 + 6 = 9, one past the table.
  if (rateIndex > 8) rateIndex = 8;
  h.sampleRate = kSampleRates[rateIndex];
  return h;
}

int MpegFrameBytes(const MpegFrameHeader& h) {
  switch (h.layer) {
    // Layer 1 counts in 4-byte slots, so padding adds 4 bytes here.
    case 1: return (h.bitrate * 12000 / h.sampleRate + h.padding) * 4 - 4;
    case 2: return h.bitrate * 144000 / h.sampleRate + h.padding - 4;
    // MPEG-1 layer 3 at 128 kbit/s and 44100 Hz: 18432000 / 44100 = 417, less 4 is 413.
    default: return h.bitrate * 144000 / (h.sampleRate << h.lsf) + h.padding - 4;
  }
}

}  // namespace miravo::tags
