// The GStreamer graph on small generated files: what it reports after
// building, seeking and pausing, which audio stream is heard and how loud, and
// how it fails on bad input without hanging or leaving threads behind.
#include "video/media_graph.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "tests/support/temp_dir.h"
#include "tests/video/frame_recorder.h"
#include "tests/video/media_fixtures.h"

namespace miravo::video {
namespace {

using test::Fixtures;
using test::MediaFixtures;

constexpr int kPcmRate = 16000;

class MediaGraphTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static test::TempDir folder;  // lives for the whole process, as the fixtures do
    const MediaFixtures& f = Fixtures(folder.path().string());
    ASSERT_EQ(f.error, "");
  }
  const MediaFixtures& files() { return Fixtures(""); }

  GraphChoices Quiet() { return test::QuietChoices(&frames_, pcm_, kPcmRate); }

  test::TempDir dir_;
  std::string pcm_ = dir_.File("heard.pcm");
  test::FrameRecorder frames_;
  std::unique_ptr<MediaGraph> graph_ = CreateMediaGraph();
};

TEST_F(MediaGraphTest, ReportsWhatEachFileHolds) {
  struct Case {
    std::string path;
    int64_t duration;  // 100 ns units
    int width, height;
    double frameRate;
    int rate, channels;  // of the last stream without pictures
  };
  const Case cases[] = {
      {files().avi, 2 * kUnitsPerSecond, 64, 48, 15.0, 16000, 1},
      // .mpg files show 29.97 whatever the stream says.
      {files().mpg, 1 * kUnitsPerSecond, 64, 48, 29.97, 44100, 2},
      {files().mkv, 2 * kUnitsPerSecond, 32, 24, 10.0, 16000, 1},
      {files().mp4, 2 * kUnitsPerSecond, 0, 0, 0.0, 16000, 1},
      {files().wav, 1 * kUnitsPerSecond, 0, 0, 0.0, 22050, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    GraphChoices choices = Quiet();
    choices.audio = AudioOutput::kNone;
    ASSERT_TRUE(graph_->Build(c.path, choices)) << graph_->ErrorMessage();
    EXPECT_NEAR(graph_->Duration(), c.duration, kUnitsPerSecond / 10);
    EXPECT_NEAR(graph_->VideoDuration(), c.duration / 1e7, 0.1);
    EXPECT_EQ(graph_->NativeWidth(), c.width);
    EXPECT_EQ(graph_->NativeHeight(), c.height);
    EXPECT_NEAR(graph_->VideoFrameRate(), c.frameRate, 0.001);
    EXPECT_EQ(graph_->rate(), c.rate);
    EXPECT_EQ(graph_->channels(), c.channels);
    EXPECT_EQ(graph_->ErrorMessage(), "");
    graph_->TearDown();
  }
}

TEST_F(MediaGraphTest, PlaysToTheEndAndTellsIt) {
  std::vector<GraphEvent> called;
  std::mutex calledMutex;
  graph_->SetEventCallback([&](GraphEvent e) {
    std::lock_guard lock(calledMutex);
    called.push_back(e);
  });
  ASSERT_TRUE(graph_->Build(files().avi, Quiet())) << graph_->ErrorMessage();
  EXPECT_FALSE(graph_->EndOfStream());
  graph_->Run();
  ASSERT_TRUE(test::WaitForEnd(*graph_));
  EXPECT_GE(frames_.Count(), 30);  // every frame of the clip (and the preroll one)
  auto last = frames_.Last();
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->width, 64);
  EXPECT_EQ(last->height, 48);
  EXPECT_GE(last->stride, last->width * 4);
  EXPECT_EQ(last->bytes, static_cast<size_t>(last->stride) * last->height);
  EXPECT_NE(last->pixels, nullptr);
  EXPECT_NEAR(static_cast<double>(last->position), 29.0 / 15 * kUnitsPerSecond, kUnitsPerSecond / 15.0);
  std::vector<GraphEvent> polled;
  while (auto e = graph_->PollEvent()) polled.push_back(*e);
  for (const auto& events : {polled, called}) {
    EXPECT_NE(std::find(events.begin(), events.end(), GraphEvent::kSizeKnown), events.end());
    EXPECT_NE(std::find(events.begin(), events.end(), GraphEvent::kEndOfStream), events.end());
  }
  // Everything heard: 2 s of the 440 Hz tone (the PCM is written as fast as it decodes).
  EXPECT_NEAR(std::filesystem::file_size(pcm_) / 2.0 / kPcmRate, 2.0, 0.1);
  EXPECT_NEAR(test::ToneFrequency(pcm_, kPcmRate), 440, 10);
}

