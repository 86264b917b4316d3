// The ADP decoder of "music.pak" entries: the nibble arithmetic, the LZ stage
// with its overlapping and broken references, the end fade, readiness and
// abort, and broken input.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "engine/adp_decoder.h"
#include "tools/testdata/adp_encoder.h"
#include "tools/testdata/tone.h"

namespace miravo::engine {
namespace {

using testdata::EncodeAdp;
using testdata::LzCompress;

struct Decoded {
  AdpResult result;
  std::vector<int16_t> pcm;
  int32_t ready = 0;
  int64_t published = 0;
};

Decoded Decode(const std::vector<uint8_t>& entry, size_t capacity = 0, std::atomic<int32_t>* abort = nullptr) {
  std::vector<uint8_t> out(capacity ? capacity : entry.size() * 6 + 64);
  std::atomic<int32_t> ready{0}, noAbort{0};
  std::atomic<int64_t> published{0};
  Decoded d;
  d.result = DecodeAdp(entry, out, {&ready, abort ? abort : &noAbort, &published});
  d.pcm.resize(d.result.outputBytes / 2);
  if (!d.pcm.empty()) std::memcpy(d.pcm.data(), out.data(), d.pcm.size() * 2);
  d.ready = ready;
  d.published = published;
  return d;
}

// 16 header bytes, then the given nibble bytes.
std::vector<uint8_t> Raw(const std::vector<uint8_t>& bytes) {
  std::vector<uint8_t> raw(16 + bytes.size(), 0x5A);
  std::copy(bytes.begin(), bytes.end(), raw.begin() + 16);
  return raw;
}

float FadeFactor(int64_t k) { return static_cast<float>(44100 - std::max<int64_t>(k - 1, 0)) / 44100.0f; }

TEST(Adp, NibblesDecodeWithoutTheStepEighthTermAndShortEntriesFadeFromTheStart) {
  // Step 7, nibble 7: (7 × 7) >> 2 = 12 (standard IMA ADPCM would add 7/8 and
  // give 13); index 0 + 8. Step 16: (16 × 7) >> 2 = 28. Then step 34 at index
  // 16: nibble F is −((34 × 7) >> 2) = −59, nibble 0 adds nothing.
  // The entry is shorter than 44,100 frames, so the fade covers it all:
  // frames 0 and 1 keep their value, frame 2 is scaled by 44,099 / 44,100.
  const Decoded d = Decode(LzCompress(Raw({0x77, 0x77, 0xF0}), true));
  EXPECT_EQ(d.pcm, (std::vector<int16_t>{12, 12, 40, 40, -18, 39}));
  EXPECT_FALSE(d.result.aborted);
  EXPECT_EQ(d.ready, 1);
  EXPECT_EQ(d.published, 12);
}

TEST(Adp, RoundTripAndFadeOfTheLast44100Frames) {
  for (size_t frames : {30000, 100000}) {
    auto music = testdata::Melody(11, frames, 2, 44100, 4410);
    std::fill(music.begin() + 2000, music.begin() + 8000, 0);  // a rest: long back-references
    const auto e = EncodeAdp(music);
    EXPECT_LT(e.entry.size(), e.raw.size()) << "the LZ stage must have found references";
    EXPECT_EQ(e.entry[5] | (e.entry[6] << 8), 44100) << "the rate sits at entry offset 5";
    const Decoded d = Decode(e.entry, frames * 4);
    ASSERT_EQ(d.pcm.size(), frames * 2);
    const int64_t fadeFrom = std::max<int64_t>(0, static_cast<int64_t>(frames) - 44100);
    double signal = 0, noise = 0;
    for (int64_t f = 0; f < static_cast<int64_t>(frames); ++f) {
      for (int ch = 0; ch < 2; ++ch) {
        const int16_t clean = e.decoded[f * 2 + ch];
        const int16_t got = d.pcm[f * 2 + ch];
        if (f < fadeFrom) {
          ASSERT_EQ(got, clean) << "frame " << f;
          signal += static_cast<double>(music[f * 2 + ch]) * music[f * 2 + ch];
          noise += (static_cast<double>(music[f * 2 + ch]) - got) * (static_cast<double>(music[f * 2 + ch]) - got);
        } else {
          const double scaled = clean * static_cast<double>(FadeFactor(f - fadeFrom));
          ASSERT_LE(std::abs(got), std::abs(clean)) << "frame " << f;
          ASSERT_NEAR(got, scaled, 1.0) << "frame " << f;
        }
      }
    }
    if (frames > 44100) {
      EXPECT_GT(10 * std::log10(signal / noise), 15.0) << "within the codec's error";
      EXPECT_EQ(d.pcm.back(), 0) << "the fade ends in silence";
    } else {
      EXPECT_EQ(d.pcm[2], e.decoded[2]) << "a short entry fades from its first frame on";
      EXPECT_NE(d.pcm.back(), e.decoded.back());
    }
    EXPECT_EQ(d.published, static_cast<int64_t>(frames) * 4);
  }
}

// Items of an LZ stream, packed eight to a control byte.
class LzBuilder {
 public:
  void Literals(const std::vector<uint8_t>& bytes) {
    for (uint8_t b : bytes) Item(false, {b});
  }
  // `cut` leaves out the second byte: the input ends inside the reference.
  void Reference(unsigned distance, unsigned length, bool cut = false) {
    const unsigned v = distance | ((length - 2) << 12);
    if (cut)
      Item(true, {static_cast<uint8_t>(v)});
    else
      Item(true, {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)});
  }
  std::vector<uint8_t> bytes;

