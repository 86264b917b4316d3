// The MPEG decoder against an independent decoding of the same LAME files:
// both reading paths give exactly libmad's synthesis with the dither, the
// path follows the "Xing" header, seeks land where frame counting says, the
// gain clips as it must, and broken files end cleanly.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "engine/mpeg_decoder.h"
#include "engine/mpeg_memory_decoder.h"
#include "engine/mpeg_source.h"
#include "tests/engine/mpeg_reference.h"
#include "tools/testdata/id3_writer.h"
#include "tools/testdata/mp3_writer.h"
#include "tools/testdata/tone.h"

namespace miravo::engine {
namespace {

using testdata::Bytes;
using testdata::Concat;

testdata::Mp3Stream Encode(int rate, int channels, bool vbr, bool noReservoir = false, double seconds = 2.0) {
  testdata::Mp3Encoding e;
  e.rate = rate;
  e.channels = channels;
  e.vbr = vbr;
  // Rates below 32,000 Hz are MPEG-2 streams with half the samples per frame, and they get the
  // lower bitrate; of the rates used here that is 22,050 Hz.
  e.bitrateKbps = rate >= 32000 ? 128 : 64;
  e.noReservoir = noReservoir;
  const auto frames = static_cast<size_t>(rate * seconds);
  return testdata::EncodeMp3(testdata::Tone(330, frames, channels, rate, 0.6), e);
}

// Copies the bytes instead of casting the pointer, which avoids alignment and aliasing trouble. An
// odd byte at the end would be dropped by the division.
std::vector<int16_t> AsSamples(const std::vector<uint8_t>& bytes) {
  std::vector<int16_t> s(bytes.size() / 2);
  std::memcpy(s.data(), bytes.data(), s.size() * 2);
  return s;
}

// Everything the decoder gives, asked for in pieces of `piece` bytes.
std::vector<uint8_t> DecodeAll(MpegDecoder& decoder, size_t piece) {
  std::vector<uint8_t> out;
  // There is room for one more frame than was asked for, so a call that finishes the frame it is
  // in may run past `piece` without leaving the buffer.
  std::vector<uint8_t> buffer(piece + MpegDecoder::kMaxFramePcmBytes);
  for (;;) {
    const size_t n = decoder.Decode(buffer.data(), piece);
    // Zero bytes is the sign of the end; a short count alone does not stop the loop.
    if (n == 0) break;
    out.insert(out.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n));
  }
  return out;
}

void ExpectSamePcm(const std::vector<int16_t>& got, const std::vector<int16_t>& want) {
  // The sizes are compared first because the loop indexes both vectors. A failed ASSERT leaves
  // only this helper, and the calling test goes on with its next case.
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], want[i]) << "sample " << i;
}

// The reference decodes `mpeg` and the decoder under test opens `file`, so equal output shows that
// tags and containers around the frames add no sound and lose none.
struct File {
  const char* name;
  Bytes mpeg;  // the frames alone
  Bytes file;  // as written to disk
  int channels;
};

std::vector<File> Files() {
  const auto cbr = Encode(44100, 2, false);
  const auto vbr = Encode(44100, 2, true);
  const auto mono = Encode(44100, 1, true);
  const auto at48 = Encode(48000, 2, false);
  const auto lsf = Encode(22050, 2, true);
  const Bytes tag = testdata::Id3v2Tag({}, {{"TIT2", testdata::EncodedContent(0, {testdata::ByteString("x")})}});
  return {
      {"CBR", cbr.bytes, cbr.bytes, 2},
      {"VBR", vbr.bytes, vbr.bytes, 2},
      {"mono VBR", mono.bytes, mono.bytes, 1},
      {"48 kHz", at48.bytes, at48.bytes, 2},
      {"MPEG-2 22,050 Hz", lsf.bytes, lsf.bytes, 2},
      {"two ID3v2 tags and ID3v1", cbr.bytes, Concat({tag, tag, cbr.bytes, testdata::Id3v1Tag({.title = "t"})}),
       2},
      {"RIFF", cbr.bytes, testdata::WrapMpegInRiff(cbr.bytes, 44100, 2), 2},
  };
}

