// The chunked MS ADPCM stream decoder: the arithmetic of one nibble, the three
// entry forms, budgets, readiness, a decode stopped and started again, and
// broken input.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "engine/ms_adpcm.h"
#include "tools/testdata/ms_adpcm_encoder.h"
#include "tools/testdata/tone.h"

namespace miravo::engine {
namespace {

using testdata::EncodeMsAdpcmStream;
using testdata::kMsAdpcmFramesPerBlock;
using testdata::MsAdpcmStreamSpec;

// What one decoder call left behind, copied out so that tests can compare it after the buffers are
// gone.
struct Decoded {
  int result = 0;
  std::vector<int16_t> pcm;
  MsAdpcmCursor cursor;
  int32_t ready = 0;
  int64_t published = 0;
};

// Runs the decoder once over the complete input, with separate flags so that becoming ready cannot
// abort it. A full block turns 2048 bytes into 2036 frames of 4 bytes, just under four times its
// size, so the default of six times always has room. A capacity of 0 selects that default; a test
// of tiny buffers must pass at least 1.
Decoded Decode(const std::vector<uint8_t>& input, MsAdpcmForm form, int64_t budget = 0, size_t capacity = 0) {
  std::vector<uint8_t> out(capacity ? capacity : input.size() * 6 + 64);
  std::atomic<int32_t> ready{0}, abort{0};
  std::atomic<int64_t> published{0};
  Decoded d;
  d.result = DecodeMsAdpcmStream(input, out, form, budget, {&ready, &abort, &published}, &d.cursor);
  // cursor.output counts bytes, and a sample has two.
  d.pcm.resize(d.cursor.output / 2);
  if (!d.pcm.empty()) std::memcpy(d.pcm.data(), out.data(), d.pcm.size() * 2);
  d.ready = ready;
  d.published = published;
  return d;
}

// Index 0 is the left channel and 1 the right. sample1 is the newer of the two starting samples
// and sample2 the older, so sample2 is output first even though it is stored last.
struct BlockHeader {
  uint8_t predictor[2];
  int16_t delta[2], sample1[2], sample2[2];
};

// A bare stream (form C): one chunk header and one block.
std::vector<uint8_t> OneBlock(const BlockHeader& h, const std::vector<uint8_t>& data) {
  // The 8 bytes of the chunk header are filler: the expected samples must come out whatever they
  // hold.
  std::vector<uint8_t> b(8, 0xEE);
  b.push_back(h.predictor[0]);
  b.push_back(h.predictor[1]);
  for (int16_t v : {h.delta[0], h.delta[1], h.sample1[0], h.sample1[1], h.sample2[0], h.sample2[1]}) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8));
  }
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

std::vector<int16_t> Music(size_t frames) { return testdata::Melody(7, frames, 2, 44100, 4410); }

// Signal power over error power in decibels: an error of a tenth of the amplitude gives 20 dB.
// Noise is raised to at least 1, so identical inputs give a finite figure instead of a division by
// zero. `test` must be at least as long as `reference`.
double SnrDb(const std::vector<int16_t>& reference, const std::vector<int16_t>& test) {
  double signal = 0, noise = 0;
  for (size_t i = 0; i < reference.size(); ++i) {
    signal += static_cast<double>(reference[i]) * reference[i];
    noise += (static_cast<double>(reference[i]) - test[i]) * (static_cast<double>(reference[i]) - test[i]);
  }
  return 10 * std::log10(signal / std::max(noise, 1.0));
}

