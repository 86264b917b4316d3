// Bink movies through the media graph: our container reader and libavcodec's
// decoders behind appsrc. The movies are made by our own writer (no tool
// writes Bink): version 'k' fill pictures whose colour changes every frame,
// and silent sound, so a picture shown after a seek can be told by colour.
#include <dirent.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "tests/support/temp_dir.h"
#include "tests/video/frame_recorder.h"
#include "tests/video/media_fixtures.h"
#include "tools/testdata/bink_writer.h"
#include "video/bink_movie.h"
#include "video/media_graph.h"

namespace miravo::video {
namespace {

using namespace std::chrono_literals;

constexpr int kPcmRate = 16000;

struct Rgb {
  int r, g, b;
};

// Full-range BT.601, as version 'k' stores its samples.
Rgb ToRgb(testdata::Yuv c) {
  const double y = c.y, u = c.u - 128.0, v = c.v - 128.0;
  auto clamp = [](double x) { return static_cast<int>(std::lround(std::clamp(x, 0.0, 255.0))); };
  return {clamp(y + 1.402 * v), clamp(y - 0.344136 * u - 0.714136 * v), clamp(y + 1.772 * u)};
}

class BinkGraphTest : public ::testing::Test {
 protected:
  std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = dir_.File(name);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  GraphChoices Quiet() { return test::QuietChoices(&frames_, pcm_, kPcmRate); }

  // The colour in the middle of the latest picture, and which frame that is.
  ::testing::AssertionResult Shows(int frame) {
    auto shown = frames_.Last();
    if (!shown) return ::testing::AssertionFailure() << "no picture";
    const uint8_t* p =
        shown->pixels + static_cast<ptrdiff_t>(shown->height / 2) * shown->stride + shown->width / 2 * 4;
    const Rgb got = shown->format == VideoFrame::Format::kBGRx ? Rgb{p[2], p[1], p[0]} : Rgb{p[0], p[1], p[2]};
    const Rgb want = ToRgb(testdata::BinkFrameColour(frame));
    if (std::abs(got.r - want.r) > 8 || std::abs(got.g - want.g) > 8 || std::abs(got.b - want.b) > 8) {
      return ::testing::AssertionFailure() << "shows " << got.r << "," << got.g << "," << got.b << " where frame "
                                           << frame << " is " << want.r << "," << want.g << "," << want.b;
    }
    return ::testing::AssertionSuccess();
  }
  bool WaitForEnd() { return test::WaitForEnd(*graph_); }
  // The picture a seek stands on reaches the frame sink from the streaming
  // thread; a seek may return while an earlier picture is still the latest.
  ::testing::AssertionResult ComesToShow(int frame) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    ::testing::AssertionResult shows = Shows(frame);
    while (!shows && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      shows = Shows(frame);
    }
    return shows;
  }