TEST(MpegDecoder, BothPathsGiveLibmadsSynthesisDithered) {
  int index = 0;
  for (const File& f : Files()) {
    SCOPED_TRACE(f.name);
    const std::string path = test::WriteMpegFixture("decode" + std::to_string(index++) + ".mp3", f.file);
    const auto want = test::ReferenceMpegDecode(f.mpeg, f.channels);
    // Guards against comparing two nearly empty results. Two seconds at 44,100 Hz are 88,200
    // samples, about 77 frames of 1,152; the MPEG-2 file has frames of 576 and comes to about the
    // same number.
    ASSERT_GT(want.frames, 50);
    for (const auto readPath : {MpegReadPath::kFrameByFrame, MpegReadPath::kBuffered}) {
      // A stereo frame of 1,152 samples is 4,608 bytes, so 1,000 asks for less than one frame and
      // 65,536 for more than fourteen.
      for (const size_t piece : {size_t{1000}, size_t{65536}}) {
        SCOPED_TRACE(testing::Message() << "path " << static_cast<int>(readPath) << ", pieces of " << piece);
        MpegDecoder decoder;
        ASSERT_TRUE(decoder.Open(path));
        // Set after Open, so both paths run on each file whatever its header would have chosen.
        decoder.SelectPath(readPath);
        ExpectSamePcm(AsSamples(DecodeAll(decoder, piece)), want.pcm);
      }
    }
  }
}

TEST(MpegDecoder, PathFollowsTheXingHeaderAndReadsCarryWholeFrames) {
  int index = 0;
  for (const File& f : Files()) {
    SCOPED_TRACE(f.name);
    const std::string path = test::WriteMpegFixture("source" + std::to_string(index++) + ".mp3", f.file);
    EngineState state;
    FeederFlags flags;
    MpegOptions options;
    options.mp3DecoderPath = 7;  // whatever was stored is rewritten
    MpegSource source(state, flags, options);
    ASSERT_TRUE(source.Open(path));
    const int xing = source.decoder().info().isVbr;
    // Opening the source stores the path it chose: 1 for a file whose header marks it as VBR, 0
    // otherwise.
    EXPECT_EQ(options.mp3DecoderPath, xing);
    EXPECT_EQ(static_cast<int>(source.decoder().path()), xing);
    EXPECT_EQ(state.channels, f.channels);
    EXPECT_EQ(state.rate, source.decoder().info().rate);

    // Reads of odd sizes, the gain at x2: the reference doubled and clipped.
    options.mp3Gain = 3;
    const auto want = test::ReferenceMpegDecode(f.mpeg, f.channels);
    std::vector<int16_t> got;
    std::vector<uint8_t> buffer(20000);
    uint32_t n = 0;
    do {
      // 19,998 is even but no multiple of 4, so a stereo read ends between the left and the right
      // sample, and the next one must go on with the right. Only a full read continues the loop; a
      // shorter one, zero included, is the end.
      n = source.Read(buffer.data(), 19998);
      got.insert(got.end(), reinterpret_cast<int16_t*>(buffer.data()),
                 reinterpret_cast<int16_t*>(buffer.data()) + n / 2);
    } while (n == 19998);
    ASSERT_EQ(got.size(), want.pcm.size());
    for (size_t i = 0; i < got.size(); ++i) {
      // The limits are not symmetric: 20,000 becomes 32,767 while -20,000 becomes -32,766.
      const int doubled = std::clamp(want.pcm[i] * 2, -32766, 32767);
      ASSERT_EQ(got[i], doubled) << i;
    }
  }
}

