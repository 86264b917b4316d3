// The Bink container reader on hand-made files: a good one with two audio
// tracks and three frames, then every way of cutting or damaging it.
#include "video/bink_container.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace miravo::video {
namespace {

void Put32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void Put16(std::vector<uint8_t>& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void Set32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

struct Frame {
  std::vector<std::vector<uint8_t>> audio;  // one packet per track (size field written before it)
  std::vector<uint8_t> video;
};

// 64x48 at 30000/1001 fps, tracks at 44100 stereo DCT and 22050 mono RDFT.
constexpr size_t kIndexAt = 44 + 2 * 12;
std::vector<uint8_t> MakeBink(const std::vector<Frame>& frames) {
  std::vector<uint8_t> b = {'B', 'I', 'K', 'i'};
  Put32(b, 0);  // size, set below
  Put32(b, static_cast<uint32_t>(frames.size()));
  Put32(b, 1000);
  Put32(b, static_cast<uint32_t>(frames.size()));
  Put32(b, 64);
  Put32(b, 48);
  Put32(b, 30000);
  Put32(b, 1001);
  Put32(b, 0x00000010);  // video flags
  Put32(b, 2);           // audio tracks
  Put32(b, 4096);
  Put32(b, 2048);
  Put16(b, 44100);
  Put16(b, 0x3000);
  Put16(b, 22050);
  Put16(b, 0x0000);
  Put32(b, 7);
  Put32(b, 9);
  std::vector<uint8_t> data;
  std::vector<uint32_t> offsets;
  const size_t dataStart = b.size() + (frames.size() + 1) * 4;
  for (const Frame& f : frames) {
    offsets.push_back(static_cast<uint32_t>(dataStart + data.size()));
    for (const auto& packet : f.audio) {
      Put32(data, static_cast<uint32_t>(packet.size()));
      data.insert(data.end(), packet.begin(), packet.end());
    }
    data.insert(data.end(), f.video.begin(), f.video.end());
  }
  offsets.push_back(static_cast<uint32_t>(dataStart + data.size()));
  for (size_t i = 0; i < offsets.size(); ++i) Put32(b, offsets[i] | (i == 0 ? 1u : 0u));  // frame 0 is a keyframe
  b.insert(b.end(), data.begin(), data.end());
  Set32(b, 4, static_cast<uint32_t>(b.size() - 8));
  return b;
}

std::vector<Frame> ThreeFrames() {
  return {
      {{{0x10, 0, 0, 0, 1, 2, 3}, {0x08, 0, 0, 0}}, {0xA0, 0xA1, 0xA2}},
      {{{}, {0x08, 0, 0, 0, 9}}, {0xB0}},  // no sound on track 0 in this frame
      {{{0x20, 0, 0, 0}, {}}, {}},         // no picture data at all
  };
}

TEST(BinkContainer, ReadsTheHeaderTracksAndIndex) {
  const auto file = MakeBink(ThreeFrames());
  std::string error;
  auto h = ReadBinkHeader(file, &error);
  ASSERT_TRUE(h) << error;
  EXPECT_EQ(h->version, 'i');
  EXPECT_EQ(h->codecTag, 0x694B4942u);  // "BIKi" read as a little-endian number
  EXPECT_EQ(h->frameCount, 3u);
  EXPECT_EQ(h->width, 64u);
  EXPECT_EQ(h->height, 48u);
  EXPECT_EQ(h->fpsNumerator, 30000u);
  EXPECT_EQ(h->fpsDenominator, 1001u);
  EXPECT_EQ(h->videoFlags, 0x10u);
  ASSERT_EQ(h->audio.size(), 2u);
  EXPECT_EQ(h->audio[0].sampleRate, 44100);
  EXPECT_TRUE(h->audio[0].stereo());
  EXPECT_TRUE(h->audio[0].dct());
  EXPECT_EQ(h->audio[0].id, 7u);
  EXPECT_EQ(h->audio[1].sampleRate, 22050);
  EXPECT_FALSE(h->audio[1].stereo());
  EXPECT_FALSE(h->audio[1].dct());
  EXPECT_EQ(h->audio[1].id, 9u);
  ASSERT_EQ(h->frames.size(), 3u);
  EXPECT_TRUE(h->frames[0].keyframe);
  EXPECT_FALSE(h->frames[1].keyframe);
  EXPECT_EQ(h->frames[0].offset, kIndexAt + 4 * 4);
  EXPECT_EQ(h->frames[2].offset + h->frames[2].size, file.size());
}

TEST(BinkContainer, SplitsEachFrameIntoItsPackets) {
  const auto frames = ThreeFrames();
  const auto file = MakeBink(frames);
  auto h = ReadBinkHeader(file);
  ASSERT_TRUE(h);
  for (uint32_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    std::string error;
    auto p = ReadBinkFrame(file, *h, i, &error);
    ASSERT_TRUE(p) << error;
    ASSERT_EQ(p->audio.size(), 2u);
    for (size_t t = 0; t < 2; ++t) {
      const auto& want = frames[i].audio[t];
      EXPECT_EQ(std::vector<uint8_t>(p->audio[t].begin(), p->audio[t].end()),
                want.size() >= 4 ? want : std::vector<uint8_t>{});
    }
    EXPECT_EQ(std::vector<uint8_t>(p->video.begin(), p->video.end()), frames[i].video);
  }
  EXPECT_FALSE(ReadBinkFrame(file, *h, 3));
}

TEST(BinkContainer, DamagedFilesAreRefusedWithAReason) {
  const auto good = MakeBink(ThreeFrames());
  struct Case {
    const char* what;
    size_t at;
    uint32_t value;  // written as 32 bits at `at`
  };
  const Case cases[] = {
      {"signature", 0, 0x694B4958},  // "XIKi"
      {"version", 0, 0x7A4B4942},    // "BIKz"
      {"size beyond the data", 4, 0xFFFFFFF0},
      {"no frames", 8, 0},
      {"frames beyond the index", 8, 4},
      {"a huge frame count", 8, 0xFFFFFFFF},
      {"no width", 20, 0},
      {"a huge height", 24, 100000},
      {"no frame rate", 32, 0},
      {"a huge track count", 40, 0x10000000},
      {"an offset inside the header", kIndexAt, 8},
      {"offsets going back", kIndexAt + 8, kIndexAt},
      {"an end beyond the file", kIndexAt + 12, 0x7FFFFFFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto bad = good;
    Set32(bad, c.at, c.value);
    std::string error;
    EXPECT_FALSE(ReadBinkHeader(bad, &error));
    EXPECT_NE(error, "");
  }
  // An audio packet claiming more than its frame holds.
  auto bad = good;
  auto h = ReadBinkHeader(bad);
  ASSERT_TRUE(h);
  Set32(bad, h->frames[0].offset, 0xFFFFFFFC);
  std::string error;
  EXPECT_FALSE(ReadBinkFrame(bad, *h, 0, &error));
  EXPECT_EQ(error, "an audio packet is cut");
}

// Every cut of the file and every byte changed: refused or read within the data, never a crash.
TEST(BinkContainer, EveryPrefixAndEveryByteFlipStaysInBounds) {
  const auto good = MakeBink(ThreeFrames());
  for (size_t n = 0; n < good.size(); ++n) {
    const std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<ptrdiff_t>(n));
    EXPECT_FALSE(ReadBinkHeader(cut)) << n;  // the size field always names the whole file
  }
  for (size_t i = 0; i < good.size(); ++i) {
    auto bad = good;
    bad[i] ^= 0xFF;
    if (auto h = ReadBinkHeader(bad)) {
      for (uint32_t f = 0; f < h->frameCount; ++f) {
        if (auto p = ReadBinkFrame(bad, *h, f)) {
          EXPECT_GE(p->video.data(), bad.data());
          EXPECT_LE(p->video.data() + p->video.size(), bad.data() + bad.size());
        }
      }
    }
  }
}

}  // namespace
}  // namespace miravo::video