// The high nibble belongs to the left channel and the low one to the right. In the first case the
// left channel goes 100 + 7 × 16 = 212, then 212 + 7 × 38 = 478, and the right -100 + 112 = 12,
// then 12 + 266 = 278. Each output starts with the two header frames, before any nibble is
// decoded.
TEST(MsAdpcm, NibbleArithmetic) {
  struct Case {
    const char* what;
    BlockHeader header;
    std::vector<uint8_t> data;
    std::vector<int16_t> expected;  // the whole output, header frames first
  };
  const Case cases[] = {
      // 0x77, delta 16: prediction + 7 × 16; delta becomes 16 × 614 / 256 = 38, then 91.
      {"0x77 with delta 16",
       {{0, 0}, {16, 16}, {100, -100}, {50, 0}},
       {0x77, 0x77},
       {50, 0, 100, -100, 212, 12, 478, 278}},
      // (−1 × 192 + 0 × 64) / 256 truncates to 0, not −1.
      {"division truncates toward zero", {{3, 3}, {16, 16}, {-1, -1}, {0, 0}}, {0x00}, {0, 0, -1, -1, 0, 0}},
      // −8 × 20 = −160; delta 20 × 768 / 256 = 60 for the next one. The
      // right channel's predictor 2 has coefficients 0, 0: it predicts 0.
      {"negative nibble", {{0, 2}, {20, 20}, {0, 5}, {0, 5}}, {0x88, 0x80}, {0, 5, 0, 5, -160, -160, -640, 0}},
      {"results are clamped",
       {{1, 1}, {1000, 1000}, {32000, -32000}, {0, 0}},
       {0x78},
       {0, 0, 32000, -32000, 32767, -32768}},
      // 16 × 230 / 256 = 14 is raised to 16 again.
      {"delta stays at least 16", {{0, 0}, {16, 16}, {0, 0}, {0, 0}}, {0x00, 0x11}, {0, 0, 0, 0, 0, 0, 16, 16}},
  };
  for (const Case& c : cases) {
    const Decoded d = Decode(OneBlock(c.header, c.data), MsAdpcmForm::kC, 1 << 20);
    EXPECT_EQ(d.pcm, c.expected) << c.what;
  }
}

TEST(MsAdpcm, RoundTripThroughOurEncoderInFormsAAndC) {
  const auto music = Music(100000);  // five chunks, the last block short
  for (bool header : {true, false}) {
    const auto s = EncodeMsAdpcmStream(music, MsAdpcmStreamSpec{header, -1});
    const Decoded d = header ? Decode(s.bytes, MsAdpcmForm::kA)
                             : Decode(s.bytes, MsAdpcmForm::kC, static_cast<int64_t>(s.bytes.size()));
    EXPECT_EQ(d.result, 0);
    ASSERT_EQ(d.pcm.size(), music.size()) << header;
    // The codec is lossy, so the exact comparison is with the encoder's own reconstruction. The
    // SNR check against the original catches an encoder and decoder that agree on a wrong signal.
    EXPECT_EQ(d.pcm, s.decoded) << "exactly what the encoder reconstructed, header " << header;
    EXPECT_GT(SnrDb(music, d.pcm), 30.0) << header;
    EXPECT_EQ(d.published, static_cast<int64_t>(d.pcm.size() * 2));
  }
}

TEST(MsAdpcm, EveryPredictorRoundTrips) {
  const auto music = Music(5000);
  // 0 to 6 are the predictors the format defines; GarbageAndUnknownPredictorsEndCleanly covers 7.
  for (int p = 0; p < 7; ++p) {
    const auto s = EncodeMsAdpcmStream(music, MsAdpcmStreamSpec{false, p});
    EXPECT_EQ(Decode(s.bytes, MsAdpcmForm::kC, 1 << 30).pcm, s.decoded) << "predictor " << p;
  }
}

TEST(MsAdpcm, FormBSilencesTheNibbleFramesOfItsFirstBlockOnly) {
  const auto s = EncodeMsAdpcmStream(Music(3 * kMsAdpcmFramesPerBlock));
  const Decoded a = Decode(s.bytes, MsAdpcmForm::kA);
  const Decoded b = Decode(s.bytes, MsAdpcmForm::kB, static_cast<int64_t>(s.bytes.size()));
  ASSERT_EQ(b.pcm.size(), a.pcm.size());
  // Two header frames of two channels make four samples.
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(b.pcm[i], a.pcm[i]) << "header frames sound, sample " << i;
  bool aHadSound = false;
  for (size_t i = 4; i < 2036 * 2; ++i) {
    ASSERT_EQ(b.pcm[i], 0) << "sample " << i;
    // Guards against an empty proof: if form A were silent here too, the zeros in form B would
    // show nothing.
    aHadSound |= a.pcm[i] != 0;
  }
  EXPECT_TRUE(aHadSound);
  // The decoder state advanced through the silence: the rest is identical.
  for (size_t i = 2036 * 2; i < a.pcm.size(); ++i) ASSERT_EQ(b.pcm[i], a.pcm[i]) << "sample " << i;
}

