// Files of kind -2 through the real media graph in the real video window:
// the start shows the picture at its size, and the engine's own transport
// (pause, seek, the end, stop) acts on the graph; a file that is no medium
// leaves a reason on the title line and no window. The graph is built off the
// UI thread: a build that takes long holds up neither the window nor a stop
// or a newer start.
#include "app/media_playback.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QColor>
#include <QImage>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

#include "engine/playback_control.h"
#include "platform/manual_sound_device.h"
#include "platform/utf.h"
#include "settings/settings_record.h"
#include "tests/support/recording_window.h"
#include "tests/support/temp_dir.h"
#include "tests/video/media_fixtures.h"
#include "tests/video/scripted_graph.h"
#include "tools/testdata/avi_writer.h"

namespace miravo::app {
namespace {

using namespace std::chrono_literals;

class MediaPlaybackTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static test::TempDir folder;
    ASSERT_EQ(test::Fixtures(folder.path().string()).error, "");
  }

  MediaPlaybackTest() {
    settings.videoZoomMode = 0;  // the picture's own size
    settings.videoWindowLeft = -10000;
    engine.seams.media = &media;
    media.runDelay = 50ms;
  }
  ~MediaPlaybackTest() override { engine.StopPlayback(); }

  // What the dispatcher does before it hands a file to the media graph.
  bool Play(const std::string& path) {
    engine.StopPlayback();
    engine.state.PlayTarget = platform::Utf8ToUtf16(path);
    engine.state.RequestedKind = engine::kind::kMediaFile;
    engine.state.CurrentKind = engine::kind::kMediaFile;
    if (!media.PlayFile(engine.state.PlayTarget)) return false;
    // The graph is built off this thread; the start finishes on it.
    EXPECT_TRUE(TickUntil([&] { return !media.Starting(); }));
    return media.HasGraph();
  }

  // Pumps events and runs the status tick until `done` or the time is up.
  bool TickUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < until) {
      QApplication::processEvents(QEventLoop::AllEvents, 5);
      engine.StatusTick();
      std::this_thread::sleep_for(5ms);
    }
    return done();
  }

  test::TempDir dir;
  settings::SettingsRecord settings = settings::DefaultSettings();
  test::RecordingWindow window;
  platform::ManualSoundDevice device;
  engine::PlaybackEngine engine{device, window};
  video::GraphChoices choices = [this] {
    video::GraphChoices c;
    c.audio = video::AudioOutput::kRawFile;
    c.audioFile = dir.File("heard.pcm");
    c.audioFileRate = 16000;
    return c;
  }();
  // Every graph comes from here: the real one, unless a test hands out its own.
  std::function<std::unique_ptr<video::MediaGraph>()> nextGraph = [] { return video::CreateMediaGraph(); };
  int closeRequests = 0;
  MediaPlayback media{engine, settings, [this] { return nextGraph(); },
                      [this] {
                        ui::VideoWindowLinks links;
                        links.closeRequested = [this] { ++closeRequests; };
                        return links;
                      }(),
                      choices};
};

// A graph whose build waits until the test lets it go, and that says on which
// thread it was built and when it is gone.
struct HeldBuild {
  std::mutex mutex;
  std::condition_variable cv;
  bool open = false;
  std::atomic<bool> building{false};
  std::atomic<bool> built{false};
  std::atomic<bool> destroyed{false};
  std::thread::id buildThread;
  void Release() {
    std::lock_guard lock(mutex);
    open = true;
    cv.notify_all();
  }
};

class HeldGraph final : public test::ScriptedGraph {
 public:
  explicit HeldGraph(std::shared_ptr<HeldBuild> gate)
      : ScriptedGraph([gate](const std::string&) {
          gate->buildThread = std::this_thread::get_id();
          gate->building = true;
          std::unique_lock lock(gate->mutex);
          gate->cv.wait_for(lock, 20s, [&] { return gate->open; });
          gate->built = true;
          return true;
        }),
        gate_(std::move(gate)) {}
  ~HeldGraph() override { gate_->destroyed = true; }

 private:
  std::shared_ptr<HeldBuild> gate_;
};

