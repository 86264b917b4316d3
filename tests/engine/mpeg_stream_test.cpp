// Where the audio of an MPEG file begins and what the first frame says about
// it, for LAME-encoded files in every wrapper the search looks through, and
// for input that holds no stream at all.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "engine/mpeg_stream.h"
#include "tools/testdata/id3_writer.h"
#include "tools/testdata/mp3_writer.h"
#include "tools/testdata/mpeg_writer.h"
#include "tools/testdata/tone.h"

namespace miravo::engine {
namespace {

using testdata::Bytes;
using testdata::Concat;

// The rate doubles as the tone's length, which gives one second of audio. Rates from 32,000 Hz up
// get 128 kbps and lower ones 64; ZipMemberLengthIsScaledToTheMembersData relies on the 128 when
// it turns bytes into seconds.
testdata::Mp3Stream Encode(int rate, int channels, bool vbr, bool header = false) {
  testdata::Mp3Encoding e;
  e.rate = rate;
  e.channels = channels;
  e.vbr = vbr;
  e.writeHeader = header;
  e.bitrateKbps = rate >= 32000 ? 128 : 64;
  return testdata::EncodeMp3(testdata::Tone(440, static_cast<size_t>(rate), channels, rate), e);
}

Bytes TitleTag(const std::string& title) {
  return testdata::Id3v2Tag({}, {{"TIT2", testdata::EncodedContent(0, {testdata::ByteString(title)})}});
}

// Builds a local file header for a stored member: 30 fixed bytes, the name and a 3-byte extra
// field, so "a.mp3" puts the member's data at offset 38. Both length fields must be added to find
// that offset. The name length is written as one byte and a zero, so names must stay under 256
// bytes.
Bytes ZipLocalHeader(const std::string& name, uint32_t memberBytes) {
  Bytes h = {0x50, 0x4B, 0x03, 0x04, 20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  for (int i = 0; i < 4; ++i) h.push_back(static_cast<uint8_t>(memberBytes >> (8 * i)));  // compressed
  for (int i = 0; i < 4; ++i) h.push_back(static_cast<uint8_t>(memberBytes >> (8 * i)));  // uncompressed
  h.push_back(static_cast<uint8_t>(name.size()));
  h.push_back(0);
  h.push_back(3);  // extra field
  h.push_back(0);
  h.insert(h.end(), name.begin(), name.end());
  h.insert(h.end(), {1, 2, 3});
  return h;
}

// One input with the values the search must report for it.
struct Found {
  const char* name;
  Bytes file;
  // Offset of the first frame within `file`, past whatever wraps it.
  int64_t start;
  // Length of the audio alone: a trailing ID3v1 tag or RIFF pad byte does not count.
  int64_t dataSize;
  int isVbr;
  int rate, channels, lsf;
  double encoderSeconds;  // the encoder's own length of the stream
};

// A Layer III frame holds 1152 samples in MPEG-1 and 576 at the lower MPEG-2 rates. For example,
// 40 frames at 44,100 Hz last 40 × 1152 / 44100 = 1.045 s.
double Seconds(const testdata::Mp3Stream& s, int rate) {
  return s.frames * (rate >= 32000 ? 1152.0 : 576.0) / rate;
}

TEST(MpegStream, EveryWrapperLeadsToTheFirstFrame) {
  const auto cbr = Encode(44100, 2, false);
  const auto info = Encode(44100, 2, false, true);
  const auto vbr = Encode(44100, 2, true);
  const auto mono = Encode(44100, 1, true);
  const auto at48 = Encode(48000, 2, false);
  const auto lsf = Encode(22050, 2, true);
  const auto lsfMono = Encode(22050, 1, true);
  ASSERT_FALSE(cbr.bytes.empty());
  const Bytes tag1 = TitleTag("one"), tag2 = TitleTag("second tag");
  const Bytes zip = ZipLocalHeader("a.mp3", static_cast<uint32_t>(cbr.bytes.size()));
  // Has the sync bits but cannot be a frame, so the search must pass over it and report offset 4.
  // FrameSizeFollowsEachLayersFormula checks the same word for a rate of 0.
  const Bytes reserved = {0xFF, 0xEA, 0x90, 0x00};  // version bits 01: no rate
  const int64_t n = static_cast<int64_t>(cbr.bytes.size());
  const auto riff = testdata::WrapMpegInRiff(cbr.bytes, 44100, 2);
  // Counted back from the end of the file, so it does not depend on the size of the RIFF headers.
  // A chunk of odd length is followed by a pad byte: 417 bytes of audio begin 418 bytes before the
  // end.
  const int64_t riffStart = static_cast<int64_t>(riff.size() - cbr.bytes.size() - (cbr.bytes.size() & 1));

  const std::vector<Found> cases = {
      {"CBR without a header", cbr.bytes, 0, n, 0, 44100, 2, 0, Seconds(cbr, 44100)},
      {"CBR with an Info header", info.bytes, 0, static_cast<int64_t>(info.bytes.size()), 0, 44100, 2, 0,
       Seconds(info, 44100)},
      {"VBR with Xing", vbr.bytes, 0, static_cast<int64_t>(vbr.bytes.size()), 1, 44100, 2, 0, Seconds(vbr, 44100)},
      {"mono VBR", mono.bytes, 0, static_cast<int64_t>(mono.bytes.size()), 1, 44100, 1, 0, Seconds(mono, 44100)},
      {"48 kHz", at48.bytes, 0, static_cast<int64_t>(at48.bytes.size()), 0, 48000, 2, 0, Seconds(at48, 48000)},
      {"MPEG-2 22,050 Hz", lsf.bytes, 0, static_cast<int64_t>(lsf.bytes.size()), 1, 22050, 2, 1,
       Seconds(lsf, 22050)},
      {"MPEG-2 mono", lsfMono.bytes, 0, static_cast<int64_t>(lsfMono.bytes.size()), 1, 22050, 1, 1,
       Seconds(lsfMono, 22050)},
      {"two ID3v2 tags", Concat({tag1, tag2, cbr.bytes}), static_cast<int64_t>(tag1.size() + tag2.size()), n, 0,
       44100, 2, 0, Seconds(cbr, 44100)},
      {"RIFF wrapper", riff, riffStart, n, 0, 44100, 2, 0, Seconds(cbr, 44100)},
      {"ID3v1 only", Concat({cbr.bytes, testdata::Id3v1Tag({.title = "t"})}), 0, n, 0, 44100, 2, 0,
       Seconds(cbr, 44100)},
      {"ZIP member", Concat({zip, cbr.bytes}), static_cast<int64_t>(zip.size()), n, 0, 44100, 2, 0,
       Seconds(cbr, 44100)},
      {"a header of the reserved version first", Concat({reserved, cbr.bytes}), 4, n, 0, 44100, 2, 0,
       Seconds(cbr, 44100)},
      {"sync 65,535 bytes in", Concat({Bytes(65535, 0), cbr.bytes}), 65535, n, 0, 44100, 2, 0,
       Seconds(cbr, 44100)},
  };
  for (const Found& c : cases) {
    SCOPED_TRACE(c.name);
    const auto s = FindMpegStream(c.file);
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(s->dataStart, c.start);
    EXPECT_EQ(s->dataSize, c.dataSize);
    EXPECT_EQ(s->isVbr, c.isVbr);
    EXPECT_EQ(s->rate, c.rate);
    EXPECT_EQ(s->channels, c.channels);
    EXPECT_EQ(s->lsf, c.lsf);
    const double frameSeconds = (c.lsf ? 576.0 : 1152.0) / c.rate;
    // One frame of tolerance, about 26 ms at 44,100 Hz, since a length worked out from bytes and
    // bit rate need not land on a whole frame.
    EXPECT_NEAR(s->durationSeconds, c.encoderSeconds, frameSeconds);
  }
}

TEST(MpegStream, XingHeaderCarriesTheEncodersFramesAndDelay) {
  for (const auto& [rate, channels] : {std::pair{44100, 2}, {44100, 1}, {22050, 2}, {22050, 1}}) {
    SCOPED_TRACE(testing::Message() << rate << " Hz, " << channels << " channels");
    const auto vbr = Encode(rate, channels, true);
    const auto s = FindMpegStream(vbr.bytes);
    ASSERT_TRUE(s.has_value());
    ASSERT_EQ(s->isVbr, 1);
    // The low four flags announce the frame count, byte count, seek table and quality fields; all
    // four must be present.
    EXPECT_EQ(s->xingFlags & 15u, 15u);
    EXPECT_NEAR(static_cast<double>(s->frames), vbr.frames, 1.0);
    EXPECT_TRUE(s->hasToc);
    // Delay and padding must match exactly, unlike the frame count above, because they decide
    // which samples are trimmed at the two ends.
    EXPECT_EQ(s->encoderDelay, vbr.encoderDelay);
    EXPECT_EQ(s->encoderPadding, vbr.encoderPadding);
  }
}

TEST(MpegStream, ZipMemberLengthIsScaledToTheMembersData) {
  const auto cbr = Encode(44100, 2, false);
  // The header claims only half of the encoded bytes, so a duration taken from the whole remaining
  // file would come out too long.
  const Bytes zip = ZipLocalHeader("a.mp3", static_cast<uint32_t>(cbr.bytes.size() / 2));
  // A central directory after the member makes the file longer than the member.
  const auto file = Concat({zip, cbr.bytes, Bytes(cbr.bytes.size(), 0)});
  const auto s = FindMpegStream(file);
  ASSERT_TRUE(s.has_value());
  EXPECT_TRUE(s->zipMember);
  const double whole = static_cast<double>(s->dataSize) * 8 / 128000;
  // dataSize cancels out, which leaves the member's length × 8 / 128000: a member of 8,000 bytes
  // would last 0.5 s. The halving is the same integer division as in the header, so an odd size
  // does not upset the tight tolerance.
  EXPECT_NEAR(s->durationSeconds, whole * (cbr.bytes.size() / 2) / static_cast<double>(s->dataSize), 1e-9);
  const auto game = FindMpegStream(file, kGameTrackSearch);
  ASSERT_TRUE(game.has_value()) << "the sync search still reaches the frame";
  EXPECT_FALSE(game->zipMember) << "game tracks skip no ZIP header";
  // The ZIP header is only 38 bytes long, so a plain scan for sync ends at the same frame that
  // skipping the header leads to.
  EXPECT_EQ(game->dataStart, s->dataStart);
}

TEST(MpegStream, GameTracksSkipOneTagOnly) {
  const auto cbr = Encode(44100, 2, false);
  const Bytes tag = TitleTag("a");
  // Behind two tags of 64 KiB of padding each the first frame is out of reach.
  const Bytes big = testdata::Id3v2Tag({.padding = 70000}, {});
  EXPECT_EQ(FindMpegStream(Concat({big, big, cbr.bytes}))->dataStart, static_cast<int64_t>(2 * big.size()));
  // After the one tag this search skips, the second tag puts more than 70,000 bytes before the
  // frame, past the 65,535 that a scan can cross.
  EXPECT_FALSE(FindMpegStream(Concat({big, big, cbr.bytes}), kGameTrackSearch).has_value());
  EXPECT_EQ(FindMpegStream(Concat({tag, cbr.bytes}), kGameTrackSearch)->dataStart,
            static_cast<int64_t>(tag.size()));
}

TEST(MpegStream, InputWithoutAStreamFindsNothing) {
  const auto cbr = Encode(44100, 2, false);
  std::mt19937 random(7);
  Bytes noise(200000);
  // The fixed seed repeats the same noise in each run. Sync needs a byte of 0xFF, which the mask
  // rules out.
  for (auto& b : noise) b = static_cast<uint8_t>(random() & 0x7F);  // never a sync byte
  // The four 0x7F bytes hold 7 bits each, a tag size of 268,435,455. The valid frame header right
  // behind them must not be taken for the start of audio, because it lies inside the claimed tag.
  const Bytes hugeTag = {'I', 'D', '3', 3, 0, 0, 0x7F, 0x7F, 0x7F, 0x7F, 0xFF, 0xFB, 0x90, 0x00};
  // The 65,536-byte case is one byte past the furthest offset accepted in
  // EveryWrapperLeadsToTheFirstFrame; together they fix the limit, so changing the search range
  // means changing both.
  const std::vector<std::pair<const char*, Bytes>> cases = {
      {"empty", {}},
      {"three bytes of a header", {0xFF, 0xFB, 0x90}},
      {"zeros", Bytes(100000, 0)},
      {"noise", noise},
      {"an ID3v2 size beyond the file", hugeTag},
      {"a tag and nothing else", TitleTag("x")},
      {"sync 65,536 bytes in", Concat({Bytes(65536, 0), cbr.bytes})},
      {"a frame header inside the ID3v1 tag", testdata::Id3v1Tag({.title = std::string("\xFF\xFB\x90\x00", 4)})},
      {"RIFF without a data chunk",
       {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 0xFF, 0xFF, 0xFF, 0x7F}},
  };
  for (const auto& [name, file] : cases) {
    EXPECT_FALSE(FindMpegStream(file).has_value()) << name;
  }
}

TEST(MpegStream, FrameSizeFollowsEachLayersFormula) {
  using testdata::MpegVersion;
  struct Case {
    testdata::MpegFrameFormat format;
    int bytes, samples;
  };
  const Case cases[] = {
      {{MpegVersion::kMpeg1, 3, 128, 44100, false, false}, 417, 1152},
      {{MpegVersion::kMpeg1, 3, 128, 44100, true, false}, 418, 1152},
      {{MpegVersion::kMpeg1, 1, 448, 32000, true, false}, 676, 384},
      {{MpegVersion::kMpeg1, 2, 384, 48000, false, false}, 1152, 1152},
      {{MpegVersion::kMpeg2, 2, 160, 24000, false, false}, 960, 1152},
      {{MpegVersion::kMpeg2, 3, 64, 22050, false, false}, 208, 576},
      {{MpegVersion::kMpeg25, 3, 32, 11025, false, false}, 208, 576},
      {{MpegVersion::kMpeg2, 1, 64, 22050, false, false}, 136, 384},
  };
  for (const Case& c : cases) {
    const uint32_t word = testdata::MpegHeaderWord(c.format);
    SCOPED_TRACE(testing::Message() << std::hex << word);
    // Stops at a format the test's own writer cannot express, before the shape of a zero word is
    // judged.
    ASSERT_NE(word, 0u);
    const MpegFrameShape shape = ShapeOfMpegHeader(word);
    EXPECT_EQ(shape.frameBytes, c.bytes);
    EXPECT_EQ(shape.samplesPerFrame, c.samples);
    EXPECT_EQ(shape.rate, c.format.sampleRate);
  }
  EXPECT_EQ(ShapeOfMpegHeader(0xFFEA9000).rate, 0) << "the reserved version has no rate";
}

// The argument is a frame's duration cut to whole milliseconds. 1152 samples last 26.12 ms at
// 44,100 Hz and are passed as 26, while 48,000 and 32,000 Hz give exactly 24 and 36.
TEST(MpegStream, SeekCountsEachFrameByItsWholeMilliseconds) {
  EXPECT_EQ(MpegSeekEstimateBytes(26), 4608);  // 1,152 samples at 44,100 Hz (and 576 at 22,050)
  EXPECT_EQ(MpegSeekEstimateBytes(24), 4255);  // 48,000 Hz
  EXPECT_EQ(MpegSeekEstimateBytes(36), 6372);  // 32,000 Hz
}

}  // namespace
}  // namespace miravo::engine