  test::TempDir dir_;
  std::string pcm_ = dir_.File("heard.pcm");
  test::FrameRecorder frames_;
  std::unique_ptr<MediaGraph> graph_ = CreateMediaGraph();
};

testdata::BinkSpec TwoTracks() {
  testdata::BinkSpec spec;  // 64 x 48, 10 frames a second, 2 s, keyframes at 0 and 10
  spec.tracks = {{22050, 1}, {44100, 2}};
  return spec;
}

TEST_F(BinkGraphTest, AMovieIsDescribedShownAtEachSoughtFrameAndPlayedToItsEnd) {
  const std::string path = Write("OP.bik", testdata::BinkFile(TwoTracks()));
  ASSERT_TRUE(graph_->Build(path, Quiet())) << graph_->ErrorMessage();
  EXPECT_NEAR(static_cast<double>(graph_->Duration()), 2.0 * kUnitsPerSecond, kUnitsPerSecond / 100.0);
  EXPECT_EQ(graph_->NativeWidth(), 64);
  EXPECT_EQ(graph_->NativeHeight(), 48);
  EXPECT_NEAR(graph_->VideoFrameRate(), 10.0, 1e-9);
  EXPECT_EQ(graph_->AudioStreamCount(), 2) << "a media file with two tracks offers both";
  EXPECT_TRUE(Shows(0)) << "the preroll's picture";

  // Forwards to a frame between keyframes (decoded from frame 10), then back.
  for (const int frame : {13, 5, 10, 19}) {
    SCOPED_TRACE(frame);
    ASSERT_TRUE(graph_->Seek(frame * kUnitsPerSecond / 10 + kUnitsPerSecond / 40));
    EXPECT_TRUE(ComesToShow(frame));
    EXPECT_NEAR(static_cast<double>(frames_.Last()->position), frame * kUnitsPerSecond / 10.0,
                kUnitsPerSecond / 10.0);
  }

  ASSERT_TRUE(graph_->Seek(kUnitsPerSecond / 2));
  std::filesystem::resize_file(pcm_, 0);
  const int before = frames_.Count();
  graph_->Run();
  ASSERT_TRUE(WaitForEnd()) << graph_->ErrorMessage();
  EXPECT_GE(frames_.Count() - before, 14) << "frames 6 to 19";
  EXPECT_TRUE(Shows(19));
  // The heard track's sound from 0.5 s to its end: silence, as it was made.
  std::string error;
  const auto movie = BinkMovie::Open(path, &error);
  ASSERT_NE(movie, nullptr) << error;
  const double seconds = static_cast<double>(movie->SoundBefore(movie->frameCount(), 0)) / movie->rate(0);
  EXPECT_NEAR(static_cast<double>(std::filesystem::file_size(pcm_)) / 2 / kPcmRate, seconds - 0.5, 0.05);
  EXPECT_LT(test::RmsLevel(pcm_, kPcmRate), 2.0) << "the conversion's dither at most";
}

TEST_F(BinkGraphTest, TheOtherTrackCanBeChosen) {
  const std::string path = Write("OP.bik", testdata::BinkFile(TwoTracks()));
  ASSERT_TRUE(graph_->Build(path, Quiet())) << graph_->ErrorMessage();
  ASSERT_TRUE(graph_->Seek(kUnitsPerSecond));
  ASSERT_TRUE(graph_->SelectAudioStream(1));
  EXPECT_EQ(graph_->SelectedAudioStream(), 1);
  EXPECT_TRUE(Shows(10)) << "the same place after the switch";
  graph_->Run();
  EXPECT_TRUE(WaitForEnd()) << graph_->ErrorMessage();
}

// Every thread of this process on one processor, for as long as it lives;
// the threads' own sets come back after.
class OneProcessor {
 public:
  OneProcessor() {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr) return;
    while (const dirent* entry = readdir(tasks)) {  // NOLINT(concurrency-mt-unsafe): one thread reads this stream
      if (entry->d_name[0] == '.') continue;
      const pid_t tid = std::stoi(entry->d_name);
      cpu_set_t own;
      if (sched_getaffinity(tid, sizeof own, &own) != 0) continue;
      if (sched_setaffinity(tid, sizeof one, &one) == 0) saved_.emplace_back(tid, own);
    }
    closedir(tasks);
  }
  ~OneProcessor() {
    for (auto& [tid, own] : saved_) sched_setaffinity(tid, sizeof own, &own);
  }
  OneProcessor(const OneProcessor&) = delete;
  OneProcessor& operator=(const OneProcessor&) = delete;

 private:
  std::vector<std::pair<pid_t, cpu_set_t>> saved_;
};

TEST_F(BinkGraphTest, ASeekShowsItsFrameWhenTheFeederRunsBeforeTheSeekHasFinished) {
  // The seek is asked for from a thread that runs only when nothing else
  // wants the processor: once the source has been told where to go, the
  // feeder decodes and pushes as far as it may before the seek has emptied
  // the source's queue. What it pushed then must not be lost.
  const std::string path = Write("OP.bik", testdata::BinkFile(TwoTracks()));
  ASSERT_TRUE(graph_->Build(path, Quiet())) << graph_->ErrorMessage();
  const OneProcessor pinned;
  for (const int frame : {13, 10, 3, 0, 17}) {
    SCOPED_TRACE(frame);
    bool sought = false;
    std::thread seeker([&] {
      sched_param idle{};
      pthread_setschedparam(pthread_self(), SCHED_IDLE, &idle);
      sought = graph_->Seek(frame * kUnitsPerSecond / 10 + kUnitsPerSecond / 40);
    });
    seeker.join();
    ASSERT_TRUE(sought);
    EXPECT_TRUE(ComesToShow(frame));
  }
}