TEST(MpegDecoder, GainMultipliesTruncatesAndClips) {
  struct Case {
    int32_t code;
    int16_t in, out;
  };
  // The rows fit factors of 1.5, 2, 2.5 and 3 for codes 2 to 5. Fractions are cut toward zero: 3 *
  // 2.5 = 7.5 gives 7, and -7.5 gives -7. Codes 0, 1 and 6 leave the sample alone, without even
  // the lower clip limit, as -32,768 at code 1 shows.
  const Case cases[] = {
      {5, 20000, 32767}, {5, -20000, -32766}, {5, 1000, 3000},     {4, 3, 7},           {4, -3, -7},
      {2, 21845, 32767}, {2, 21844, 32766},   {2, -21845, -32766}, {3, -16383, -32766}, {1, -32768, -32768},
      {0, 20000, 20000}, {6, 20000, 20000},   {3, 0, 0},
  };
  for (const Case& c : cases) {
    int16_t sample = c.in;
    ApplyMp3Gain(&sample, 1, c.code);
    EXPECT_EQ(sample, c.out) << "gain " << c.code << " on " << c.in;
  }
}

TEST(MpegDecoder, DitherMatchesItsDefinitionAndCountsClipping) {
  // A fixed seed gives the same sequence on each run, so a failing index can be reproduced.
  std::mt19937 random(11);
  std::uniform_int_distribution<int32_t> any(-(1 << 30), 1 << 30);  // up to 4x full scale
  // The dither carries state from one sample to the next, so both sides keep one channel for the
  // whole run and must see the same samples in the same order.
  DitherChannel channel;
  DitherState stats;
  test::ReferenceDitherChannel reference;
  int clipped = 0;
  for (int i = 0; i < 200000; ++i) {
    // Runs of loud samples, quiet ones and the edges of the range.
    int32_t s = any(random);
    // A 64th of the range is at most 1/16 of full scale, which stays well clear of clipping.
    if (i % 3 == 1) s /= 64;
    // Comes after the division so that the extremes stay whole: indices 1,000, 3,000 and so on get
    // the largest value, 0, 2,000 and so on the smallest.
    if (i % 1000 == 0) s = i % 2000 ? 0x7FFFFFFF : static_cast<int32_t>(0x80000000u);
    ASSERT_EQ(DitherSample(s, channel, stats), test::ReferenceDither(s, reference, &clipped)) << i;
  }
  EXPECT_EQ(stats.clippedSamples, static_cast<uint64_t>(clipped));
  // Makes sure that clipping was really exercised. Two thirds of the samples are drawn from up to
  // 4x full scale, and about three quarters of those exceed it, so some 100,000 are expected.
  EXPECT_GT(clipped, 1000);
  EXPECT_GT(stats.clipPeak, 0);
}

TEST(MpegDecoder, FadeInRampsTheFirstHundredFramesOfEveryChannel) {
  mad_pcm pcm{};
  pcm.channels = 1;  // a mono frame doubled into stereo
  pcm.length = 300;
  for (unsigned i = 0; i < pcm.length; ++i) pcm.samples[0][i] = MAD_F_ONE / 2;  // half scale
  DitherState state;
  state.fadeInFramesLeft = kMpegFadeInFrames;
  std::vector<int16_t> out(600);
  // 300 frames of two 16-bit samples make 1,200 bytes, although the input has a single channel.
  ASSERT_EQ(ConvertMadPcm(pcm, 2, state, reinterpret_cast<uint8_t*>(out.data())), 1200u);
  // Each output channel has dither state of its own, even when both are fed from the same mono
  // samples.
  test::ReferenceDitherChannel reference[2];
  for (int frame = 0; frame < 300; ++frame) {
    // The product needs 64 bits: half scale is 2^27, which times 99 no longer fits in 32. Frame 50
    // gets half of half scale, 8,192 in 16 bits, and from frame 100 on the gain is full.
    const int64_t gained = frame < 100 ? int64_t{MAD_F_ONE / 2} * frame / 100 : MAD_F_ONE / 2;
    for (int c = 0; c < 2; ++c) {
      ASSERT_EQ(out[frame * 2 + c], test::ReferenceDither(static_cast<int32_t>(gained), reference[c]))
          << "frame " << frame << " channel " << c;
    }
  }
  EXPECT_NEAR(out[0], 0, 1);
  EXPECT_NEAR(out[100], 8192, 2);  // frame 50 at gain 0.5
  EXPECT_NEAR(out[599], 16384, 2);
  // The count has run out, so the next converted frame would not be faded again.
  EXPECT_EQ(state.fadeInFramesLeft, 0);
}