TEST_F(MediaGraphTest, SeekLandsWithinOneFrameAndPauseHolds) {
  ASSERT_TRUE(graph_->Build(files().avi, Quiet())) << graph_->ErrorMessage();
  const int64_t frame = kUnitsPerSecond / 15;
  for (int64_t target : {int64_t{12'345'678}, int64_t{3'000'000}, int64_t{0}, graph_->Duration() - frame}) {
    SCOPED_TRACE(target);
    ASSERT_TRUE(graph_->Seek(target));
    EXPECT_NEAR(static_cast<double>(graph_->Position()), static_cast<double>(target), static_cast<double>(frame));
    auto shown = frames_.Last();
    ASSERT_NE(shown, nullptr);
    EXPECT_NEAR(static_cast<double>(shown->position), static_cast<double>(target), static_cast<double>(frame));
  }
  // Paused: no new frames arrive however long we wait; running again plays on to the end.
  ASSERT_TRUE(graph_->Seek(kUnitsPerSecond / 2));
  graph_->Pause();
  const int before = frames_.Count();
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_EQ(frames_.Count(), before);
  EXPECT_FALSE(graph_->EndOfStream());
  graph_->Run();
  ASSERT_TRUE(test::WaitForEnd(*graph_));
  EXPECT_GE(frames_.Count() - before, 20);  // the 1.5 s left at 15 fps, give or take
}

// The heard stream's tone over the whole capture after a selection in pause.
TEST_F(MediaGraphTest, TheSelectedStreamIsTheOneHeard) {
  for (const std::string& file : {files().mkv, files().mp4})
    for (int stream : {0, 1, 2}) {
      SCOPED_TRACE(file + " stream " + std::to_string(stream));
      std::filesystem::remove(pcm_);
      ASSERT_TRUE(graph_->Build(file, Quiet())) << graph_->ErrorMessage();
      ASSERT_EQ(graph_->AudioStreamCount(), 3);
      ASSERT_TRUE(graph_->SelectAudioStream(stream));
      EXPECT_EQ(graph_->SelectedAudioStream(), stream);
      ASSERT_TRUE(graph_->Seek(0));
      graph_->Run();
      ASSERT_TRUE(test::WaitForEnd(*graph_));
      // Past the AAC encoder's lead-in of silence.
      EXPECT_NEAR(test::ToneFrequency(pcm_, kPcmRate, 0.2), test::kStreamTones[stream],
                  test::kStreamTones[stream] * 0.03);
      graph_->TearDown();
    }
  ASSERT_TRUE(graph_->Build(files().mkv, Quiet()));
  for (int bad : {-1, 3, 10, 11}) EXPECT_FALSE(graph_->SelectAudioStream(bad)) << bad;
  EXPECT_EQ(graph_->SelectedAudioStream(), 0);
}

// Switching while playing goes on from where it was, in the other stream.
TEST_F(MediaGraphTest, SwitchingStreamsWhilePlayingChangesWhatIsHeard) {
  GraphChoices choices = Quiet();
  choices.sync = true;  // real time, so the switch happens mid-play
  ASSERT_TRUE(graph_->Build(files().mkv, choices)) << graph_->ErrorMessage();
  ASSERT_TRUE(graph_->Seek(kUnitsPerSecond * 3 / 2));
  graph_->Run();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const int64_t before = graph_->Position();
  EXPECT_GT(before, kUnitsPerSecond * 3 / 2);
  ASSERT_TRUE(graph_->SelectAudioStream(2));
  EXPECT_GE(graph_->Position(), before - kUnitsPerSecond / 20);
  ASSERT_TRUE(test::WaitForEnd(*graph_));
  // What was heard after the switch: the rest of the file (under 0.4 s), all of it stream 2.
  const double seconds = std::filesystem::file_size(pcm_) / 2.0 / kPcmRate;
  EXPECT_LT(seconds, 0.45);
  EXPECT_GT(seconds, 0.2);
  EXPECT_NEAR(test::ToneFrequency(pcm_, kPcmRate), test::kStreamTones[2], test::kStreamTones[2] * 0.03);
}

