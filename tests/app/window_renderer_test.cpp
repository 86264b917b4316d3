// The preferred renderer on a real X server (the suite runs under Xvfb with
// Qt's xcb platform): the media graph draws the picture into the video
// window's own native surface, so no frame goes through the frame sink, and
// what the X server shows in the window is the movie's picture.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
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

TEST(WindowRenderer, TheGraphDrawsIntoTheWindowAndTheServerShowsItsPicture) {
  if (QGuiApplication::platformName() != QLatin1String("xcb")) GTEST_SKIP() << "needs an X server (xvfb-run)";
  test::TempDir dir;
  testdata::AviSpec spec;  // 64 x 48, 10 frames a second, 2 s
  const std::string path = dir.File("colours.avi");
  {
    const std::vector<uint8_t> bytes = testdata::AviFile(spec);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  settings::SettingsRecord settings = settings::DefaultSettings();
  settings.videoZoomMode = 2;  // 2x: 128 x 96
  // Away from the corner where a renderer that made a window of its own
  // would put it.
  settings.videoWindowLeft = 400;
  settings.videoWindowTop = 300;
  test::RecordingWindow window;
  platform::ManualSoundDevice device;
  engine::PlaybackEngine engine(device, window);
  video::GraphChoices choices;
  choices.audio = video::AudioOutput::kNone;
  MediaPlayback media(
      engine, settings, [] { return video::CreateMediaGraph(); }, {}, choices);
  engine.seams.media = &media;
  media.runDelay = 60s;  // stays on its pictures

  engine.state.PlayTarget = platform::Utf8ToUtf16(path);
  engine.state.RequestedKind = engine.state.CurrentKind = engine::kind::kMediaFile;
  ASSERT_TRUE(media.PlayFile(engine.state.PlayTarget));
  ASSERT_TRUE(test::PumpUntil([&] { return !media.Starting(); }, 10s));
  ASSERT_TRUE(media.HasGraph()) << platform::Utf16ToUtf8(engine.state.PlayTitle);
  EXPECT_TRUE(media.graph()->DrawsIntoWindow());
  bool windowSink = false;
  for (const video::ElementInfo& e : media.graph()->Elements())
    windowSink |= e.factory == "glimagesink" || e.factory == "ximagesink";
  EXPECT_TRUE(windowSink) << "the filter list names the renderer";
  ui::CDouga& shown = *media.window();
  EXPECT_TRUE(shown.drawnByRenderer());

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