TEST(MpegDecoder, SeekLandsWhereFrameCountingSays) {
  // Without the bit reservoir every frame decodes on its own, so what is left
  // after a seek tells exactly how many frames it passed over.
  const auto stereo = Encode(44100, 2, false, true);
  const auto at48 = Encode(48000, 2, false, true);
  const auto mono = Encode(44100, 1, false, true);
  struct Case {
    const char* name;
    const testdata::Mp3Stream& stream;
    MpegReadPath path;
    int64_t target;
    int framesPassed;  // -1: the seek fails
  };
  // At 44,100 Hz in stereo a frame is 1,152 * 4 = 4,608 bytes. Path A goes on until its count is
  // beyond the target, so a target of exactly ten frames passes 11; path B stops once the target
  // is reached, so one frame passes 1. A target of 0 passes none on either path.
  const Case cases[] = {
      {"A, start", stereo, MpegReadPath::kFrameByFrame, 0, 0},
      {"A, inside the first frame", stereo, MpegReadPath::kFrameByFrame, 4607, 1},
      {"A, one frame: passes beyond it", stereo, MpegReadPath::kFrameByFrame, 4608, 2},
      {"A, ten frames", stereo, MpegReadPath::kFrameByFrame, 46080, 11},
      {"B, start", stereo, MpegReadPath::kBuffered, 0, 0},
      {"B, one frame", stereo, MpegReadPath::kBuffered, 4608, 1},
      {"B, a little more", stereo, MpegReadPath::kBuffered, 4612, 2},
      {"B, in whole units of 4", stereo, MpegReadPath::kBuffered, 4611, 1},
      {"B, 48 kHz counts 4,255 per frame", at48, MpegReadPath::kBuffered, 42550, 10},
      {"A, 48 kHz", at48, MpegReadPath::kFrameByFrame, 42550, 10},
      {"A, 48 kHz, just beyond ten frames", at48, MpegReadPath::kFrameByFrame, 42552, 11},
      {"B, mono: a frame is 2,304 bytes", mono, MpegReadPath::kBuffered, 2304, 1},
      {"B, mono, five frames", mono, MpegReadPath::kBuffered, 5 * 2304, 5},
      {"A, beyond the end fails", stereo, MpegReadPath::kFrameByFrame, 1 << 30, -1},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = test::WriteMpegFixture("seek" + std::to_string(index++) + ".mp3", c.stream.bytes);
    // The top two bits of a frame header's fourth byte are the channel mode, and 3 means a single
    // channel. This works because the encoded stream starts with a frame header, with no tag in
    // front.
    const int channels = c.stream.bytes[3] >> 6 == 3 ? 1 : 2;
    const auto whole = test::ReferenceMpegDecode(c.stream.bytes, channels);
    const size_t frameBytes = 1152u * channels * 2;
    // Checks that each reference frame yields `frameBytes`, which the count of frames left after
    // the seek relies on.
    ASSERT_EQ(whole.pcm.size() * 2, whole.frames * frameBytes);
    MpegDecoder decoder;
    ASSERT_TRUE(decoder.Open(path));
    decoder.SelectPath(c.path);
    DecodeAll(decoder, 10000);  // the seek may come from anywhere
    const bool ok = decoder.Seek(c.target, channels);
    const size_t left = DecodeAll(decoder, 10000).size();
    if (c.framesPassed < 0) {
      EXPECT_FALSE(ok);
      // After a failed seek the decoder gives nothing more, rather than going on from where it
      // was.
      EXPECT_EQ(left, 0u);
    } else {
      EXPECT_TRUE(ok);
      EXPECT_EQ(left, (whole.frames - c.framesPassed) * frameBytes);
    }
  }
}