// The budget is spent by block headers, 14 bytes each, and by data bytes, one per frame. With 14 +
// 100, the 99th data byte leaves 1 and decoding stops at 2 + 99 frames. The form B case comes out
// exact only because the file header and the 8-byte chunk header are not charged.
TEST(MsAdpcm, BudgetStopsAfterTheFrameThatLeavesLessThanTwo) {
  const auto bare = EncodeMsAdpcmStream(Music(5 * kMsAdpcmFramesPerBlock), MsAdpcmStreamSpec{false, -1});
  const auto wav = EncodeMsAdpcmStream(Music(5 * kMsAdpcmFramesPerBlock));
  struct Case {
    MsAdpcmForm form;
    const std::vector<uint8_t>* bytes;
    int64_t budget;
    size_t frames;
  };
  const Case cases[] = {
      {MsAdpcmForm::kC, &bare.bytes, 14 + 100, 2 + 99},  // 99 data bytes leave 1
      {MsAdpcmForm::kC, &bare.bytes, 14 + 101, 2 + 100},
      {MsAdpcmForm::kB, &wav.bytes, 14 + 2034 + 14 + 10, 2036 + 2 + 9},
      {MsAdpcmForm::kC, &bare.bytes, 15, 2},       // the header alone leaves 1
      {MsAdpcmForm::kA, &wav.bytes, 1, 5 * 2036},  // form A has no budget
  };
  for (const Case& c : cases) {
    const Decoded d = Decode(*c.bytes, c.form, c.budget);
    EXPECT_EQ(d.pcm.size(), c.frames * 2) << "budget " << c.budget;
  }
}

// The two header frames of each block do not count toward readiness. If they did, the 17 blocks of
// the 32,767 case would add 136 bytes and make it ready one frame early. Form A is ready after
// only 100 nibble frames because reaching the end of its stream also sets the flag.
TEST(MsAdpcm, ReadyWhenTheNibbleFramesReach131072Bytes) {
  // 32,768 nibble frames are 131,072 bytes: 16 full blocks and 224 more.
  struct Case {
    MsAdpcmForm form;
    bool header;
    size_t nibbleFrames;
    int32_t ready;
  };
  for (const Case& c : {Case{MsAdpcmForm::kC, false, 32767, 0}, Case{MsAdpcmForm::kC, false, 32768, 1},
                        Case{MsAdpcmForm::kB, true, 32767, 0}, Case{MsAdpcmForm::kA, true, 100, 1}}) {
    // Rounds up to whole blocks: 32,768 / 2034 gives 17. Each block then adds its two header
    // frames to the length of the music.
    const size_t blocks = (c.nibbleFrames + 2033) / 2034;
    const auto s = EncodeMsAdpcmStream(Music(c.nibbleFrames + 2 * blocks), MsAdpcmStreamSpec{c.header, -1});
    const Decoded d = Decode(s.bytes, c.form, 1 << 30);
    EXPECT_EQ(d.cursor.nibbleBytes, static_cast<int64_t>(c.nibbleFrames) * 4);
    EXPECT_EQ(d.ready, c.ready) << c.nibbleFrames << " nibble frames";
  }
}