TEST_F(MediaPlaybackTest, AFileIsShownAtItsSizeAndTheTransportActsOnItsGraph) {
  const int threadsBefore = test::ThreadCount();
  ASSERT_TRUE(Play(test::Fixtures("").avi)) << platform::Utf16ToUtf8(engine.state.PlayTitle);
  ASSERT_NE(media.window(), nullptr);
  EXPECT_TRUE(media.window()->isVisible());
  EXPECT_EQ(media.window()->VideoSize().width, 64);
  EXPECT_EQ(media.window()->VideoSize().height, 48);
  EXPECT_EQ(engine.state.playing, 1);
  EXPECT_EQ(window.seekMax, 200) << "2 s in hundredths";
  EXPECT_EQ(window.pauseCaption, engine::kPauseCaption);

  // The graph runs after its delay and the window receives pictures.
  ASSERT_TRUE(TickUntil([&] { return !media.window()->LatestFrame().isNull() && media.Position() > 0; }));
  EXPECT_EQ(media.window()->LatestFrame().width(), 64);

  // Paused, the position stands still; resumed, it moves on.
  engine.TogglePause();
  const int64_t pausedAt = media.Position();
  TickUntil([] { return false; }, 300ms);
  EXPECT_LT(std::llabs(media.Position() - pausedAt), 200'000) << "within a frame and a little";
  engine.TogglePause();
  ASSERT_TRUE(TickUntil([&] { return media.Position() > pausedAt + 1'000'000; }));

  // A seek on the seek bar (hundredths of a second) lands there.
  engine.SeekTo(150);
  EXPECT_NEAR(static_cast<double>(media.Position()), 15'000'000.0, 700'000.0);

  // The end pauses on the last picture and offers to resume.
  ASSERT_TRUE(TickUntil([&] { return engine.state.playing == 0; }));
  EXPECT_TRUE(engine.paused());
  EXPECT_EQ(window.pauseCaption, engine::kResumeCaption);

  // The stop takes the window and every streaming thread with it.
  engine.StopPlayback();
  EXPECT_EQ(media.window(), nullptr);
  EXPECT_FALSE(media.HasGraph());
  EXPECT_TRUE(TickUntil([&] { return test::ThreadCount() <= threadsBefore; }, 3s)) << test::ThreadNames();
}

// The picture that reaches the window is the frame of the file at the sought
// time, in its own colours (a frame handed over in the wrong byte order or
// from the wrong buffer shows other colours).
TEST_F(MediaPlaybackTest, TheWindowShowsTheFrameAtTheSoughtTimeInItsColours) {
  testdata::AviSpec spec;  // 64 x 48, 10 frames a second, 2 s, no sound
  const std::string path = dir.File("colours.avi");
  {
    const std::vector<uint8_t> bytes = testdata::AviFile(spec);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  media.runDelay = 10s;  // stays paused on its pictures
  ASSERT_TRUE(Play(path)) << platform::Utf16ToUtf8(engine.state.PlayTitle);
  for (const int frame : {0, 7, 13}) {
    engine.SeekTo(frame * 10);  // hundredths of a second
    const testdata::Rgb want = testdata::AviFrameColour(frame);
    const QColor expected(want.r, want.g, want.b);
    // Far from the moving bar, which stands at x = 4 × frame.
    const QPoint away(4 * frame + 20 < spec.width ? 4 * frame + 20 : 2, spec.height / 2);
    ASSERT_TRUE(TickUntil(
        [&] {
          const QImage shown = media.window()->LatestFrame();
          return !shown.isNull() && shown.pixelColor(away) == expected;
        },
        5s))
        << "frame " << frame << ": " << media.window()->LatestFrame().pixelColor(away).name().toStdString()
        << " instead of " << expected.name().toStdString();
    const QImage shown = media.window()->LatestFrame();
    EXPECT_EQ(shown.pixelColor(4 * frame % spec.width, 0), QColor(255, 255, 255)) << "the bar of frame " << frame;
  }
}

TEST_F(MediaPlaybackTest, AStartReturnsWhileItsGraphIsBuiltAndFinishesWhenItStands) {
  auto gate = std::make_shared<HeldBuild>();
  nextGraph = [gate] { return std::make_unique<HeldGraph>(gate); };
  engine.state.PlayTarget = u"slow.avi";
  engine.state.RequestedKind = engine.state.CurrentKind = engine::kind::kMediaFile;
  ASSERT_TRUE(media.PlayFile(engine.state.PlayTarget));
  // The start has returned with the build still waiting inside it: it runs
  // on a thread of its own, and the window's events go on meanwhile.
  ASSERT_TRUE(TickUntil([&] { return gate->building.load(); }, 5s));
  EXPECT_TRUE(media.Starting());
  EXPECT_FALSE(gate->built);
  EXPECT_NE(gate->buildThread, std::this_thread::get_id());
  bool timerRan = false;
  QTimer::singleShot(0, [&] { timerRan = true; });
  EXPECT_TRUE(TickUntil([&] { return timerRan; }, 2s));
  EXPECT_FALSE(media.HasGraph());
  EXPECT_EQ(engine.state.playing, 0);
  ASSERT_NE(media.window(), nullptr);
  EXPECT_FALSE(media.window()->isVisible()) << "no window before there is a picture to show";

  gate->Release();
  ASSERT_TRUE(TickUntil([&] { return !media.Starting(); }));
  ASSERT_TRUE(media.HasGraph());
  EXPECT_TRUE(media.window()->isVisible());
  EXPECT_EQ(media.window()->VideoSize().width, 32);
  EXPECT_EQ(engine.state.playing, 1);
  EXPECT_EQ(window.seekMax, 300) << "3 s in hundredths";
}

TEST_F(MediaPlaybackTest, AStopOrANewerStartDropsABuildUnderWay) {
  auto gate = std::make_shared<HeldBuild>();
  nextGraph = [gate] { return std::make_unique<HeldGraph>(gate); };
  engine.state.PlayTarget = u"slow.avi";
  engine.state.RequestedKind = engine.state.CurrentKind = engine::kind::kMediaFile;
  const std::u16string title = engine.state.PlayTitle = u"slow.avi";
  ASSERT_TRUE(media.PlayFile(engine.state.PlayTarget));
  ASSERT_TRUE(TickUntil([&] { return gate->building.load(); }, 5s));

  // The stop returns at once; the build, once it ends, is torn down where it
  // ran and nothing of it reaches the window or the transport.
  engine.StopPlayback();
  EXPECT_FALSE(media.Starting());
  EXPECT_EQ(media.window(), nullptr);
  gate->Release();
  ASSERT_TRUE(TickUntil([&] { return gate->destroyed.load(); }, 5s));
  TickUntil([] { return false; }, 100ms);
  EXPECT_FALSE(media.HasGraph());
  EXPECT_EQ(media.window(), nullptr);
  EXPECT_EQ(engine.state.playing, 0);
  EXPECT_EQ(engine.state.PlayTitle, title);

  // A start held in its build gives way to a newer one, which plays.
  auto held = std::make_shared<HeldBuild>();
  nextGraph = [held] { return std::make_unique<HeldGraph>(held); };
  engine.state.PlayTarget = u"held.avi";
  ASSERT_TRUE(media.PlayFile(engine.state.PlayTarget));
  ASSERT_TRUE(TickUntil([&] { return held->building.load(); }, 5s));
  nextGraph = [] { return video::CreateMediaGraph(); };
  engine.state.PlayTarget = platform::Utf8ToUtf16(test::Fixtures("").avi);
  ASSERT_TRUE(media.PlayFile(engine.state.PlayTarget));
  held->Release();
  ASSERT_TRUE(TickUntil([&] { return !media.Starting(); }));
  ASSERT_TRUE(media.HasGraph());
  EXPECT_EQ(media.window()->VideoSize().width, 64) << "the newer file's picture";
  EXPECT_TRUE(held->destroyed);
}

// The owner's close of the window stores where it stood and is not taken for
// the desktop asking to close it (which would stop what plays).
TEST_F(MediaPlaybackTest, TheStopStoresWhereTheWindowStood) {
  settings.videoWindowLeft = 40;
  settings.videoWindowTop = 30;
  ASSERT_TRUE(Play(test::Fixtures("").avi)) << platform::Utf16ToUtf8(engine.state.PlayTitle);
  media.window()->move(120, 90);
  QApplication::processEvents();
  engine.StopPlayback();
  EXPECT_EQ(closeRequests, 0);
  EXPECT_EQ(settings.videoWindowLeft, 120);
  EXPECT_EQ(settings.videoWindowTop, 90);

  // A start that never showed its window leaves the stored place alone.
  EXPECT_FALSE(Play(dir.File("gone.mkv")));
  EXPECT_EQ(settings.videoWindowLeft, 120);
  EXPECT_EQ(settings.videoWindowTop, 90);
}

// A movie's path goes to the graph as the file system's bytes, also where
// they are not UTF-8.
TEST_F(MediaPlaybackTest, AMovieInAFolderWhoseNameIsNotUtf8Plays) {
  const std::filesystem::path folder = dir.path() / std::string("\xff\xfe \x83\x80\x81\x5b\x83\x72\x81\x5b");
  std::filesystem::create_directories(folder);
  std::filesystem::copy_file(test::Fixtures("").avi, folder / "OP.avi");
  engine.state.CurrentKind = 1;
  ASSERT_TRUE(media.PlayMovie(folder / "OP.avi"));
  ASSERT_TRUE(TickUntil([&] { return !media.Starting(); }));
  EXPECT_TRUE(media.HasGraph()) << platform::Utf16ToUtf8(engine.state.PlayTitle);
  EXPECT_TRUE(media.moviePlaying());
}

TEST_F(MediaPlaybackTest, AFileThatIsNoMediumSaysSoOnTheTitleLineAndOpensNoWindow) {
  const std::string text = dir.File("notes.avi");
  std::ofstream(text) << "these are words, not pictures\n";
  const std::string missing = dir.File("gone.mkv");
  for (const std::string& path : {text, missing}) {
    EXPECT_FALSE(Play(path)) << path;
    EXPECT_EQ(media.window(), nullptr);
    EXPECT_FALSE(media.HasGraph());
    EXPECT_EQ(engine.state.playing, 0);
    const std::u16string title = engine.state.PlayTitle;
    EXPECT_EQ(title.rfind(kMediaNotPlayable, 0), 0u) << platform::Utf16ToUtf8(title);
    EXPECT_NE(title.find(platform::Utf8ToUtf16(std::filesystem::path(path).filename().string())),
              std::u16string::npos);
  }
}

}  // namespace
}  // namespace miravo::app
