// The preferred renderer on a real display server: under Xvfb with Qt's xcb
// platform, and under a headless Weston with Qt's wayland platform. The
// media graph draws the picture into the video window's own native
// surface, so no frame goes through the frame sink, and what the server
// shows in the window is the movie's picture.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string_view>
#include <thread>

#include "app/media_playback.h"
#include "engine/playback_control.h"
#include "platform/manual_sound_device.h"
#include "platform/utf.h"
#include "settings/settings_record.h"
#include "tests/support/item_view_input.h"
#include "tests/support/recording_window.h"
#include "tests/support/temp_dir.h"
#include "tools/testdata/avi_writer.h"

namespace miravo::app {
namespace {

using namespace std::chrono_literals;

// The colour the X server shows at the middle of the window's left quarter,
// away from the AVI's moving bar.
QColor Shown(const QWidget& window) {
  const QPixmap shot = window.screen()->grabWindow(window.winId());
  if (shot.isNull()) return {};
  return shot.toImage().pixelColor(shot.width() / 4 + 12, shot.height() / 2);
}

bool Near(const QColor& a, const testdata::Rgb& b) {
  return std::abs(a.red() - b.r) <= 12 && std::abs(a.green() - b.g) <= 12 && std::abs(a.blue() - b.b) <= 12;
}

// The whole output as the compositor shows it, through its debug protocol
// (weston-screenshooter writes it into the folder it runs in).
QImage CompositorScreenshot() {
  test::TempDir dir;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, dir.path().c_str());
  char program[] = "weston-screenshooter";
  char* argv[] = {program, nullptr};
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, program, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  if (spawned != 0 || waitpid(pid, &status, 0) != pid || status != 0) return {};
  const QStringList shots = QDir(QString::fromStdString(dir.path().string())).entryList({"*.png"}, QDir::Files);
  return shots.size() == 1 ? QImage(QString::fromStdString(dir.File(shots[0].toStdString()))) : QImage();
}

// How many pixels of `shot` show `want`.
int PixelsOf(const QImage& shot, const testdata::Rgb& want) {
  int count = 0;
  for (int y = 0; y < shot.height(); ++y)
    for (int x = 0; x < shot.width(); ++x) count += Near(shot.pixelColor(x, y), want) ? 1 : 0;
  return count;
}

// The share of the window, as the X server shows it, in the colour `want`.
double ShareShowing(const QWidget& window, const testdata::Rgb& want) {
  const QImage shot = window.screen()->grabWindow(window.winId()).toImage();
  return shot.isNull() ? 0 : static_cast<double>(PixelsOf(shot, want)) / (shot.width() * shot.height());
}

// A movie of one colour a frame (64 x 48, 10 frames a second, 2 s) played
// in the video window through the real media graph, staying on its
// pictures.
class WindowRendererTest : public ::testing::Test {
 protected:
  WindowRendererTest() {
    const std::vector<uint8_t> bytes = testdata::AviFile(testdata::AviSpec{});
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    engine.seams.media = &media;
    media.runDelay = 60s;
  }

  // Plays the movie as a media file; its window is drawn by the renderer
  // that `factories` names.
  void PlayColours(std::initializer_list<std::string_view> factories) {
    engine.state.PlayTarget = platform::Utf8ToUtf16(path);
    engine.state.RequestedKind = engine.state.CurrentKind = engine::kind::kMediaFile;
    ASSERT_TRUE(media.PlayFile(engine.state.PlayTarget));
    ASSERT_TRUE(test::PumpUntil([&] { return !media.Starting(); }, 10s));
    ASSERT_TRUE(media.HasGraph()) << platform::Utf16ToUtf8(engine.state.PlayTitle);
    EXPECT_TRUE(media.graph()->DrawsIntoWindow());
    bool named = false;
    for (const video::ElementInfo& e : media.graph()->Elements())
      named |= std::find(factories.begin(), factories.end(), e.factory) != factories.end();
    EXPECT_TRUE(named) << "the filter list names the renderer";
    ASSERT_TRUE(media.window()->drawnByRenderer());
  }

