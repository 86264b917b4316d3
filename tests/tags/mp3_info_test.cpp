// Playing time and rates of MPEG audio, one channel or two, from the first
// frame header and the Xing and VBRI headers.
#include <gtest/gtest.h>

#include "tags/mp3_info.h"
#include "tools/testdata/id3_writer.h"
#include "tools/testdata/mpeg_writer.h"

namespace miravo::tags {
namespace {

using testdata::Bytes;
using testdata::MpegFrameFormat;
using testdata::MpegFrames;
using testdata::MpegVersion;

// Checks the header fields and the three values worked out from them: the frame's size, the number
// of frames and the length.
TEST(Mp3Info, ConstantBitrateStreams) {
  struct Case {
    const char* name;
    MpegFrameFormat format;
    size_t bytes;
    // MPEG-2.5 sets lsf as well as mpeg25; plain MPEG-2 sets lsf alone.
    int lsf, mpeg25, channels, frameBytes;
    int64_t frameCount, durationMs;
  };
  const std::vector<Case> cases = {
      {"MPEG-1 III 128k stereo", {}, 1'000'000, 0, 0, 2, 413, 2398, 62'500},
      {"MPEG-1 III 128k mono: the same time as stereo", {.mono = true}, 1'000'000, 0, 0, 1, 413, 2398, 62'500},
      {"MPEG-1 III padded", {.padding = true}, 1'000'000, 0, 0, 2, 414, 2392, 62'500},
      {"MPEG-1 I 384k 48 kHz",
       {.layer = 1, .bitrateKbps = 384, .sampleRate = 48000},
       480'000,
       0,
       0,
       2,
       380,
       1250,
       10'000},
      {"MPEG-1 II 192k 32 kHz",
       {.layer = 2, .bitrateKbps = 192, .sampleRate = 32000},
       240'000,
       0,
       0,
       2,
       860,
       277,
       10'000},
      {"MPEG-2 III 64k 22.05 kHz",
       {.version = MpegVersion::kMpeg2, .bitrateKbps = 64, .sampleRate = 22050},
       400'000,
       1,
       0,
       2,
       204,
       1923,
       50'000},
      {"MPEG-2 III 8k 16 kHz mono",
       {.version = MpegVersion::kMpeg2, .bitrateKbps = 8, .sampleRate = 16000, .mono = true},
       10'000,
       1,
       0,
       1,
       32,
       277,
       10'000},
      {"MPEG-2.5 III 32k 11.025 kHz",
       {.version = MpegVersion::kMpeg25, .bitrateKbps = 32, .sampleRate = 11025},
       100'000,
       1,
       1,
       2,
       204,
       480,
       25'000},
      {"MPEG-2.5 III 8k 8 kHz",
       {.version = MpegVersion::kMpeg25, .bitrateKbps = 8, .sampleRate = 8000},
       30'000,
       1,
       1,
       2,
       68,
       416,
       30'000},
  };
  for (const Case& c : cases) {
    CMp3Info info;
    ASSERT_EQ(info.Parse(MpegFrames(c.format, c.bytes)), 1) << c.name;
    EXPECT_EQ(info.layer, c.format.layer) << c.name;
    EXPECT_EQ(info.lsf, c.lsf) << c.name;
    EXPECT_EQ(info.mpeg25, c.mpeg25) << c.name;
    EXPECT_EQ(info.sampleRate, c.format.sampleRate) << c.name;
    EXPECT_EQ(info.channels, c.channels) << c.name;
    EXPECT_EQ(info.bitrate, c.format.bitrateKbps) << c.name;
    EXPECT_EQ(info.padding, c.format.padding ? 1 : 0) << c.name;
    EXPECT_EQ(info.frameBytes, c.frameBytes) << c.name;
    EXPECT_EQ(info.audioBytes, static_cast<int64_t>(c.bytes)) << c.name;
    EXPECT_EQ(info.frameCount, c.frameCount) << c.name;
    // Bytes × 8 divided by kbit/s gives milliseconds directly, so rounding of the frame size does
    // not add up over the stream.
    EXPECT_EQ(info.durationMs, c.durationMs) << c.name;
    EXPECT_FALSE(info.hasVbrHeader) << c.name;
  }
}

// What surrounds the audio must not count towards its size, or the length would come out too long.
TEST(Mp3Info, TagsAndJunkAroundTheStream) {
  const Bytes stream = MpegFrames({}, 160'000);  // 10,000 ms at 128 kbit/s
  const Bytes v2 = testdata::Id3v2Tag({.major = 3, .padding = 1000}, {{"TIT2", {0, 'x', 0}}});
  const Bytes v24 = testdata::Id3v2Tag({.major = 4}, {{"TIT2", {0, 'y', 0}}});
  const Bytes v1 = testdata::Id3v1Tag({.title = "t"});
  const auto concat = testdata::Concat;
  struct Case {
    const char* name;
    Bytes file;
    int64_t audioBytes, durationMs;
  };
  // The search for a frame starts after the stacked tags and reaches an offset of 10,240 from
  // there, but not 10,241. In the case with false headers, FF F9 has the reserved layer bits 00,
  // F0 has bitrate index 15 and 9C has sample rate index 3. All three look like a start and must
  // be passed over, and their 12 bytes are not counted as audio.
  const std::vector<Case> cases = {
      {"ID3v2 before, ID3v1 after", concat({v2, stream, v1}), 160'000, 10'000},
      {"two stacked ID3v2 tags", concat({v2, v24, stream}), 160'000, 10'000},
      {"junk before the first frame", concat({Bytes(5000, 0x11), stream}), 160'000, 10'000},
      {"a frame 10,240 bytes after the tags is found", concat({v2, Bytes(10'240, 0), stream}), 160'000, 10'000},
      {"no frame within 10,240 bytes", concat({v2, Bytes(10'241, 0), stream}), 0, 0},
      {"sync bits with a bad layer or rate are passed over",
       concat({Bytes{0xFF, 0xF9, 0x90, 0x00, 0xFF, 0xFB, 0xF0, 0x00, 0xFF, 0xFB, 0x9C, 0x00}, stream}), 160'000,
       10'000},
      {"an ID3v1 tag alone is not counted as audio", concat({stream, v1}), 160'000, 10'000},
  };
  for (const Case& c : cases) {
    CMp3Info info;
    // Parse returns 1 even when no frame is found within reach; sizes and length are then 0.
    ASSERT_EQ(info.Parse(c.file), 1) << c.name;
    EXPECT_EQ(info.audioBytes, c.audioBytes) << c.name;
    EXPECT_EQ(info.durationMs, c.durationMs) << c.name;
  }
}

TEST(Mp3Info, XingHeaderSitsAfterTheSideInformation) {
  struct Case {
    const char* name;
    MpegFrameFormat format;
    // What goes into the header; -1 leaves that field out.
    int64_t frames, bytes;
    int64_t frameCount, durationMs, bitrate, audioBytes;
  };
  // The expected frame count is one above the header's, as the frame that carries the header is
  // counted too. The bitrate is the average over the length: 500,000 × 8 / 26,148 rounds down to
  // 152. With the byte count missing, the stream's own 10,000 bytes are used: 80,000 / 7,200 gives
  // 11. With the frame count missing, 10,000 × 8 / 128 gives 625 ms, and 80,000 × 8 / 625 gives
  // the 1024.
  const std::vector<Case> cases = {
      // 1001 frames × 1152 samples at 44.1 kHz; 500,000 bytes over 26,148 ms.
      {"MPEG-1 stereo, offset 32", {}, 1000, 500'000, 1001, 26'148, 152, 500'000},
      {"MPEG-1 mono, offset 17", {.mono = true}, 1000, 500'000, 1001, 26'148, 152, 500'000},
      // 1001 frames × 576 samples at 22.05 kHz.
      {"MPEG-2 stereo, offset 17",
       {.version = MpegVersion::kMpeg2, .bitrateKbps = 64, .sampleRate = 22050},
       1000,
       200'000,
       1001,
       26'148,
       61,
       200'000},
      {"MPEG-2 mono, offset 9",
       {.version = MpegVersion::kMpeg2, .bitrateKbps = 64, .sampleRate = 22050, .mono = true},
       1000,
       200'000,
       1001,
       26'148,
       61,
       200'000},
      {"MPEG-2.5, frames only",
       {.version = MpegVersion::kMpeg25, .bitrateKbps = 32, .sampleRate = 8000},
       99,
       -1,
       100,
       7'200,
       11,
       10'000},
      // Without the frame count the length stays the constant-rate estimate.
      {"MPEG-1, bytes only", {}, -1, 80'000, 23, 625, 1024, 80'000},
  };
  for (const Case& c : cases) {
    // The stream is 10,000 bytes long whatever the header claims, so larger sizes in the results
    // can only come from the header.
    Bytes stream = MpegFrames(c.format, 10'000);
    testdata::PutXingHeader(stream, 0, c.format, c.frames, c.bytes);
    CMp3Info info;
    ASSERT_EQ(info.Parse(stream), 1) << c.name;
    EXPECT_TRUE(info.hasVbrHeader) << c.name;
    EXPECT_EQ(info.frameCount, c.frameCount) << c.name;
    EXPECT_EQ(info.durationMs, c.durationMs) << c.name;
    EXPECT_EQ(info.bitrate, c.bitrate) << c.name;
    EXPECT_EQ(info.audioBytes, c.audioBytes) << c.name;
  }

  // A Xing header at the other layout's offset is not there.
  const MpegFrameFormat mpeg2{.version = MpegVersion::kMpeg2, .bitrateKbps = 64, .sampleRate = 22050};
  // MPEG-2 stereo has 17 bytes of side information, so its header is looked for at 4 + 17 = 21 and
  // not at 36. The length falls back to the constant-rate estimate, 1250 ms.
  Bytes misplaced = MpegFrames(mpeg2, 10'000);
  testdata::PutXingHeader(misplaced, 0, MpegFrameFormat{}, 1000, 500'000);  // at 4 + 32
  CMp3Info info;
  ASSERT_EQ(info.Parse(misplaced), 1);
  EXPECT_FALSE(info.hasVbrHeader);
  EXPECT_EQ(info.durationMs, 10'000 * 8 / 64);
}

TEST(Mp3Info, VbriHeader) {
  CMp3Info info;
  // Unlike Xing, the VBRI header stands 32 bytes after the frame header for mono and stereo alike,
  // so both must give the same results.
  for (const bool mono : {false, true}) {
    Bytes stream = MpegFrames({.mono = mono}, 10'000);
    testdata::PutVbriHeader(stream, 0, 2000, 800'000);
    ASSERT_EQ(info.Parse(stream), 1) << mono;
    EXPECT_EQ(info.channels, mono ? 1 : 2);
    EXPECT_TRUE(info.hasVbrHeader) << mono;
    // The count is taken as it is stored, without the extra frame that is added for Xing.
    EXPECT_EQ(info.frameCount, 2000) << mono;
    EXPECT_EQ(info.durationMs, 52'244) << mono;  // 2000 × 1152 samples at 44.1 kHz
    EXPECT_EQ(info.audioBytes, 800'000) << mono;
    // The average again: 800,000 × 8 / 52,244, rounded down.
    EXPECT_EQ(info.bitrate, 122) << mono;
  }

  // The VBR header's frame count goes up to 2^32 without overflowing.
  Bytes large = MpegFrames({.version = MpegVersion::kMpeg25, .bitrateKbps = 8, .sampleRate = 8000}, 1000);
  testdata::PutVbriHeader(large, 0, 0xFFFFFFFF, 0xFFFFFFFF);
  ASSERT_EQ(info.Parse(large), 1);
  // Each frame is 576 samples at 8 kHz, or 72 ms. The product before the division is about 2.5 ×
  // 10^15, which needs 64 bits.
  EXPECT_EQ(info.durationMs, int64_t{0xFFFFFFFF} * 576000 / 8000);
}

TEST(Mp3Info, RiffWrappedStream) {
  const Bytes stream = MpegFrames({}, 16'000);
  // Builds 28 bytes up to the chunk's name and four for its size, so the first frame stands at 32.
  // The claimed size is passed in separately from the real one, so the two can disagree.
  const auto riff = [&](uint32_t dataSize) {
    Bytes file = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'R', 'M', 'P', '3', 'f', 'm',
                  't', ' ', 4,   0,   0, 0, 1, 2, 3,   4,   'd', 'a', 't', 'a'};
    // RIFF sizes are little-endian, so the lowest byte goes first.
    for (int i = 0; i < 4; ++i) file.push_back(static_cast<uint8_t>(dataSize >> (8 * i)));
    file.insert(file.end(), stream.begin(), stream.end());
    // These zeros are in the file but not in the stream, which shows whether the chunk's size or
    // the file's was used.
    file.resize(file.size() + 50, 0);  // a chunk after the data
    return file;
  };
  CMp3Info info;
  // The data chunk's size bounds the audio; the frame starts at byte 32.
  ASSERT_EQ(info.Parse(riff(16'000)), 1);
  EXPECT_EQ(info.audioBytes, 16'000 - 32);
  // A data size past the end of the file is cut to the file.
  ASSERT_EQ(info.Parse(riff(0x7FFFFFFF)), 1);
  EXPECT_EQ(info.audioBytes, 32 + 16'000 + 50 - 32);
  // Size 0: the file's size counts.
  ASSERT_EQ(info.Parse(riff(0)), 1);
  EXPECT_EQ(info.audioBytes, 16'000 + 50);
}

TEST(Mp3Info, FreeFormatAndBadInput) {
  Bytes freeFormat = MpegFrames({}, 4000);
  // The upper four bits of the third header byte are the bitrate index. Index 0 means free format,
  // where the header does not give the rate and neither frame size nor length can be worked out.
  freeFormat[2] &= 0x0F;  // bitrate index 0
  CMp3Info info;
  // 0 is kept for this case; input without a usable frame gives 1 and a length of 0, as below.
  EXPECT_EQ(info.Parse(freeFormat), 0);

  // The tag claims 268,435,455 bytes in an input of 14, so skipping it must not lead past the end.
  const Bytes hugeId3 = {'I', 'D', '3', 4, 0, 0, 0x7F, 0x7F, 0x7F, 0x7F, 0xFF, 0xFB, 0x90, 0x00};
  // Input of nothing but 0xFF has sync bits at every position, yet its bitrate index is 15, which
  // no valid header has. The last input breaks off inside the data chunk's size.
  for (const Bytes& bytes : {Bytes{}, Bytes{0xFF, 0xFB, 0x90}, Bytes(20'000, 0xFF), Bytes(20'000, 0), hugeId3,
                             Bytes{'R', 'I', 'F', 'F', 'R', 'M', 'P', '3', 'd', 'a', 't', 'a', 1}}) {
    EXPECT_EQ(info.Parse(bytes), 1);
    EXPECT_EQ(info.durationMs, 0);
    EXPECT_FALSE(info.hasVbrHeader);
  }

  // A VBR header that counts no frames gives no length, and no division by it.
  Bytes noFrames = MpegFrames({}, 4000);
  testdata::PutVbriHeader(noFrames, 0, 0, 800'000);
  ASSERT_EQ(info.Parse(noFrames), 1);
  EXPECT_EQ(info.durationMs, 0);
  // With a length of 0 there is no average to work out, so the rate of the frame header stays.
  EXPECT_EQ(info.bitrate, 128);

  // A stream cut anywhere, VBR headers included, never reads past its end.
  Bytes xing = MpegFrames({}, 600);
  testdata::PutXingHeader(xing, 0, {}, 1000, 500'000);
  Bytes vbri = MpegFrames({}, 600);
  testdata::PutVbriHeader(vbri, 0, 2000, 800'000);
  struct Cut {
    const Bytes& stream;
    // The header starts at 36, after 4 bytes of frame header and 32 that follow. Xing needs 116
    // bytes: name, flags, frame count and byte count of 4 each, and a table of 100. VBRI needs 26.
    // They are therefore whole from 152 and 62 bytes on.
    size_t wholeHeaderFrom;  // the VBR header is read once all of it is there
    int64_t vbrDurationMs;
  };
  for (const Cut& cut : {Cut{xing, 36 + 116, 26'148}, Cut{vbri, 36 + 26, 52'244}}) {
    for (size_t length = 0; length <= 200; ++length) {
      const int result = info.Parse(std::span<const uint8_t>(cut.stream).first(length));
      EXPECT_EQ(result, 1) << length;
      // Below four bytes there is no frame header and no length. From there on a cut VBR header is
      // ignored and the bytes present count at 128 kbit/s: 151 bytes of the Xing stream give 9 ms,
      // 152 give 26,148.
      const int64_t constantRate = length < 4 ? 0 : static_cast<int64_t>(length) * 8 / 128;
      EXPECT_EQ(info.durationMs, length >= cut.wholeHeaderFrom ? cut.vbrDurationMs : constantRate) << length;
    }
  }
}

}  // namespace
}  // namespace miravo::tags
