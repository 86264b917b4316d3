// The renderer's whole job in-process: Ogg and MPEG files pulled through the
// engine's sources with their loops and fade, the sampler loop, the facts,
// and every way a job fails.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tests/engine/mpeg_reference.h"
#include "tests/render/job_runner.h"
#include "tests/render/wav_reading.h"
#include "tests/support/ogg_fixtures.h"
#include "tests/support/temp_dir.h"
#include "tools/render/render_job.h"
#include "tools/testdata/id3_writer.h"
#include "tools/testdata/mp3_writer.h"
#include "tools/testdata/tone.h"

namespace miravo::render {
namespace {

using test::JobRun;

JobRun RunJob(const std::vector<std::string>& args) { return test::RunRenderJobWith(args); }

std::vector<int16_t> Frames(const std::vector<int16_t>& pcm, int channels, int64_t from, int64_t to) {
  return std::vector<int16_t>(pcm.begin() + from * channels, pcm.begin() + to * channels);
}

void Append(std::vector<int16_t>& out, const std::vector<int16_t>& more) {
  out.insert(out.end(), more.begin(), more.end());
}

// The render written out from the rules the player follows, independently of
// the engine: regions of 16,384 bytes; inside one, a read runs to the region's
// end or the loop end, and a read that reaches the loop end with room left
// jumps back (a read of nothing at the loop end is a read too). Each read
// moves a running fade one step and scales by gain². From the region after
// the `loops`-th jump the gain falls by 0.005 a read; the render ends after
// the region whose last read was silent. Without the fade it ends right at
// that jump.
std::vector<int16_t> ModelRender(const std::vector<int16_t>& decoded, int channels, int64_t loopStart,
                                 int64_t loopLength, int loops, bool fade) {
  const int64_t regionFrames = 16384 / (2 * channels);
  const int64_t loopEnd = loopStart + loopLength;
  std::vector<int16_t> out;
  int64_t position = 0;
  int jumps = 0;
  float gain = 1.0f, step = 0.0f;
  bool fading = false;
  for (;;) {
    const bool fadingBefore = fading;
    int64_t left = regionFrames;
    while (true) {
      const int64_t n = std::min(left, loopEnd - position);
      gain += step;
      if (gain < 0.0001f) gain = 0.0f, step = 0.0f;
      const float factor = gain * gain;
      for (int64_t i = position * channels; i < (position + n) * channels; ++i) {
        out.push_back(factor == 1.0f ? decoded[i] : static_cast<int16_t>(static_cast<float>(decoded[i]) * factor));
      }
      position += n;
      left -= n;
      if (left == 0) break;
      position = loopStart;
      if (++jumps == loops && !fade) return out;
    }
    if (!fadingBefore && jumps >= loops) {
      step = -0.005f;
      fading = true;
    } else if (fadingBefore && gain == 0.0f) {
      return out;
    }
  }
}

std::string Comment(const char* name, int64_t value) { return std::string(name) + "=" + std::to_string(value); }

struct OggCase {
  const char* name;
  int channels;
  int rate;
  int64_t frames, loopStart, loopLength;
};

class OggRender : public ::testing::TestWithParam<OggCase> {};

TEST_P(OggRender, LoopsFadeAndSamplerLoopFollowThePlayersRules) {
  const OggCase& c = GetParam();
  const auto ogg = test::MakeOggFixture(
      std::string(c.name) + ".ogg", static_cast<size_t>(c.frames), c.channels, c.rate,
      {Comment("LOOPSTART", c.loopStart), Comment("LOOPLENGTH", c.loopLength), "TITLE=ループ曲"});
  ASSERT_EQ(ogg.decoded.size(), static_cast<size_t>(c.frames * c.channels));
  const int64_t loopEnd = c.loopStart + c.loopLength;
  test::TempDir dir;

  // Three jumps, no fade: the track to its loop end, then the loop twice.
  ASSERT_EQ(RunJob({"--no-fade", "-l", "3", "-o", dir.File("cut.wav"), ogg.path}).status, kExitOk);
  const auto cut = test::ReadWavFile(dir.File("cut.wav"));
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->channels, c.channels);
  EXPECT_EQ(cut->rate, c.rate);
  EXPECT_EQ(cut->bitsPerSample, 16);
  std::vector<int16_t> want = Frames(ogg.decoded, c.channels, 0, loopEnd);
  for (int i = 0; i < 2; ++i) Append(want, Frames(ogg.decoded, c.channels, c.loopStart, loopEnd));
  ASSERT_EQ(cut->samples.size(), want.size());
  EXPECT_TRUE(cut->samples == want);
  EXPECT_FALSE(cut->smplLoop);
  EXPECT_EQ(cut->riffSize, cut->fileBytes - 8);