  test::TempDir dir;
  const std::string path = dir.File("colours.avi");
  settings::SettingsRecord settings = settings::DefaultSettings();
  test::RecordingWindow window;
  platform::ManualSoundDevice device;
  engine::PlaybackEngine engine{device, window};
  // The playback copies these when it is made: no sound is played.
  video::GraphChoices choices = [] {
    video::GraphChoices c;
    c.audio = video::AudioOutput::kNone;
    return c;
  }();
  MediaPlayback media{engine, settings, [] { return video::CreateMediaGraph(); }, {}, choices};
};

TEST_F(WindowRendererTest, OnWaylandTheCompositorShowsThePictureOnTheWindowsSurface) {
  if (QGuiApplication::platformName() != QLatin1String("wayland"))
    GTEST_SKIP() << "needs a Wayland compositor (tests/support/run_in_weston.sh)";
  settings.videoZoomMode = 1;  // 2x: 128 x 96
  PlayColours({"waylandsink"});
  if (HasFatalFailure()) return;
  ui::CDouga& shown = *media.window();

  // The picture covers the window's 128 x 96 (the AVI's bar aside): first
  // the one the graph stood on when the window came up (the sink drew it
  // before the window was mapped, and draws nothing new until the
  // compositor has shown that), then at each sought frame: forwards, back,
  // forwards again.
  const int area = 128 * 96;
  const auto showsFrame = [&](int frame) {
    const testdata::Rgb want = testdata::AviFrameColour(frame);
    int seen = 0;
    EXPECT_TRUE(test::PumpUntil([&] { return (seen = PixelsOf(CompositorScreenshot(), want)) > area / 2; }, 5s))
        << seen << " pixels of the frame's colour";
    EXPECT_LT(seen, area * 11 / 10) << "no bigger than the window";
  };
  showsFrame(0);
  for (const int frame : {7, 0, 13}) {
    SCOPED_TRACE(frame);
    engine.SeekTo(frame * 10);  // hundredths of a second
    showsFrame(frame);
  }
  EXPECT_TRUE(shown.LatestFrame().isNull()) << "no frame came through the frame sink";

  // On the full screen (800 x 600) the picture follows the window: 4:3,
  // it fills the output.
  shown.SetFullScreen(true);
  const testdata::Rgb want = testdata::AviFrameColour(13);
  int seen = 0;
  EXPECT_TRUE(test::PumpUntil([&] { return (seen = PixelsOf(CompositorScreenshot(), want)) > 800 * 600 / 2; }, 5s))
      << seen << " pixels of the frame's colour on the full screen";

  // Back in the window, the picture is again the window's, below the frame
  // Qt draws: it fills the window's 128 x 96 and leaves no black in it.
  shown.SetFullScreen(false);
  showsFrame(13);
  int black = 0;
  EXPECT_TRUE(test::PumpUntil(
      [&] {
        return (black = PixelsOf(CompositorScreenshot(), {0, 0, 0})) < area / 20;
      },
      5s))
      << black << " black pixels: the picture is not where the window is";

  // A window squeezed to a sliver: the compositor is never asked for a
  // picture of no pixels, which would end the program's whole connection.
  for (const QSize sliver : {QSize(1, 96), QSize(128, 1)}) {
    shown.resize(sliver);
    test::PumpUntil([] { return false; }, 300ms);
    EXPECT_FALSE(CompositorScreenshot().isNull());
  }
  engine.StopPlayback();
}

TEST_F(WindowRendererTest, TheGraphDrawsIntoTheWindowAndTheServerShowsItsPicture) {
  if (QGuiApplication::platformName() != QLatin1String("xcb")) GTEST_SKIP() << "needs an X server (xvfb-run)";
  settings.videoZoomMode = 2;  // 1.5x: 96 x 72
  // Away from the corner where a renderer that made a window of its own
  // would put it.
  settings.videoWindowLeft = 400;
  settings.videoWindowTop = 300;
  PlayColours({"glimagesink", "ximagesink"});
  if (HasFatalFailure()) return;
  ui::CDouga& shown = *media.window();

  // Each seek leaves the place the graph stands at, so that each picture is
  // drawn anew into the mapped window: forwards, back, forwards again.
  for (const int frame : {7, 0, 13}) {
    SCOPED_TRACE(frame);
    engine.SeekTo(frame * 10);  // hundredths of a second
    const testdata::Rgb want = testdata::AviFrameColour(frame);
    EXPECT_TRUE(test::PumpUntil([&] { return Near(Shown(shown), want); }, 5s))
        << Shown(shown).name().toStdString() << " where the frame is " << int{want.r} << "," << int{want.g} << ","
        << int{want.b};
  }
  EXPECT_TRUE(shown.LatestFrame().isNull()) << "no frame came through the frame sink";

  // After the moment on top of the others (200 ms), the window is an
  // ordinary one and the renderer still draws into the same surface.
  const uint64_t surface = shown.PictureSurface();
  test::PumpUntil([] { return false; }, 2 * std::chrono::milliseconds(ui::CDouga::kTopmostMs));
  EXPECT_EQ(shown.PictureSurface(), surface) << "the surface was made again under another id";
  EXPECT_FALSE(shown.windowFlags() & Qt::WindowStaysOnTopHint);
  engine.SeekTo(170);
  EXPECT_TRUE(test::PumpUntil([&] { return Near(Shown(shown), testdata::AviFrameColour(17)); }, 5s))
      << Shown(shown).name().toStdString() << " after the window left the top";

  // Resized while paused, the window shows the picture over all of it at
  // each size (the moving bar aside), never at the size before.
  for (const double factor : {1.0, 2.0, 1.5}) {
    SCOPED_TRACE(factor);
    shown.SetFixedZoom(factor);
    double share = 0;
    EXPECT_TRUE(
        test::PumpUntil([&] { return (share = ShareShowing(shown, testdata::AviFrameColour(17))) > 0.8; }, 5s))
        << share << " of " << shown.width() << " x " << shown.height() << " shows the picture";
  }

  // A renderer that cannot start (here: OpenGL asked to use a Wayland
  // display that is not there) gives way to the frame sink.
  engine.StopPlayback();
  setenv("GST_GL_WINDOW", "wayland", 1);  // NOLINT(concurrency-mt-unsafe): read at the sink's start
  engine.state.PlayTarget = platform::Utf8ToUtf16(path);
  engine.state.RequestedKind = engine.state.CurrentKind = engine::kind::kMediaFile;
  ASSERT_TRUE(media.PlayFile(engine.state.PlayTarget));
  ASSERT_TRUE(test::PumpUntil([&] { return !media.Starting(); }, 10s));
  unsetenv("GST_GL_WINDOW");  // NOLINT(concurrency-mt-unsafe)
  ASSERT_TRUE(media.HasGraph()) << platform::Utf16ToUtf8(engine.state.PlayTitle);
  EXPECT_FALSE(media.graph()->DrawsIntoWindow());
  EXPECT_TRUE(test::PumpUntil([&] { return !media.window()->LatestFrame().isNull(); }, 5s));

  // A game kind that never uses the preferred renderer gets the frame sink.
  engine.StopPlayback();
  engine.state.RequestedKind = engine.state.CurrentKind = 11;
  ASSERT_TRUE(media.PlayMovie(path));
  ASSERT_TRUE(test::PumpUntil([&] { return !media.Starting(); }, 10s));
  ASSERT_TRUE(media.HasGraph());
  EXPECT_FALSE(media.graph()->DrawsIntoWindow());
  EXPECT_TRUE(test::PumpUntil([&] { return !media.window()->LatestFrame().isNull(); }, 5s));
  engine.StopPlayback();
}

}  // namespace
}  // namespace miravo::app
