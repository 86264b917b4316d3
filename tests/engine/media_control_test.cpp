// A medium played by the media graph (kind -2): the engine's pause, seek,
// volume, end and stop reach the graph, and nothing of the ring is touched.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/media_control.h"
#include "engine/playback_control.h"
#include "tests/support/manual_playback.h"

namespace miravo::engine {
namespace {

// Records what the engine asked of the graph; plays as far as it is told.
class RecordingMedia : public MediaControl {
 public:
  bool HasGraph() const override { return built; }
  void Run() override { calls.push_back("run"); }
  void Pause() override { calls.push_back("pause"); }
  // Only notes the request; position stays where the test put it.
  void Seek(int64_t position) override { seeks.push_back(position); }
  int64_t Position() const override { return position; }
  int64_t Duration() const override { return duration; }
  // Derived from the two fields, so a test ends the medium by raising position to duration.
  bool Ended() const override { return position >= duration; }
  void SetVolume(int32_t hundredthsOfDb) override { volume = hundredthsOfDb; }
  void Close() override {
    calls.push_back("close");
    built = false;
  }

  bool built = true;
  int64_t position = 0;
  int64_t duration = 123'456'789;  // 12.3456789 s
  // Starts at a value that no check expects, so a volume that was never set shows up as a failure.
  int32_t volume = 1;
  std::vector<std::string> calls;
  std::vector<int64_t> seeks;
};

class MediaControlTest : public test::ManualPlaybackTest {
 protected:
  // The seams, the target and both kinds are set before BeganMediaFile, so the start already finds
  // the graph and the recorder in place. The engine gets only a pointer to the fixture's medium.
  void SetUp() override {
    ManualPlaybackTest::SetUp();
    engine.seams.media = &media;
    engine.seams.recordStart = [this](int32_t seconds) { recorded.push_back(seconds); };
    engine.state.PlayTarget = u"/media/clip.avi";
    engine.state.RequestedKind = kind::kMediaFile;
    engine.state.CurrentKind = kind::kMediaFile;
    engine.BeganMediaFile();
  }

  RecordingMedia media;
  std::vector<int32_t> recorded;
};

TEST_F(MediaControlTest, AStartedMediumDrivesTheTransportLikeAnyTrack) {
  EXPECT_EQ(engine.state.playing, 1);
  EXPECT_EQ(window.pauseCaption, kPauseCaption);
  // Positions of the graph count 100 ns units and the seek bar hundredths of a second, so
  // 123,456,789 / 100,000 gives 1234 with the rest dropped. The recorder below gets whole seconds,
  // 12.
  EXPECT_EQ(window.seekMax, 1234) << "hundredths of a second";
  EXPECT_EQ(recorded, std::vector<int32_t>{12});
  EXPECT_EQ(device.ring(), nullptr) << "a medium never opens the ring";

  engine.TogglePause();
  engine.TogglePause();
  // The exact list also shows that starting the medium asked for neither a run nor a pause.
  EXPECT_EQ((std::vector<std::string>{"pause", "run"}), media.calls);
  EXPECT_EQ(window.pauseCaption, kPauseCaption);

  engine.SeekTo(500);  // 5 s on the seek bar
  window.seekPosition = 500;
  engine.SeekBy(+1);
  engine.SeekBy(-1);
  window.seekPosition = 0;
  engine.SeekTo(-3);
  // A step is ten seconds: from 5 s, +1 asks for 15 s and -1 then returns to 5 s. The target of -3
  // is raised to 0.
  EXPECT_EQ((std::vector<int64_t>{50'000'000, 150'000'000, 50'000'000, 0}), media.seeks);

  // The slider reaches the graph on a status tick. A position above 0 counts as 0, and -498
  // already gives -10000, which is -100 dB.
  for (const auto& [slider, volume] : {std::pair{1, 0}, {0, 0}, {-100, -707}, {-498, -10000}}) {
    window.streamVolumePosition = slider;
    engine.StatusTick();
    EXPECT_EQ(media.volume, volume) << "slider " << slider;
  }
}

TEST_F(MediaControlTest, TheEndPausesOnTheLastPictureAndAStopClosesTheGraph) {
  // One unit before the end the tick must change nothing; the end is noticed by the first tick
  // that finds position at duration.
  media.position = media.duration - 1;
  engine.StatusTick();
  EXPECT_EQ(engine.state.playing, 1);
  media.position = media.duration;
  engine.StatusTick();
  EXPECT_EQ(engine.state.playing, 0);
  EXPECT_TRUE(engine.paused());
  EXPECT_EQ(window.pauseCaption, kResumeCaption);
  EXPECT_EQ(media.calls, std::vector<std::string>{"pause"});

  // Cleared so that the next check sees only what the stop itself asks for.
  media.calls.clear();
  engine.StopPlayback();
  EXPECT_EQ(media.calls, std::vector<std::string>{"close"});
  EXPECT_FALSE(media.HasGraph());
  // Nothing of a closed graph is asked again.
  engine.TogglePause();
  engine.SeekTo(100);
  EXPECT_EQ(media.calls, std::vector<std::string>{"close"});
  EXPECT_EQ(media.seeks.size(), 0u);
}

// Above, the end had already cleared the playing flag before the stop came; here the stop has to
// do it, and it closes the graph without pausing first.
TEST_F(MediaControlTest, AStopWhilePlayingClearsPlaying) {
  engine.StopPlayback();
  EXPECT_EQ(engine.state.playing, 0);
  EXPECT_EQ(media.calls, std::vector<std::string>{"close"});
}

}  // namespace
}  // namespace miravo::engine