TEST_F(MediaGraphTest, VolumeActsOnTheHeardStream) {
  struct Case {
    int32_t volume;
    double gain;
  };
  // The tones are made at half scale: an RMS of 16383 / sqrt(2) at full volume.
  for (Case c : {Case{0, 1.0}, Case{-600, 0.501}, Case{-2000, 0.1}, Case{-10000, 0.0}, Case{-12000, 0.0}}) {
    SCOPED_TRACE(c.volume);
    std::filesystem::remove(pcm_);
    graph_->SetVolume(c.volume);
    ASSERT_TRUE(graph_->Build(files().mkv, Quiet())) << graph_->ErrorMessage();
    ASSERT_TRUE(graph_->SelectAudioStream(1));
    ASSERT_TRUE(graph_->Seek(0));
    graph_->Run();
    ASSERT_TRUE(test::WaitForEnd(*graph_));
    const double full = 16383 / std::sqrt(2.0);
    EXPECT_NEAR(test::RmsLevel(pcm_, kPcmRate, 0.5), full * c.gain, full * 0.03 + 2);
    EXPECT_EQ(graph_->Volume(), std::max(c.volume, kSilentVolume));
    graph_->TearDown();
  }
}

TEST_F(MediaGraphTest, StreamsAreOfferedOnlyWhereThePlayerWiresThem) {
  struct Case {
    std::string path;
    bool useFfdshow, noHaali;
    int32_t kind;
    int offered;
  };
  const Case cases[] = {
      {files().mkv, true, false, -2, 3},  {files().mkv, true, true, -2, 0},  // noHaali: the first stream only
      {files().mkv, false, false, -2, 0},                                    // without the software decoders
      {files().mkv, true, false, 3, 0},                                      // a game's movie
      {files().avi, true, false, -2, 0},                                     // one stream in an AVI: no choice
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " kind " + std::to_string(c.kind));
    GraphChoices choices = Quiet();
    choices.useFfdshow = c.useFfdshow;
    choices.noHaali = c.noHaali;
    choices.currentKind = c.kind;
    ASSERT_TRUE(graph_->Build(c.path, choices)) << graph_->ErrorMessage();
    EXPECT_EQ(graph_->AudioStreamCount(), c.offered);
    graph_->TearDown();
  }
}

TEST_F(MediaGraphTest, ListsTheRunningElementsAndTheirLinks) {
  ASSERT_TRUE(graph_->Build(files().avi, Quiet())) << graph_->ErrorMessage();
  auto elements = graph_->Elements();
  ASSERT_FALSE(elements.empty());
  EXPECT_EQ(elements.front().name, "graph");
  EXPECT_EQ(elements.front().factory, "pipeline");
  EXPECT_EQ(elements.front().depth, 0);
  auto find = [&](const std::string& factory) {
    return std::find_if(elements.begin(), elements.end(),
                        [&](const ElementInfo& e) { return e.factory == factory; });
  };
  for (const char* factory : {"avidemux", "avdec_mjpeg", "appsink", "filesink", "filesrc"}) {
    SCOPED_TRACE(factory);
    auto it = find(factory);
    ASSERT_NE(it, elements.end());
    EXPECT_GT(it->depth, 0);
    EXPECT_NE(it->parent, "");
  }
  // The demuxer's video output leads on to a linked peer that is listed too.
  auto demux = find("avidemux");
  auto video = std::find_if(demux->pads.begin(), demux->pads.end(),
                            [](const PadLink& p) { return p.output && p.pad.starts_with("video"); });
  ASSERT_NE(video, demux->pads.end());
  EXPECT_NE(video->peerElement, "");
  EXPECT_NE(video->peerPad, "");
  // And the file sink's input is linked from the element before it.
  auto file = find("filesink");
  ASSERT_EQ(file->pads.size(), 1u);
  EXPECT_FALSE(file->pads[0].output);
  EXPECT_NE(file->pads[0].peerElement, "");
  // Inside a bin, the first element's input comes through the bin's own pad.
  auto convert = find("videoconvert");
  ASSERT_NE(convert, elements.end());
  EXPECT_EQ(convert->parent, "video output");
  auto in = std::find_if(convert->pads.begin(), convert->pads.end(), [](const PadLink& p) { return !p.output; });
  ASSERT_NE(in, convert->pads.end());
  EXPECT_EQ(in->peerElement, "video output");
  EXPECT_EQ(in->peerPad, "sink");
  graph_->TearDown();
  EXPECT_TRUE(graph_->Elements().empty());
}

