/*
 * Lays out MPEG audio streams with real frame headers and zero bytes between them. MpegFrameFormat
 * drives both halves of MpegFrames: table lookups turn its rates into the header's index bits, and
 * FrameLength turns the same rates into the distance between headers. PutXingHeader and
 * PutVbriHeader write into an existing stream at a frame's byte offset, so they come after
 * MpegFrames and need that frame to have room.
 */
#include "tools/testdata/mpeg_writer.h"

#include <algorithm>

namespace miravo::testdata {

namespace {

// Kilobits per second: the row is the header's bitrate index, the columns are layers I, II and
// III. Row 0 stands for free format, and index 15 is forbidden and has no row.
constexpr int kMpeg1Rates[15][3] = {
    {0, 0, 0},       {32, 32, 32},    {64, 48, 40},    {96, 56, 48},    {128, 64, 56},
    {160, 80, 64},   {192, 96, 80},   {224, 112, 96},  {256, 128, 112}, {288, 160, 128},
    {320, 192, 160}, {352, 224, 192}, {384, 256, 224}, {416, 320, 256}, {448, 384, 320},
};
constexpr int kMpeg2Rates[15][2] = {
    // layer I; layers II and III
    {0, 0},    {32, 8},   {48, 16},  {56, 24},   {64, 32},   {80, 40},   {96, 48},   {112, 56},
    {128, 64}, {144, 80}, {160, 96}, {176, 112}, {192, 128}, {224, 144}, {256, 160},
};

int BitrateIndex(const MpegFrameFormat& f) {
  // Starts at 1, so a bitrate of 0 finds nothing. MPEG-1 layer III at 128 is found in row 9.
  for (int i = 1; i < 15; ++i) {
    const int kbps =
        f.version == MpegVersion::kMpeg1 ? kMpeg1Rates[i][f.layer - 1] : kMpeg2Rates[i][f.layer == 1 ? 0 : 1];
    if (kbps == f.bitrateKbps) return i;
  }
  return -1;
}

int RateIndex(const MpegFrameFormat& f) {
  static constexpr int kRates[3][3] = {{44100, 48000, 32000}, {22050, 24000, 16000}, {11025, 12000, 8000}};
  // The enum's value picks the row, so its order must stay MPEG-1, MPEG-2, MPEG-2.5.
  const int row = static_cast<int>(f.version);
  for (int i = 0; i < 3; ++i) {
    if (kRates[row][i] == f.sampleRate) return i;
  }
  return -1;
}

// Bytes of one frame, header included (ISO/IEC 11172-3 2.4.3.1, 13818-3).
size_t FrameLength(const MpegFrameFormat& f) {
  const int pad = f.padding ? 1 : 0;
  const int bitsPerSecond = f.bitrateKbps * 1000;
  // Whole slots, rounded down in int; no product exceeds 144 * 448000, far
  // below INT_MAX.
  if (f.layer == 1) {
    const int slots = 12 * bitsPerSecond / f.sampleRate + pad;
    return static_cast<size_t>(slots) * 4;
  }
  // Layer III frames outside MPEG-1 hold half as many samples, hence half the factor. MPEG-1 at
  // 128 kbit/s and 44100 gives 417 bytes; MPEG-2 at 64 and 22050 gives 208.
  const int slotsFactor = f.layer == 3 && f.version != MpegVersion::kMpeg1 ? 72 : 144;
  const int bytes = slotsFactor * bitsPerSecond / f.sampleRate + pad;
  return static_cast<size_t>(bytes);
}

void PutBigEndian32(std::vector<uint8_t>& out, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

}  // namespace

uint32_t MpegHeaderWord(const MpegFrameFormat& f) {
  const int bitrateIndex = BitrateIndex(f), rateIndex = RateIndex(f);
  if (bitrateIndex < 0 || rateIndex < 0 || f.layer < 1 || f.layer > 3) return 0;
  const uint32_t versionBits = f.version == MpegVersion::kMpeg1 ? 3 : f.version == MpegVersion::kMpeg2 ? 2 : 0;
  // The layer is stored reversed, and bit 16 says that no CRC follows the header. MPEG-1 layer
  // III, 128 kbit/s, 44100, stereo, unpadded gives 0xFFFB9000.
  return 0xFFE00000u | versionBits << 19 | static_cast<uint32_t>(4 - f.layer) << 17 | 1u << 16 |
         static_cast<uint32_t>(bitrateIndex) << 12 | static_cast<uint32_t>(rateIndex) << 10 |
         (f.padding ? 1u : 0u) << 9 | (f.mono ? 3u : 0u) << 6;
}

std::vector<uint8_t> MpegFrames(const MpegFrameFormat& format, size_t totalBytes) {
  std::vector<uint8_t> out(totalBytes, 0);
  const uint32_t header = MpegHeaderWord(format);
  const size_t length = FrameLength(format);
  // A header is written wherever its 4 bytes fit, so the last frame may be cut short: 1000 bytes
  // with frames of 417 get headers at 0, 417 and 834. A zero length would never advance, so it
  // writes none.
  for (size_t at = 0; at + 4 <= totalBytes && length > 0; at += length) PutBigEndian32(out, at, header);
  return out;
}

void PutXingHeader(std::vector<uint8_t>& stream, size_t frame, const MpegFrameFormat& format, int64_t frames,
                   int64_t bytes) {
  const bool mpeg1 = format.version == MpegVersion::kMpeg1;
  // The tag follows the side information, whose size depends on version and channels: it starts 36
  // bytes into an MPEG-1 stereo frame and 21 into a mono one.
  const size_t sideInfo = mpeg1 ? (format.mono ? 17 : 32) : (format.mono ? 9 : 17);
  size_t at = frame + 4 + sideInfo;
  stream[at] = 'X';
  stream[at + 1] = 'i';
  stream[at + 2] = 'n';
  stream[at + 3] = 'g';
  // A negative count clears its flag and leaves its field out; without `frames`, `bytes` moves up
  // into that place.
  PutBigEndian32(stream, at + 4, (frames >= 0 ? 1u : 0u) | (bytes >= 0 ? 2u : 0u));
  at += 8;
  if (frames >= 0) {
    PutBigEndian32(stream, at, static_cast<uint32_t>(frames));
    at += 4;
  }
  if (bytes >= 0) PutBigEndian32(stream, at, static_cast<uint32_t>(bytes));
}

void PutVbriHeader(std::vector<uint8_t>& stream, size_t frame, uint32_t frames, uint32_t bytes) {
  // Always 36, for mono and MPEG-2 too, unlike the Xing position. The stream must reach 54 bytes
  // past `frame`.
  const size_t at = frame + 36;
  stream[at] = 'V';
  stream[at + 1] = 'B';
  stream[at + 2] = 'R';
  stream[at + 3] = 'I';
  stream[at + 5] = 1;   // version 1
  stream[at + 9] = 75;  // quality
  // Bytes come before frames here, the reverse of the Xing order.
  PutBigEndian32(stream, at + 10, bytes);
  PutBigEndian32(stream, at + 14, frames);
}

}  // namespace miravo::testdata