TEST(MsAdpcm, ADecodeStoppedByAbortAndStartedAgainEqualsAWholeDecode) {
  const auto s = EncodeMsAdpcmStream(Music(100000));
  for (MsAdpcmForm form : {MsAdpcmForm::kA, MsAdpcmForm::kB}) {
    const Decoded whole = Decode(s.bytes, form, 1 << 30);
    std::vector<uint8_t> out(s.bytes.size() * 6);
    std::atomic<int64_t> published{0};
    MsAdpcmCursor cursor;
    // Form A: ready and abort share one flag, so the abort comes the frame the
    // track becomes ready, inside block 16. Form B: abort is set from the start.
    std::atomic<int32_t> shared{form == MsAdpcmForm::kB ? 1 : 0};
    // A result of 1 means aborted, where a decode that runs to its end gives 0.
    ASSERT_EQ(DecodeMsAdpcmStream(s.bytes, out, form, 1 << 30, {&shared, &shared, &published}, &cursor), 1);
    const size_t block = form == MsAdpcmForm::kA ? 16 : 0;
    EXPECT_EQ(cursor.output, block * 2036 * 4) << "left at the start of the block it stopped in";
    // The file header, one 8-byte header per chunk of ten blocks entered so far, and the blocks
    // already finished. For block 16 that is 44 + 2 × 8 + 16 × 2048 = 32828.
    EXPECT_EQ(cursor.input, 44 + (block / 10 + 1) * 8 + block * 2048);
    std::atomic<int32_t> ready{0}, abort{0};
    // Continues from the same cursor into the same buffer, so the partly written block is decoded
    // again over itself. The budget given here is 0, yet form B must still reach the length of the
    // whole decode.
    ASSERT_EQ(DecodeMsAdpcmStream(s.bytes, out, form, 0, {&ready, &abort, &published}, &cursor), 0);
    ASSERT_EQ(cursor.output, whole.pcm.size() * 2);
    EXPECT_EQ(std::memcmp(out.data(), whole.pcm.data(), cursor.output), 0);
    EXPECT_EQ(published, static_cast<int64_t>(cursor.output));
  }
}

TEST(MsAdpcm, DecodingAsTheBytesArriveEqualsAWholeDecode) {
  // 23 blocks: the last chunk is short, and the last block of form A is cut.
  const auto wav = EncodeMsAdpcmStream(Music(23 * kMsAdpcmFramesPerBlock - 300));
  const auto bare = EncodeMsAdpcmStream(Music(23 * kMsAdpcmFramesPerBlock - 300), MsAdpcmStreamSpec{false, -1});
  struct Case {
    MsAdpcmForm form;
    const std::vector<uint8_t>* bytes;
    int64_t budget;
  };
  for (const Case& c : {Case{MsAdpcmForm::kA, &wav.bytes, 0}, Case{MsAdpcmForm::kB, &wav.bytes, 1 << 30},
                        Case{MsAdpcmForm::kC, &bare.bytes, 1 << 30}, Case{MsAdpcmForm::kC, &bare.bytes, 30000}}) {
    const Decoded whole = Decode(*c.bytes, c.form, c.budget);
    // From single bytes, which stop the decoder at each possible position, through one block and
    // one chunk with its header, up to a piece larger than the file, which delivers it in one
    // call.
    for (size_t piece : {size_t{1}, size_t{777}, size_t{2048}, size_t{20480 + 8}, size_t{100000}}) {
      std::vector<uint8_t> out(c.bytes->size() * 6 + 64);
      std::atomic<int32_t> ready{0}, abort{0};
      std::atomic<int64_t> published{0};
      MsAdpcmCursor cursor;
      // Each round passes a longer prefix of the same bytes, not just the new ones, and the cursor
      // remembers how far decoding got. Running out of bytes is no error: the call returns 0 and
      // waits for more.
      for (size_t have = std::min(piece, c.bytes->size());; have = std::min(have + piece, c.bytes->size())) {
        const bool complete = have == c.bytes->size();
        ASSERT_EQ(DecodeMsAdpcmStream(std::span<const uint8_t>(c.bytes->data(), have), out, c.form, c.budget,
                                      {&ready, &abort, &published}, &cursor, complete),
                  0);
        if (!complete) {
          // Only the cases with a budget of 1 << 30 are held to this; the one with 30000 uses up
          // its budget before its bytes end.
          EXPECT_FALSE(cursor.finished && c.budget > (1 << 20)) << "only the end or the budget finishes";
        }
        if (complete || cursor.finished) break;
      }
      ASSERT_EQ(cursor.output, whole.pcm.size() * 2) << "piece " << piece;
      EXPECT_EQ(std::memcmp(out.data(), whole.pcm.data(), cursor.output), 0) << "piece " << piece;
      EXPECT_EQ(ready, whole.ready) << "piece " << piece;
      // A finished stream stays finished.
      const size_t end = cursor.output;
      DecodeMsAdpcmStream(*c.bytes, out, c.form, c.budget, {&ready, &abort, &published}, &cursor, true);
      EXPECT_EQ(cursor.output, end);
    }
  }
}