// useFfdshow puts the libav decoders first for the graph's life only.
TEST_F(MediaGraphTest, DecoderChoiceFollowsTheSoftwareDecoderSetting) {
  auto decoders = [&] {
    std::vector<std::string> names;
    for (const ElementInfo& e : graph_->Elements())
      if (e.factory == "avdec_mjpeg" || e.factory == "jpegdec" || e.factory == "vorbisdec" ||
          e.factory.starts_with("avdec_"))
        names.push_back(e.factory);
    std::sort(names.begin(), names.end());
    return names;
  };
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    GraphChoices choices = Quiet();
    choices.useFfdshow = false;
    ASSERT_TRUE(graph_->Build(files().mkv, choices));
    // Every stream is decoded; the ones not heard end in a sink that drops them.
    EXPECT_EQ(decoders(), (std::vector<std::string>{"jpegdec", "vorbisdec", "vorbisdec", "vorbisdec"}));
    graph_->TearDown();
    choices.useFfdshow = true;
    ASSERT_TRUE(graph_->Build(files().mkv, choices));
    // libav has no Vorbis decoder.
    EXPECT_EQ(decoders(), (std::vector<std::string>{"avdec_mjpeg", "vorbisdec", "vorbisdec", "vorbisdec"}));
    graph_->TearDown();  // the system's ranks are back for the next round
  }
}

TEST_F(MediaGraphTest, BadInputFailsWithAMessage) {
  // A cut AVI: its header alone, and a text file that merely says it is one.
  const std::string cut = dir_.File("cut.avi");
  {
    std::ifstream in(files().avi, std::ios::binary);
    std::vector<char> head(200);
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    std::ofstream(cut, std::ios::binary).write(head.data(), static_cast<std::streamsize>(head.size()));
  }
  const std::string text = dir_.File("notes.mp4");
  std::ofstream(text) << "this is no video at all\n";
  struct Case {
    std::string path;
    std::string videoSink, audioSink;
  };
  const Case cases[] = {
      {cut, "", ""},
      {text, "", ""},
      {dir_.File("missing.avi"), "", ""},
      {files().avi, "no_such_sink_element", ""},
      {files().avi, "", "no_such_sink_element"},
      // A sink that fails as it starts (a file sink without a file), as a
      // sound output without a device does.
      {files().avi, "", "filesink"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " " + c.videoSink + " " + c.audioSink);
    GraphChoices choices = Quiet();
    choices.videoSinkFactory = c.videoSink;
    choices.audioSinkFactory = c.audioSink;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(graph_->Build(c.path, choices));
    // Bounded: the inspection and the preroll wait 5 s each at most (the
    // inspection of the cut AVI now and then uses all of its 5 s).
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(11));
    EXPECT_NE(graph_->ErrorMessage(), "");
    EXPECT_FALSE(graph_->IsBuilt());
    std::optional<GraphEvent> e;
    bool sawError = false;
    while ((e = graph_->PollEvent())) sawError |= *e == GraphEvent::kError;
    EXPECT_TRUE(sawError);
    // Nothing works on a failed graph, and nothing crashes either.
    graph_->Run();
    EXPECT_FALSE(graph_->Seek(0));
    EXPECT_FALSE(graph_->SelectAudioStream(0));
    EXPECT_EQ(graph_->Duration(), 0);
  }
}

TEST_F(MediaGraphTest, AFileCutInTheMiddlePlaysWhatItHasOrFailsButNeverHangs) {
  const std::string half = dir_.File("half.avi");
  std::filesystem::copy_file(files().avi, half);
  std::filesystem::resize_file(half, std::filesystem::file_size(half) / 2);
  if (graph_->Build(half, Quiet())) {
    graph_->Run();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!graph_->EndOfStream() && graph_->ErrorMessage().empty() && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(graph_->EndOfStream() || !graph_->ErrorMessage().empty());
  } else {
    EXPECT_NE(graph_->ErrorMessage(), "");
  }
}

// The count of threads once it has come down to `most` (pooled threads end
// half a second after their last task), or what it is after 3 s.
int ThreadsSettledAt(int most) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (test::ThreadCount() > most && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return test::ThreadCount();
}

TEST_F(MediaGraphTest, TearDownLeavesNoStreamingThreadBehind) {
  // A first graph lets GLib start its own lasting helper threads.
  ASSERT_TRUE(graph_->Build(files().wav, Quiet()));
  graph_->TearDown();
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  const int before = test::ThreadCount();
  for (const std::string& path : {files().mkv, files().avi, files().mpg}) {
    SCOPED_TRACE(path);
    ASSERT_TRUE(graph_->Build(path, Quiet())) << graph_->ErrorMessage();
    graph_->Run();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_GT(test::ThreadCount(), before);
    graph_->TearDown();
    EXPECT_LE(ThreadsSettledAt(before), before) << test::ThreadNames();
  }
  // Destroying a running graph tears it down too.
  ASSERT_TRUE(graph_->Build(files().avi, Quiet()));
  graph_->Run();
  graph_.reset();
  EXPECT_LE(ThreadsSettledAt(before), before) << test::ThreadNames();
}

}  // namespace
}  // namespace miravo::video