TEST(MpegDecoder, BrokenFilesEndCleanly) {
  const auto cbr = Encode(44100, 2, false);
  const auto vbr = Encode(44100, 2, true);
  std::mt19937 random(3);
  Bytes noise(300000);
  for (auto& b : noise) b = static_cast<uint8_t>(random());
  Bytes damaged = vbr.bytes;
  // The first 2,000 bytes stay intact, so the file opens as a stream and the damage is met while
  // decoding.
  for (size_t i = 2000; i < damaged.size(); i += 997) damaged[i] ^= 0x5A;
  // An ID3v2 size holds 7 bits per byte, so four times 0x7F claims 2^28 - 1 bytes, about 268
  // million, for a tag in front of a short file.
  const Bytes hugeTag = Concat({{'I', 'D', '3', 3, 0, 0, 0x7F, 0x7F, 0x7F, 0x7F}, cbr.bytes});
  const std::vector<std::pair<const char*, Bytes>> cases = {
      {"CBR cut inside a frame", Bytes(cbr.bytes.begin(), cbr.bytes.begin() + 20000)},
      {"VBR cut inside a frame", Bytes(vbr.bytes.begin(), vbr.bytes.begin() + 20011)},
      {"VBR cut after its header", Bytes(vbr.bytes.begin(), vbr.bytes.begin() + 40)},
      {"zeros", Bytes(50000, 0)},
      {"noise", noise},
      {"damaged frames", damaged},
      {"ID3v2 size beyond the file", hugeTag},
  };
  int index = 0;
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    const std::string path = test::WriteMpegFixture("broken" + std::to_string(index++) + ".mp3", bytes);
    for (const auto readPath : {MpegReadPath::kFrameByFrame, MpegReadPath::kBuffered}) {
      MpegDecoder decoder;
      // Either result of Open is accepted. After a refusal a decode must return 0 without touching
      // the null buffer.
      if (!decoder.Open(path)) {
        EXPECT_EQ(decoder.Decode(nullptr, 0), 0u);
        continue;
      }
      decoder.SelectPath(readPath);
      const auto pcm = DecodeAll(decoder, 8192);
      // Never more than one frame of output per input byte's worth of frames.
      EXPECT_LE(pcm.size(), (bytes.size() / 96 + 2) * MpegDecoder::kMaxFramePcmBytes);
      // Path B must always manage to return to the start, even in a broken file; on path A either
      // result passes.
      EXPECT_TRUE(decoder.Seek(0, 2) || readPath == MpegReadPath::kFrameByFrame);
      // Here it is path A that is held to a result: a target of 2^40 bytes must fail. On path B
      // either passes.
      EXPECT_FALSE(decoder.Seek(int64_t{1} << 40, 2) && readPath == MpegReadPath::kFrameByFrame);
    }
  }
  MpegDecoder decoder;
  EXPECT_FALSE(decoder.Open("/nonexistent/file.mp3"));
  EXPECT_EQ(decoder.Decode(nullptr, 100), 0u);
}

TEST(MpegDecoder, TruncatedStreamStillGivesItsWholeFrames) {
  const auto cbr = Encode(44100, 2, false);
  const Bytes cut(cbr.bytes.begin(), cbr.bytes.begin() + 30000);  // 71 whole frames and a part
  const std::string path = test::WriteMpegFixture("cut.mp3", cut);
  const auto want = test::ReferenceMpegDecode(cut, 2);
  for (const auto readPath : {MpegReadPath::kFrameByFrame, MpegReadPath::kBuffered}) {
    MpegDecoder decoder;
    ASSERT_TRUE(decoder.Open(path));
    decoder.SelectPath(readPath);
    const auto got = AsSamples(DecodeAll(decoder, 4096));
    // Must hold before the loop below, which indexes `got` by the reference's length.
    ASSERT_GE(got.size(), want.pcm.size());
    // The part of a frame at the end: path A plays it as silence, path B drops it.
    EXPECT_LE(got.size(), want.pcm.size() + 1152 * 2);
    // The bound leaves the last 2,304 samples of the reference, one stereo frame, out of the exact
    // comparison.
    for (size_t i = 0; i + 1152 * 2 < want.pcm.size(); ++i) ASSERT_EQ(got[i], want.pcm[i]) << i;
  }
}

}  // namespace
}  // namespace miravo::engine