// Whatever the cut, the result must be 0 and the samples a prefix of the whole decode. The first
// block starts at 52, after 44 bytes of file header and 8 of chunk header, so 52 + 13 ends one
// byte short of a block header and 52 + 14 just completes it.
TEST(MsAdpcm, TruncatedStreamsDecodeAsFarAsTheyGo) {
  const auto s = EncodeMsAdpcmStream(Music(30000));
  const Decoded whole = Decode(s.bytes, MsAdpcmForm::kA);
  // Inside the header, the chunk header, a block header, a block, the second chunk header.
  for (size_t cut : {0, 10, 44, 50, 52 + 13, 52 + 14, 52 + 700, 52 + 3 * 2048 + 1, 52 + 20480 + 3}) {
    const std::vector<uint8_t> part(s.bytes.begin(), s.bytes.begin() + cut);
    const Decoded d = Decode(part, MsAdpcmForm::kA, 0, s.bytes.size() * 6);
    EXPECT_EQ(d.result, 0);
    ASSERT_LE(d.pcm.size(), whole.pcm.size()) << cut;
    EXPECT_TRUE(std::equal(d.pcm.begin(), d.pcm.end(), whole.pcm.begin())) << cut;
    EXPECT_EQ(d.ready, 1) << "form A is ready when its stream ends";
  }
  // 52 + 700 bytes: a block cut after 686 data bytes still gives its frames.
  const std::vector<uint8_t> part(s.bytes.begin(), s.bytes.begin() + 52 + 700);
  EXPECT_EQ(Decode(part, MsAdpcmForm::kA).pcm.size(), (2u + 686u) * 2);
}

TEST(MsAdpcm, GarbageAndUnknownPredictorsEndCleanly) {
  // A second block naming predictor 7 ends the stream after the first.
  auto s = EncodeMsAdpcmStream(Music(3 * kMsAdpcmFramesPerBlock));
  // The first byte of the second block, its left predictor: 44 + 8 bytes of headers and one block
  // of 2048 lie before it.
  s.bytes[44 + 8 + 2048] = 7;
  EXPECT_EQ(Decode(s.bytes, MsAdpcmForm::kA).pcm.size(), 2036u * 2);

  std::mt19937 random(5);
  for (size_t size : {1, 13, 60, 2100, 50000}) {
    std::vector<uint8_t> garbage(size);
    for (auto& b : garbage) b = static_cast<uint8_t>(random());
    for (MsAdpcmForm form : {MsAdpcmForm::kA, MsAdpcmForm::kB, MsAdpcmForm::kC}) {
      // The two spare bytes must stay unused, since output grows by whole frames of 4 bytes.
      const size_t capacity = 4 * size + 2;  // not even a whole number of frames
      const Decoded d = Decode(garbage, form, static_cast<int64_t>(size), capacity);
      EXPECT_EQ(d.result, 0);
      EXPECT_LE(d.cursor.output, capacity);
      EXPECT_EQ(d.cursor.output % 4, 0u);
    }
  }
}

// Each capacity has 3 bytes too few for another frame, so exactly `frames` frames fit. The 3 also
// keeps the case of 0 frames from passing a capacity of 0, which Decode would replace with its
// default. The sizes stop decoding before and between the header frames, at a block's end, one
// frame into the next block, and inside a later one.
TEST(MsAdpcm, OutputThatDoesNotFitIsDroppedAndDecodingEnds) {
  const auto s = EncodeMsAdpcmStream(Music(20000));
  const Decoded whole = Decode(s.bytes, MsAdpcmForm::kA);
  for (size_t frames : {0, 1, 2, 3, 2036, 2037, 9999}) {
    const Decoded d = Decode(s.bytes, MsAdpcmForm::kA, 0, frames * 4 + 3);
    ASSERT_EQ(d.pcm.size(), frames * 2) << frames;
    EXPECT_TRUE(std::equal(d.pcm.begin(), d.pcm.end(), whole.pcm.begin())) << frames;
  }
}

}  // namespace
}  // namespace miravo::engine