  // The default: two jumps, then 200 reads of falling gain.
  ASSERT_EQ(RunJob({"-o", dir.File("faded.wav"), ogg.path}).status, kExitOk);
  const auto faded = test::ReadWavFile(dir.File("faded.wav"));
  ASSERT_TRUE(faded);
  const auto model = ModelRender(ogg.decoded, c.channels, c.loopStart, c.loopLength, 2, true);
  ASSERT_EQ(faded->samples.size(), model.size());
  EXPECT_TRUE(faded->samples == model);
  // Its last read is silent, and the full-scale part ends at the second jump's region.
  const size_t readSamples = 16384 / 2;
  EXPECT_TRUE(std::all_of(faded->samples.end() - static_cast<long>(readSamples), faded->samples.end(),
                          [](int16_t s) { return s == 0; }));

  // The loop kept for samplers: the track once to its loop end, and a chunk.
  ASSERT_EQ(RunJob({"--keep-loop", "-o", dir.File("kept.wav"), ogg.path}).status, kExitOk);
  const auto kept = test::ReadWavFile(dir.File("kept.wav"));
  ASSERT_TRUE(kept);
  EXPECT_TRUE(kept->samples == Frames(ogg.decoded, c.channels, 0, loopEnd));
  ASSERT_TRUE(kept->smplLoop);
  EXPECT_EQ(kept->smplLoop->first, c.loopStart);
  EXPECT_EQ(kept->smplLoop->second, loopEnd - 1) << "the chunk stores the loop's last frame";

