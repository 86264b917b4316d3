#include "tools/testdata/bink_writer.h"

#include <algorithm>
#include <cstddef>

#include "platform/byte_order.h"

namespace miravo::testdata {

namespace {

constexpr uint16_t kStereo = 0x2000;

// A version 'k' picture: 32 bits the decoder skips, then per plane (Y, then
// V and U, which 'h' and later store swapped) a word whose first bit says
// "one fill value" and whose next eight bits are that value; each plane
// starts at a 32-bit boundary. The bit reader takes bits from the low end.
std::vector<uint8_t> FillPicture(Yuv c) {
  std::vector<uint8_t> b;
  platform::AppendLittleEndian32(b, 0);
  for (const uint8_t fill : {c.y, c.v, c.u}) platform::AppendLittleEndian32(b, 1u | (uint32_t{fill} << 1));
  return b;
}

// The upper edges of the critical bands the Bink audio coder splits its
// spectrum into (Hz).
constexpr int kBandEdges[] = {100,  200,  300,  400,  510,  630,  770,  920,  1080, 1270,  1480,  1720, 2000,
                              2320, 2700, 3150, 3700, 4400, 5300, 6400, 7700, 9500, 12000, 15500, 24500};

// The bytes of one block of silence in RDFT coding (all coefficients zero:
// two zero floats, a zero quantizer per band, every run of eight
// coefficients marked "width 0"), and the sample frames it decodes to.
struct SilentBlock {
  uint32_t bytes;
  uint32_t frames;
};
SilentBlock RdftSilence(int rate, int channels) {
  int lengthBits = rate < 22050 ? 9 : rate < 44100 ? 10 : 11;
  if (channels == 2) ++lengthBits;  // RDFT codes the channels interleaved as one
  const int length = 1 << lengthBits;
  const int halfRate = (rate * channels + 1) / 2;
  int bands = 1;
  while (bands < 25 && halfRate > kBandEdges[bands - 1]) ++bands;
  const int bits = 58 + bands * 8 + (length - 2 + 7) / 8 * 5;
  const auto bytes = static_cast<uint32_t>((bits + 31) / 32 * 4);
  return {bytes, static_cast<uint32_t>((length - length / 16) / channels)};
}

}  // namespace

Yuv BinkFrameColour(int n) {
  // Red and blue in turn, a little brighter every frame.
  const auto step = static_cast<uint8_t>(2 * (n % 20));
  if (n % 2 == 0) return {static_cast<uint8_t>(76 + step), 85, 255};
  return {static_cast<uint8_t>(29 + step), 255, 107};
}

std::vector<uint8_t> BinkFile(const BinkSpec& spec) {
  std::vector<uint8_t> b = {'B', 'I', 'K', 'k'};
  platform::AppendLittleEndian32(b, 0);  // the size after these 8 bytes, set at the end
  platform::AppendLittleEndian32(b, static_cast<uint32_t>(spec.frames));
  platform::AppendLittleEndian32(b, 0);  // the largest frame, set at the end
  platform::AppendLittleEndian32(b, static_cast<uint32_t>(spec.frames));
  platform::AppendLittleEndian32(b, static_cast<uint32_t>(spec.width));
  platform::AppendLittleEndian32(b, static_cast<uint32_t>(spec.height));
  platform::AppendLittleEndian32(b, static_cast<uint32_t>(spec.framesPerSecond));
  platform::AppendLittleEndian32(b, 1);
  platform::AppendLittleEndian32(b, 0);  // video flags: no alpha, colour
  platform::AppendLittleEndian32(b, static_cast<uint32_t>(spec.tracks.size()));
  for (size_t t = 0; t < spec.tracks.size(); ++t)
    platform::AppendLittleEndian32(b, 0);  // the largest decoded packet (unused)
  for (const BinkSpec::Track& t : spec.tracks) {
    platform::AppendLittleEndian16(b, static_cast<uint16_t>(t.rate));
    platform::AppendLittleEndian16(b, t.channels == 2 ? kStereo : 0);  // RDFT coding
  }
  for (size_t t = 0; t < spec.tracks.size(); ++t) platform::AppendLittleEndian32(b, static_cast<uint32_t>(t));

  std::vector<uint8_t> data;
  std::vector<uint32_t> offsets;
  const size_t dataStart = b.size() + (static_cast<size_t>(spec.frames) + 1) * 4;
  uint32_t largest = 0;
  for (int n = 0; n < spec.frames; ++n) {
    const size_t start = data.size();
    offsets.push_back(static_cast<uint32_t>(dataStart + start) | (n % spec.keyframeEvery == 0 ? 1u : 0u));
    for (const BinkSpec::Track& t : spec.tracks) {
      // One frame's sound, about a frame long in whole blocks: the bytes of
      // 16-bit sound it decodes to, then the blocks.
      const SilentBlock block = RdftSilence(t.rate, t.channels);
      const uint32_t blocks = std::max<uint32_t>(
          1, (static_cast<uint32_t>(t.rate / spec.framesPerSecond) + block.frames / 2) / block.frames);
      platform::AppendLittleEndian32(data, 4 + blocks * block.bytes);
      platform::AppendLittleEndian32(data, blocks * block.frames * 2 * static_cast<uint32_t>(t.channels));
      data.insert(data.end(), static_cast<size_t>(blocks) * block.bytes, 0);
    }
    const std::vector<uint8_t> picture = FillPicture(BinkFrameColour(n));
    data.insert(data.end(), picture.begin(), picture.end());
    largest = std::max(largest, static_cast<uint32_t>(data.size() - start));
  }
  offsets.push_back(static_cast<uint32_t>(dataStart + data.size()));
  for (const uint32_t offset : offsets) platform::AppendLittleEndian32(b, offset);
  b.insert(b.end(), data.begin(), data.end());
  platform::StoreLittleEndian32(&b[4], static_cast<uint32_t>(b.size() - 8));
  platform::StoreLittleEndian32(&b[12], largest);
  return b;
}

}  // namespace miravo::testdata