TEST_F(BinkGraphTest, DamagedMoviesFailWithAMessageOrPlayWhatTheyHaveButNeverHang) {
  const std::vector<uint8_t> good = testdata::BinkFile(TwoTracks());
  std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<ptrdiff_t>(good.size() / 2));
  std::vector<uint8_t> noise = good;
  // Everything after the header and index is noise: damaged pictures and sound.
  uint32_t seed = 12345;
  for (size_t i = 44 + 2 * 12 + 21 * 4; i < noise.size(); ++i) {
    seed = seed * 1103515245 + 12345;
    noise[i] = static_cast<uint8_t>(seed >> 16);
  }
  std::vector<uint8_t> header(good.begin(), good.begin() + 40);
  const std::string cutPath = Write("cut.bik", cut);
  const std::string noisePath = Write("noise.bik", noise);
  const std::string headerPath = Write("header.bik", header);

  for (const std::string& path : {cutPath, headerPath}) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(graph_->Build(path, Quiet()));
    EXPECT_NE(graph_->ErrorMessage(), "");
  }
  // Noise decodes to whatever it decodes to, or to nothing; it ends either way.
  if (graph_->Build(noisePath, Quiet())) {
    graph_->Run();
    EXPECT_TRUE(WaitForEnd() || !graph_->ErrorMessage().empty());
  } else {
    EXPECT_NE(graph_->ErrorMessage(), "");
  }
  graph_->TearDown();
}

// The decoding layer alone: times, keyframes, and the sound's place from the
// sizes its packets announce.
TEST(BinkMovie, TimesFramesFromTheRateAndFindsTheKeyframeToStartFrom) {
  test::TempDir dir;
  const std::string path = dir.File("m.bik");
  testdata::BinkSpec spec = TwoTracks();
  spec.framesPerSecond = 15;
  spec.frames = 30;
  const std::vector<uint8_t> bytes = testdata::BinkFile(spec);
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  std::string error;
  auto movie = BinkMovie::Open(path, &error);
  ASSERT_NE(movie, nullptr) << error;
  EXPECT_EQ(movie->Duration(), 2'000'000'000);
  EXPECT_EQ(movie->FrameAt(movie->FrameTime(17)), 17u);
  EXPECT_EQ(movie->FrameAt(movie->FrameTime(17) - 1), 16u);
  EXPECT_EQ(movie->FrameAt(5'000'000'000), 29u) << "past the end: the last frame";
  EXPECT_EQ(movie->KeyframeAtOrBefore(9), 0u);
  EXPECT_EQ(movie->KeyframeAtOrBefore(10), 10u);
  EXPECT_EQ(movie->KeyframeAtOrBefore(29), 20u);
  // Each frame's packets decode to two blocks (about a frame's length) of
  // 960 (22.05 kHz mono) or 1,920 (44.1 kHz stereo) sample frames.
  EXPECT_EQ(movie->SoundBefore(3, 0), 3 * 1920);
  EXPECT_EQ(movie->SoundBefore(3, 1), 3 * 3840);
  BinkPicture picture;
  ASSERT_TRUE(movie->DecodePicture(0, &picture));
  EXPECT_EQ(picture.width, 64);
  EXPECT_EQ(picture.plane[0][0], testdata::BinkFrameColour(0).y);
  EXPECT_EQ(picture.plane[1][0], testdata::BinkFrameColour(0).u);
  EXPECT_EQ(picture.plane[2][0], testdata::BinkFrameColour(0).v);
  std::vector<float> sound;
  EXPECT_TRUE(movie->DecodeSound(0, 1, &sound));
  EXPECT_EQ(sound.size(), 3840u * 2) << "as the packet announces";
  EXPECT_TRUE(std::all_of(sound.begin(), sound.end(), [](float s) { return s == 0.0F; }));
  EXPECT_FALSE(movie->DecodeSound(0, 2, &sound)) << "no third track";

  EXPECT_EQ(BinkMovie::Open(dir.File("none.bik"), &error), nullptr);
  EXPECT_NE(error, "");
}

}  // namespace
}  // namespace miravo::video