 private:
  void Item(bool reference, std::vector<uint8_t> payload) {
    if (items_ % 8 == 0) {
      control_ = bytes.size();
      bytes.push_back(0);
    }
    if (reference) bytes[control_] |= static_cast<uint8_t>(1u << (items_ % 8));
    ++items_;
    bytes.insert(bytes.end(), payload.begin(), payload.end());
  }
  size_t control_ = 0;
  size_t items_ = 0;
};

TEST(Adp, LzReferencesAndTheirBrokenForms) {
  struct Case {
    const char* what;
    unsigned distance, length;
    bool cut;
    size_t frames;  // of nibble byte 0x11
  };
  const Case cases[] = {
      // header, 0x11, then 17 copies of the byte before, then two literals
      {"an overlapping copy repeats the pattern", 1, 17, false, 20},
      {"distance 0 ends the entry", 0, 5, false, 1},
      {"a distance beyond the output ends the entry", 18, 2, false, 1},
      {"a reference cut by the end of the input", 1, 17, true, 1},
  };
  for (const Case& c : cases) {
    LzBuilder lz;
    lz.Literals(Raw({0x11}));
    lz.Reference(c.distance, c.length, c.cut);
    if (!c.cut) lz.Literals({0x11, 0x11});
    const Decoded d = Decode(lz.bytes);
    EXPECT_FALSE(d.result.aborted);
    // The same bytes, written as literals only, must decode (and fade) alike.
    const auto expected = Decode(LzCompress(Raw(std::vector<uint8_t>(c.frames, 0x11)), true)).pcm;
    ASSERT_EQ(expected.size(), c.frames * 2);
    EXPECT_EQ(d.pcm, expected) << c.what;
  }
}

TEST(Adp, EntriesThatCompressBetterThanTwoToOneDecodeInFull) {
  // Silence compresses about 8:1; only the output buffer limits the frames.
  const auto entry = LzCompress(Raw(std::vector<uint8_t>(200000, 0x00)));
  ASSERT_LT(entry.size() * 4, 200000u);
  EXPECT_EQ(Decode(entry, 200000 * 4).pcm.size(), 200000u * 2);
  EXPECT_EQ(Decode(entry, 150000 * 4 + 2).pcm.size(), 150000u * 2);
}

TEST(Adp, AbortEndsAfterAFrameAndReadinessNeedsPublishedBytes) {
  const auto e = EncodeAdp(testdata::Melody(3, 200000, 2, 44100, 4410));
  std::atomic<int32_t> abort{1};
  const Decoded first = Decode(e.entry, 0, &abort);
  EXPECT_TRUE(first.result.aborted);
  EXPECT_EQ(first.result.outputBytes, 4u) << "one frame, then the check";
  EXPECT_EQ(first.ready, 0);

  // Ready and abort share one flag: the decoder stops the frame it becomes
  // ready, which is only once 131,072 bytes are published, and the last
  // 44,100 decoded frames are never published before the fade.
  std::vector<uint8_t> out(e.entry.size() * 6);
  std::atomic<int32_t> shared{0};
  std::atomic<int64_t> published{0};
  const AdpResult r = DecodeAdp(e.entry, out, {&shared, &shared, &published});
  EXPECT_TRUE(r.aborted);
  EXPECT_GE(published, 131072);
  EXPECT_LE(published + 44100 * 4, static_cast<int64_t>(r.outputBytes));
  EXPECT_LT(r.outputBytes, 200000u * 4);
}

TEST(Adp, GarbageTruncatedAndOversizedOutputEndCleanly) {
  const auto e = EncodeAdp(testdata::Melody(5, 60000, 2, 44100, 4410));
  for (size_t cut : {0, 1, 9, 17, 1000, 30001}) {
    const std::vector<uint8_t> part(e.entry.begin(), e.entry.begin() + cut);
    const Decoded d = Decode(part);
    EXPECT_FALSE(d.result.aborted);
    EXPECT_EQ(d.ready, 1);
    EXPECT_LE(d.pcm.size(), e.decoded.size());
  }
  std::mt19937 random(9);
  for (size_t size : {1, 3, 100, 5000, 70000}) {
    std::vector<uint8_t> garbage(size);
    for (auto& b : garbage) b = static_cast<uint8_t>(random());
    for (size_t capacity : {size_t{0}, size_t{7}, size * 6}) {
      std::vector<uint8_t> out(capacity);
      const AdpResult r = DecodeAdp(garbage, out, {});
      EXPECT_LE(r.outputBytes, capacity);
      EXPECT_EQ(r.outputBytes % 4, 0u);
    }
  }
  // A buffer too small for the entry keeps what fits.
  const Decoded small = Decode(e.entry, 1000 * 4 + 3);
  EXPECT_EQ(small.pcm.size(), 1000u * 2);
}

}  // namespace
}  // namespace miravo::engine