  const JobRun info = RunJob({"--info", ogg.path});
  EXPECT_EQ(info.status, kExitOk);
  EXPECT_EQ(info.out, "{\"rate\":" + std::to_string(c.rate) + ",\"channels\":" + std::to_string(c.channels) +
                          ",\"loopStart\":" + std::to_string(c.loopStart) +
                          ",\"loopLength\":" + std::to_string(c.loopLength) +
                          ",\"totalFrames\":" + std::to_string(c.frames) + ",\"title\":\"ループ曲\"}\n");
}

INSTANTIATE_TEST_SUITE_P(Files, OggRender,
                         ::testing::Values(
                             // A loop longer than the fade, one shorter than a single read (many
                             // jumps inside one region), and mono at a low rate.
                             OggCase{"long_loop", 2, 44100, 441000, 44100, 330000},
                             OggCase{"tiny_loop", 2, 44100, 60000, 20000, 3000},
                             OggCase{"mono", 1, 22050, 120000, 11025, 88200}),
                         [](const ::testing::TestParamInfo<OggCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(OggRenderOnce, ATrackWithoutLoopPlaysOnceWhateverTheLoopCount) {
  const auto ogg = test::MakeOggFixture("once.ogg", 70000, 2, 44100, {"TITLE=once"});
  test::TempDir dir;
  ASSERT_EQ(RunJob({"-l", "4", "-o", dir.File("once.wav"), ogg.path}).status, kExitOk);
  const auto wav = test::ReadWavFile(dir.File("once.wav"));
  ASSERT_TRUE(wav);
  EXPECT_TRUE(wav->samples == ogg.decoded);
}

TEST(MpegRender, AnMp3FilePlaysOnceAsThePlayerDeliversIt) {
  test::TempDir dir;
  const auto mpeg = testdata::EncodeMp3(testdata::Melody(7, 66150, 2, 44100, 8820), {});
  ASSERT_FALSE(mpeg.bytes.empty());
  const testdata::Bytes tag =
      testdata::Id3v2Tag({}, {{"TIT2", testdata::EncodedContent(0, {testdata::ByteString("melody", false)})}});
  const std::string path = test::WriteMpegFixture("melody.mp3", testdata::Concat({tag, mpeg.bytes}));
  ASSERT_EQ(RunJob({"-l", "3", "-o", dir.File("melody.wav"), path}).status, kExitOk);
  const auto wav = test::ReadWavFile(dir.File("melody.wav"));
  ASSERT_TRUE(wav);
  EXPECT_EQ(wav->rate, 44100);
  EXPECT_EQ(wav->channels, 2);
  const auto want = test::ReferenceMpegDecode(mpeg.bytes, 2).pcm;
  ASSERT_EQ(wav->samples.size(), want.size());
  EXPECT_TRUE(wav->samples == want);

  const JobRun info = RunJob({"--info", path});
  EXPECT_EQ(info.status, kExitOk);
  EXPECT_NE(info.out.find("\"rate\":44100,\"channels\":2,\"loopStart\":0,\"loopLength\":0"), std::string::npos)
      << info.out;
  EXPECT_NE(info.out.find("\"title\":\"melody\""), std::string::npos) << info.out;
}

// The facts count frames of the stream whatever its channels and whichever
// header gave its length: within a frame of what the decoder delivers.
TEST(MpegRender, InfoCountsTheFramesOfMonoAndStereoFiles) {
  struct Case {
    const char* name;
    int channels;
    bool vbr;
  };
  for (const Case& c : {Case{"cbr-stereo.mp3", 2, false}, Case{"cbr-mono.mp3", 1, false},
                        Case{"vbr-stereo.mp3", 2, true}, Case{"vbr-mono.mp3", 1, true}}) {
    SCOPED_TRACE(c.name);
    testdata::Mp3Encoding e;
    e.channels = c.channels;
    e.vbr = c.vbr;
    e.bitrateKbps = c.channels == 1 ? 64 : 128;
    const auto mpeg = testdata::EncodeMp3(testdata::Tone(440, 44100 * 4, c.channels, 44100), e);
    ASSERT_FALSE(mpeg.bytes.empty());
    const std::string path = test::WriteMpegFixture(c.name, mpeg.bytes);
    const int64_t decoded =
        static_cast<int64_t>(test::ReferenceMpegDecode(mpeg.bytes, c.channels).pcm.size()) / c.channels;

    const JobRun info = RunJob({"--info", path});
    ASSERT_EQ(info.status, kExitOk);
    const std::string key = "\"totalFrames\":";
    const size_t at = info.out.find(key);
    ASSERT_NE(at, std::string::npos) << info.out;
    EXPECT_NEAR(std::stoll(info.out.substr(at + key.size())), decoded, 1152) << info.out;
  }
}

TEST(RenderFailures, EachEndsWithItsStatusItsMessageAndNoFileLeft) {
  test::TempDir dir;
  const auto ogg = test::MakeOggFixture("fine.ogg", 30000, 2, 44100, {});
  {
    std::ofstream(dir.File("blocker")) << "a file, not a folder";
    std::ofstream(dir.File("keep.wav")) << "the user's file";
  }
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string message;  // part of the error text
  };
  const std::string missingOgg = dir.File("nothing.ogg");
  const std::string missingMp3 = dir.File("nothing.mp3");
  const std::vector<Case> cases = {
      {{"-o", dir.File("a.wav"), missingOgg}, kExitFailed, "no such file: " + missingOgg},
      {{"-o", dir.File("b.wav"), missingMp3}, kExitFailed, "no such file: " + missingMp3},
      {{"-o", dir.File("c.wav"), dir.File("blocker")}, kExitFailed, "not an Ogg Vorbis or MPEG audio file name"},
      {{"-o", dir.File("blocker") + "/d.wav", ogg.path}, kExitFailed, dir.File("blocker") + "/d.wav"},
      {{"-o", dir.File("e.wav"), "--game", "21", "x.ogg"}, kExitUsage, "unknown game number 21"},
      {{"-o", dir.File("f.wav"), "--game", "2", "--folder", dir.File("no-such-game"), "ED6001.ogg"},
       kExitFailed,
       "ファイル又はフォルダがありません: " + dir.File("no-such-game")},
  };
  for (const Case& c : cases) {
    const JobRun run = RunJob(c.args);
    EXPECT_EQ(run.status, c.status) << c.args.back();
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
  // Nothing but the files that were there before.
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    left.push_back(entry.path().filename());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"blocker", "keep.wav"}));
  // A failed render never touches an existing output.
  EXPECT_EQ(RunJob({"-o", dir.File("keep.wav"), missingOgg}).status, kExitFailed);
  std::ifstream kept(dir.File("keep.wav"));
  std::string text((std::istreambuf_iterator<char>(kept)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "the user's file");
}

}  // namespace
}  // namespace miravo::render
