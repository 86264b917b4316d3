// The graph rules as tables: the path tests, which files get their audio
// streams offered, the frame-rate corrections, the renderer and the decoder
// ranks, and the volume scale.
#include "video/graph_rules.h"

#include <gtest/gtest.h>

#include <vector>

namespace miravo::video {
namespace {

TEST(PathTests, CompareTheLowerCasedEnding) {
  struct Case {
    const char* path;
    bool vob, dat, mpeg, keeps;
  };
  const Case cases[] = {
      {"/m/VTS_01_1.VOB", true, false, false, false},
      {"/m/avseq01.DAT", false, true, false, false},
      {"/m/clip.Mpg", false, false, true, false},
      {"/m/rec.TS", false, false, true, true},
      {"/m/rec.M2TS", false, false, false, true},  // "2ts" is no ".ts"
      {"/m/show.MKV", false, false, false, true},
      {"/m/showmkv", false, false, false, true},  // "mkv" needs no dot
      {"/m/a.mp4", false, false, false, true},
      {"/m/a.mpeg", false, false, false, false},
      {"/m/a.avi", false, false, false, false},
      {"ts", false, false, false, false},  // shorter than ".ts"
      {"", false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const PathTests t = ClassifyPath(c.path);
    EXPECT_EQ(t.vob, c.vob);
    EXPECT_EQ(t.dat, c.dat);
    EXPECT_EQ(t.mpegFrameRate, c.mpeg);
    EXPECT_EQ(t.keepsStreams, c.keeps);
  }
}

TEST(AudioStreamChoice, OnlyEligibleFilesWithTheSoftwareDecodersGetIt) {
  struct Case {
    const char* path;
    int32_t kind;
    bool vobMultiStream, useFfdshow, noHaali;
    int streams;
    bool eligible;
    int offered;
  };
  const Case cases[] = {
      {"a.mkv", -2, false, true, false, 3, true, 3},
      {"a.mkv", -2, false, true, false, 1, true, 1},  // kept by its extension
      {"a.avi", -2, false, true, false, 1, true, 0},  // one stream: no choice
      {"a.avi", -2, false, true, false, 2, true, 2},
      {"a.dat", -2, true, true, false, 3, false, 0},   // never for .dat
      {"a.vob", -2, false, true, false, 3, false, 0},  // .vob only with vobMultiStream
      {"a.vob", -2, true, true, false, 3, true, 3},
      {"a.mkv", 3, false, true, false, 3, false, 0},  // a game's movie
      {"a.mkv", -14, false, true, false, 3, false, 0},
      {"a.mkv", -2, false, false, false, 3, true, 0},  // without useFfdshow
      {"a.mkv", -2, false, true, true, 3, true, 0},    // noHaali
      {"a.mkv", -2, false, true, false, 10, true, 10},
      {"a.mkv", -2, false, true, false, 11, true, 10},  // the eleventh is never offered
      {"a.mkv", -2, false, true, false, 0, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " kind " + std::to_string(c.kind) + " streams " +
                 std::to_string(c.streams));
    GraphChoices choices;
    choices.currentKind = c.kind;
    choices.vobMultiStream = c.vobMultiStream;
    choices.useFfdshow = c.useFfdshow;
    choices.noHaali = c.noHaali;
    const PathTests t = ClassifyPath(c.path);
    EXPECT_EQ(SplitterChainEligible(c.kind, t, c.vobMultiStream), c.eligible);
    EXPECT_EQ(OfferedAudioStreams(choices, t, c.streams), c.offered);
  }
}

TEST(FrameRate, FollowsTheStreamsInOrderWithTheMpegAndVobCorrections) {
  const InspectedStream video25{25.0, false, 0, 0};
  const InspectedStream audio{0.0, true, 48000, 2};
  const InspectedStream text{0.0, false, 0, 0};
  struct Case {
    const char* path;
    std::vector<InspectedStream> streams;
    double fps;
    int rate, channels;
  };
  const Case cases[] = {
      {"a.mpg", {video25, audio}, 29.97, 48000, 2},
      {"a.ts", {video25}, 29.97, 7, 7},  // no stream without pictures: rate and channels stand
      {"a.vob", {video25, audio}, 29.97, 48000, 2},
      {"a.vob", {audio, video25}, 25.0, 48000, 2},  // the last stream decides
      {"a.avi", {video25, audio}, 25.0, 48000, 2},
      {"a.avi", {audio, text}, 0.0, 0, 0},  // a stream without a sound format clears them
      {"a.wav", {audio}, 0.0, 48000, 2},
      {"a.avi", {}, 0.0, 7, 7},
      {"a.vob", {}, 0.0, 7, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " with " + std::to_string(c.streams.size()) + " streams");
    const InspectionResult r = InspectStreams(ClassifyPath(c.path), c.streams, 7, 7);
    EXPECT_DOUBLE_EQ(r.videoFrameRate, c.fps);
    EXPECT_EQ(r.rate, c.rate);
    EXPECT_EQ(r.channels, c.channels);
  }
}

TEST(Renderer, GameKindsAndOldRenderersNeverGetThePreferredOne) {
  struct Case {
    int32_t kind;
    bool useEvrByDefault;
    int32_t videoRenderer;
    RendererChoice want;
  };
  const Case cases[] = {
      {-2, true, 0, RendererChoice::kPreferred},  {10, true, 0, RendererChoice::kPreferred},
      {11, true, 0, RendererChoice::kSoftware},   {12, true, 0, RendererChoice::kSoftware},
      {16, true, 0, RendererChoice::kSoftware},   {19, true, 0, RendererChoice::kSoftware},
      {-14, true, 0, RendererChoice::kPreferred}, {-2, false, 0, RendererChoice::kSoftware},
      {-2, true, 1, RendererChoice::kSoftware},   {-2, true, 2, RendererChoice::kSoftware},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    GraphChoices choices;
    choices.currentKind = c.kind;
    choices.useEvrByDefault = c.useEvrByDefault;
    choices.videoRenderer = c.videoRenderer;
    choices.useFfdshow = false;  // the preferred renderer does not depend on it
    EXPECT_EQ(ChooseRenderer(choices), c.want);
  }
}

TEST(DecoderRanks, SoftwareFirstThenHardwareOnlyWhenTheSettingsSaySo) {
  const std::vector<DecoderFactory> installed = {
      {"avdec_h264", false, 256}, {"avdec_mjpeg", false, 64}, {"avdec_broken", false, 0},
      {"vah264dec", true, 256},   {"jpegdec", false, 256},    {"vaapimpeg2dec", true, 0},
  };
  auto names = [](const std::vector<RankChange>& changes) {
    std::vector<std::pair<std::string, int>> out;
    for (const RankChange& c : changes) out.emplace_back(c.name, c.rank);
    return out;
  };
  GraphChoices choices;
  using Ranks = std::vector<std::pair<std::string, int>>;
  // Software above everything, then the ranked hardware decoders above the rest.
  EXPECT_EQ(names(DecoderRanks(choices, true, installed)),
            (Ranks{{"avdec_h264", 258}, {"avdec_mjpeg", 258}, {"vah264dec", 257}}));
  // Not eligible (a game's movie, a .dat): the hardware decoders keep their ranks.
  EXPECT_EQ(names(DecoderRanks(choices, false, installed)), (Ranks{{"avdec_h264", 258}, {"avdec_mjpeg", 258}}));
  choices.noHaali = true;
  EXPECT_EQ(names(DecoderRanks(choices, true, installed)), (Ranks{{"avdec_h264", 258}, {"avdec_mjpeg", 258}}));
  // Without useFfdshow the system's ranks decide.
  choices.useFfdshow = false;
  choices.noHaali = false;
  EXPECT_TRUE(DecoderRanks(choices, true, installed).empty());
}

TEST(Volume, HundredthsOfADecibelBecomeALinearGain) {
  struct Case {
    int32_t volume;
    double gain;
  };
  for (Case c : {Case{0, 1.0}, Case{500, 1.0}, Case{-600, 0.501187}, Case{-2000, 0.1}, Case{-6000, 0.001},
                 Case{-9999, 0.0000100115}, Case{-10000, 0.0}, Case{-20000, 0.0}}) {
    SCOPED_TRACE(c.volume);
    EXPECT_NEAR(LinearGain(c.volume), c.gain, c.gain * 1e-4 + 1e-12);
  }
}

}  // namespace
}  // namespace miravo::video
