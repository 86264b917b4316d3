// The video window offscreen: its sizes per zoom mode, the user's resize,
// the wheel, full screen, the pop-up menu, the keys, the stored position and
// a frame handed over from another thread.
#include "ui/video_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QMimeData>
#include <QScreen>
#include <QTest>

#include <thread>
#include <vector>

namespace miravo::ui {
namespace {

// Runs the calling thread's event loop for the full time given, with no early exit, so timers fire
// and queued repaints are delivered. Each pass spends at most 5 ms on events, which keeps the
// overshoot small. With 0 it handles no events at all.
void Pump(int ms) {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 5);
}

// One plain colour makes a single sampled pixel enough to tell picture from band. The fill is also
// needed because a new QImage starts with undefined pixels.
QImage Solid(int width, int height, QColor color) {
  QImage image(width, height, QImage::Format_RGBX8888);
  image.fill(color);
  return image;
}

// Gives each test its own settings record and a set of links that log calls as text, so a test
// compares strings instead of mocking the owner. The windows are locals of the test bodies and go
// before the fixture does, which keeps the captured `this` valid.
class VideoWindowTest : public testing::Test {
 protected:
  // The stored corner (40, 50) differs from the (10, 10) used when nothing is stored, so a test
  // can tell which of the two was taken. Drop and close links stay unset here; the tests that need
  // them fill them in before building the window.
  VideoWindowTest() {
    settings.videoWindowLeft = 40;
    settings.videoWindowTop = 50;
    settings.videoZoomMode = video::kZoomOne;
    links.seekBy = [this](int64_t ms) { calls.push_back("seek " + std::to_string(ms)); };
    links.stepVolume = [this](int d) { calls.push_back("volume " + std::to_string(d)); };
    links.togglePause = [this] { calls.push_back("pause"); };
    // Reads `streams` at the moment of the call, so a test can change the count after the window
    // exists and see it in the next menu.
    links.audioStreamCount = [this] { return streams; };
    links.selectStream = [this](int s) { calls.push_back("stream " + std::to_string(s)); };
  }

  // Shared both ways: the window writes its position, zoom mode and free rectangle here, and the
  // tests change fields under a living window to see it react.
  settings::SettingsRecord settings = settings::DefaultSettings();
  VideoWindowLinks links;
  int streams = 1;
  std::vector<std::string> calls;
};

// The full screen flag is set before construction on purpose: building the window must clear it in
// the settings too, not just ignore it.
TEST_F(VideoWindowTest, OpensHiddenAtTheStoredPlaceWithItsTitleAndNeverInFullScreen) {
  settings.videoFullScreen = 1;
  const CDouga window(settings, links);
  EXPECT_EQ(window.windowTitle(), QStringLiteral("miravo(動画画面)"));
  EXPECT_FALSE(window.windowTitle().contains(QStringLiteral("Miravo")));
  EXPECT_FALSE(window.isVisible());
  EXPECT_EQ(window.pos(), QPoint(40, 50));
  EXPECT_EQ(settings.videoFullScreen, 0);
  EXPECT_FALSE(window.windowFlags() & Qt::WindowCloseButtonHint);

  // Only the left coordinate is marked as not stored, while the top still holds 50. The result
  // (10, 10) shows that one missing coordinate discards both.
  settings.videoWindowLeft = video::kNotStored;
  const CDouga fresh(settings, links);
  EXPECT_EQ(fresh.pos(), QPoint(10, 10));
}

TEST_F(VideoWindowTest, TheZoomModeSizesTheWindowToThePicture) {
  struct Case {
    int32_t mode;
    QSize native;
    QSize window;
  };
  // The expected sizes carry no caption or border, unlike those in the rules test, because
  // QWidget::size() leaves the window frame out.
  const Case cases[] = {
      {video::kZoomOne, {640, 360}, {640, 360}},
      {video::kZoomTwo, {640, 360}, {1280, 720}},
      {video::kZoomOneAndHalf, {640, 360}, {960, 540}},
      {video::kZoomOne, {352, 480}, {640, 480}},  // shown at its corrected size
  };
  for (const Case& c : cases) {
    settings.videoZoomMode = c.mode;
    CDouga window(settings, links);
    window.ShowVideo(c.native.width(), c.native.height());
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.size(), c.window) << c.mode;
    EXPECT_EQ(window.pos(), QPoint(40, 50));
    // The free size starts from what the fixed size produced.
    EXPECT_EQ(settings.videoFreeRect[2] - settings.videoFreeRect[0], c.window.width());
    // Filling in the free rectangle must not switch the mode: a fixed zoom stays fixed until the
    // user resizes or turns the wheel.
    EXPECT_EQ(settings.videoZoomMode, c.mode);
  }
  // The free size: the stored rectangle's corner and width, the picture's ratio.
  settings.videoZoomMode = video::kZoomFree;
  // The rectangle is 800 wide but only 10 high. The height is ignored and worked out from the
  // picture: 800 × 720 / 1280 = 450.
  const int32_t freeRect[4] = {100, 120, 900, 130};
  std::copy(std::begin(freeRect), std::end(freeRect), settings.videoFreeRect);
  CDouga window(settings, links);
  window.ShowVideo(1280, 720);
  EXPECT_EQ(window.pos(), QPoint(100, 120));
  EXPECT_EQ(window.size(), QSize(800, 450));
}

// A size of 0 by 0 stands for a file with sound only. Applying the free size afterwards has no
// ratio to work from, so the window must keep the 100 by 100 it had.
TEST_F(VideoWindowTest, SoundWithoutPictureKeepsTheWindowHidden) {
  CDouga window(settings, links);
  window.ShowVideo(0, 0);
  EXPECT_FALSE(window.isVisible());
  settings.videoZoomMode = video::kZoomFree;
  window.ApplyFreeSize();  // no ratio: nothing moves, nothing divides by zero
  EXPECT_EQ(window.size(), QSize(100, 100));
}

TEST_F(VideoWindowTest, MenuCommandsResizeAndTheWheelStepsTheFreeSize) {
  CDouga window(settings, links);
  window.ShowVideo(640, 360);
  const auto menu = window.MakeContextMenu();
  // Menu actions carry their command number as object name, which is how findChild picks them. The
  // numbers do not follow the sizes: 32773 is 1.5 times and 32772 is twice. Triggering the action
  // needs no menu on the screen.
  menu->findChild<QAction*>(QStringLiteral("32773"))->trigger();
  EXPECT_EQ(window.size(), QSize(960, 540));
  EXPECT_EQ(settings.videoZoomMode, video::kZoomOneAndHalf);
  menu->findChild<QAction*>(QStringLiteral("32772"))->trigger();
  EXPECT_EQ(window.size(), QSize(1280, 720));
  EXPECT_EQ(settings.videoZoomMode, video::kZoomTwo);

  // Towards the user: 20 pixels narrower, the height by the ratio, free size.
  QWheelEvent down(QPointF(10, 10), window.mapToGlobal(QPointF(10, 10)), {}, QPoint(0, -120), Qt::NoButton,
                   Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(&window, &down);
  // 1280 − 20 = 1260, and 1260 × 360 / 640 = 708.75, cut to 708. The step starts from the width
  // the 2x command left, not from the picture's own width.
  EXPECT_EQ(window.size(), QSize(1260, 708));
  EXPECT_EQ(settings.videoZoomMode, video::kZoomFree);
  QWheelEvent up(QPointF(10, 10), window.mapToGlobal(QPointF(10, 10)), {}, QPoint(0, 120), Qt::NoButton,
                 Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(&window, &up);
  QApplication::sendEvent(&window, &up);
  // Two steps up from 1260 give 1300, and 1300 × 360 / 640 = 731.25, cut to 731. The height comes
  // from the new width each time, so cut fractions do not add up over several steps.
  EXPECT_EQ(window.size(), QSize(1300, 731));
}

// Plain resize() calls play the part of the user's drag. The window has to tell them from its own
// resizing, correct the other side and switch to the free zoom.
TEST_F(VideoWindowTest, AResizeByTheUserKeepsTheRatioAndBecomesTheFreeSize) {
  CDouga window(settings, links);
  window.ShowVideo(1280, 720);
  ASSERT_EQ(window.size(), QSize(1280, 720));
  window.resize(1000, 720);  // the right edge dragged in
  Pump(20);
  // The width was changed, so it decides: 1000 × 720 / 1280 = 562.5, cut to 562.
  EXPECT_EQ(window.size(), QSize(1000, 562));
  EXPECT_EQ(settings.videoZoomMode, video::kZoomFree);
  EXPECT_EQ(settings.videoFreeRect[2] - settings.videoFreeRect[0], 1000);
  window.resize(1000, 281);  // the bottom edge dragged up: the width follows
  Pump(20);
  // Two cuts in a row: the height 281 gives a width of 281 × 1280 / 720 = 499.6, cut to 499, and
  // that width gives a height of 499 × 720 / 1280 = 280.7, cut to 280. The window therefore ends
  // one pixel lower than it was dragged.
  EXPECT_EQ(window.size(), QSize(499, 280));
}

TEST_F(VideoWindowTest, TheMenuListsOneStreamItemPerStreamAndSelectsIt) {
  CDouga window(settings, links);
  window.ShowVideo(640, 360);
  for (const int count : {1, 3, 10}) {
    streams = count;
    // Built anew for each count, because the stream items reflect the count at the time the menu
    // is made.
    const auto menu = window.MakeContextMenu();
    const QList<QAction*> top = menu->actions();
    ASSERT_EQ(top.size(), 10);
    EXPECT_EQ(top[0]->text(), QStringLiteral("通常(1x1)"));
    EXPECT_EQ(top[4]->text(), QStringLiteral("一時停止/再開 (&C)"));
    EXPECT_TRUE(top[3]->isSeparator() && top[5]->isSeparator() && top[7]->isSeparator());
    ASSERT_NE(top[6]->menu(), nullptr);
    EXPECT_EQ(top[6]->text(), QStringLiteral("音声ストリーム"));
    // The hints are shown but cannot be chosen; everything else can.
    EXPECT_FALSE(top[8]->isEnabled());
    EXPECT_FALSE(top[9]->isEnabled());
    for (const int i : {0, 1, 2, 4}) EXPECT_TRUE(top[i]->isEnabled());
    const QList<QAction*> items = top[6]->menu()->actions();
    ASSERT_EQ(items.size(), count);
    EXPECT_EQ(items.front()->text(), QStringLiteral("ストリーム1"));
    EXPECT_EQ(items.back()->text(), QStringLiteral("ストリーム%1").arg(count));
    calls.clear();
    items.back()->trigger();
    // Labels count from 1 but streams from 0, so with three streams the item ending in 3 selects
    // stream 2. The window remembers the choice and also passes it to the owner.
    EXPECT_EQ(window.SelectedAudioStream(), count - 1);
    EXPECT_EQ(calls, std::vector<std::string>{"stream " + std::to_string(count - 1)});
  }
  calls.clear();
  // The temporary menu lives until the end of the full expression, so the action still exists
  // while trigger() runs.
  window.MakeContextMenu()->findChild<QAction*>(QStringLiteral("32775"))->trigger();
  EXPECT_EQ(calls, std::vector<std::string>{"pause"});
}

TEST_F(VideoWindowTest, KeysSeekStepTheVolumeAndPause) {
  CDouga window(settings, links);
  window.ShowVideo(640, 360);
  // Seeks are in milliseconds, so the arrows jump ten seconds.
  const std::pair<Qt::Key, std::string> keys[] = {{Qt::Key_Left, "seek -10000"},
                                                  {Qt::Key_Right, "seek 10000"},
                                                  {Qt::Key_Up, "volume 5"},
                                                  {Qt::Key_Down, "volume -5"},
                                                  {Qt::Key_C, "pause"}};
  for (const auto& [key, call] : keys) {
    calls.clear();
    QTest::keyClick(&window, key);
    // keyClick sends a press and a release; a log with exactly one entry shows that only one of
    // them acts.
    EXPECT_EQ(calls, std::vector<std::string>{call}) << call;
  }
  calls.clear();
  QTest::keyClick(&window, Qt::Key_X);
  EXPECT_TRUE(calls.empty());
}

TEST_F(VideoWindowTest, ThePositionIsPolledAndAFullScreenCloseStoresTheCorner) {
  settings.videoZoomMode = video::kZoomFree;
  const int32_t freeRect[4] = {40, 50, 680, 410};
  std::copy(std::begin(freeRect), std::end(freeRect), settings.videoFreeRect);
  {
    // The inner block destroys this window before the next one is built, so the two do not write
    // to the same settings at once, and the checks after it see what is left once the window is
    // gone.
    CDouga window(settings, links);
    window.ShowVideo(640, 360);
    window.move(200, 300);
    Pump(CDouga::kPollMs + 150);  // the poll runs on its own
    EXPECT_EQ(settings.videoWindowLeft, 200);
    EXPECT_EQ(settings.videoWindowTop, 300);
    // The free rectangle moved along, keeping its size.
    EXPECT_EQ(settings.videoFreeRect[0], 200);
    // The rectangle was 640 wide, from 40 to 680; moved to 200 it ends at 200 + 640 = 840.
    EXPECT_EQ(settings.videoFreeRect[2], 840);

    window.SetFullScreen(true);
    EXPECT_EQ(settings.videoFullScreen, 1);
    // Polled by hand rather than by waiting for the timer. The left value must still be the 200
    // stored before full screen, since that is where the normal window was.
    window.PollPosition();  // full screen stores nothing
    EXPECT_EQ(settings.videoWindowLeft, 200);
    window.Close();
    EXPECT_FALSE(window.isVisible());
  }
  EXPECT_EQ(settings.videoWindowLeft, 0);
  EXPECT_EQ(settings.videoWindowTop, 0);
  // The next window opens at the corner, in its normal frame.
  CDouga next(settings, links);
  // A stored 0 is a real position and must not be taken for a missing one, which would open the
  // window at (10, 10).
  EXPECT_EQ(next.pos(), QPoint(0, 0));
  EXPECT_FALSE(next.IsFullScreen());
  EXPECT_EQ(settings.videoFullScreen, 0);
}

TEST_F(VideoWindowTest, FullScreenLetterboxesAndLeavingRestoresTheFreeSize) {
  CDouga window(settings, links);
  // At 4:1 the picture fills the width and leaves bands above and below. On a screen of 800 by 800
  // it would be 200 high with 300 rows of black on either side.
  window.ShowVideo(400, 100);  // far wider than any screen
  window.PresentFrame(Solid(400, 100, Qt::red));
  Pump(30);
  QTest::mouseDClick(&window, Qt::LeftButton, {}, QPoint(10, 10));
  ASSERT_TRUE(window.IsFullScreen());
  Pump(30);
  const QImage shot = window.grab().toImage();
  const QSize screen = shot.size();
  // The normal window is 100 high, so a taller shot proves that the grab shows the full screen and
  // not the old size.
  ASSERT_GT(screen.height(), 100);
  EXPECT_EQ(shot.pixelColor(screen.width() / 2, 2), QColor(Qt::black));                    // band above
  EXPECT_EQ(shot.pixelColor(screen.width() / 2, screen.height() - 3), QColor(Qt::black));  // band below
  EXPECT_EQ(shot.pixelColor(screen.width() / 2, screen.height() / 2), QColor(Qt::red));
  EXPECT_EQ(shot.pixelColor(1, screen.height() / 2), QColor(Qt::red));  // full width

  // A mixing renderer stretches over the whole screen.
  settings.videoRenderer = 2;
  // The renderer was changed in the settings alone, without telling the window, so this passes
  // only if painting reads the setting afresh.
  const QImage stretched = window.grab().toImage();
  EXPECT_EQ(stretched.pixelColor(screen.width() / 2, 2), QColor(Qt::red));

  // The wheel does nothing in full screen; a second double click leaves it.
  const int32_t right = settings.videoFreeRect[2];
  QWheelEvent wheel(QPointF(10, 10), QPointF(10, 10), {}, QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(&window, &wheel);
  EXPECT_EQ(settings.videoFreeRect[2], right);
  QTest::mouseDClick(&window, Qt::LeftButton, {}, QPoint(10, 10));
  EXPECT_FALSE(window.IsFullScreen());
  EXPECT_EQ(settings.videoFullScreen, 0);
  EXPECT_EQ(window.size(), QSize(400, 100));
}

TEST_F(VideoWindowTest, AFrameFromAStreamingThreadIsPainted) {
  CDouga window(settings, links);
  window.ShowVideo(64, 48);
  Pump(30);
  // Counts the paints the window gets on its own (no grab asks for them).
  struct PaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::Paint) ++paints;
      return false;
    }
  } counter;
  // Installed after the first Pump so that the paints from showing the window are not counted. The
  // filter returns false to let the window still handle its events.
  window.installEventFilter(&counter);
  // Frames from another thread, faster than the window paints; the last wins.
  std::thread streaming([&window] {
    // The buffer is overwritten for each frame and freed when the thread ends, so PresentFrame has
    // to take its own copy of the pixels before it returns.
    std::vector<uint8_t> rgbx(static_cast<size_t>(64) * 48 * 4);
    for (int n = 0; n < 50; ++n) {
      // Frames 0 to 48 are blue and only frame 49 is green, so a green pixel later proves that the
      // last frame was kept.
      const uint8_t green = n == 49 ? 255 : 0;
      for (size_t i = 0; i < rgbx.size(); i += 4) {
        rgbx[i] = 0;
        rgbx[i + 1] = green;
        rgbx[i + 2] = 255 - green;
        rgbx[i + 3] = 255;
      }
      window.PresentFrame(rgbx.data(), 64, 48, 64 * 4);
    }
  });
  // The main thread handles no events while it waits here. PresentFrame must not wait for the main
  // thread, or the two would block each other.
  streaming.join();
  Pump(30);
  // Checked before the grab below, because grab() makes the window paint and would count as well.
  EXPECT_GE(counter.paints, 1) << "a frame asks for a repaint";
  const QImage shot = window.grab().toImage();
  EXPECT_EQ(shot.pixelColor(32, 24), QColor(0, 255, 0));
  EXPECT_EQ(window.LatestFrame().size(), QSize(64, 48));
  // Rows too short for the width are refused, not read past.
  window.PresentFrame(nullptr, 64, 48, 256);
  // 64 pixels of 4 bytes need 256 bytes a row; 16 bytes hold only 4 pixels. After both refused
  // calls the green frame must still be the latest.
  std::vector<uint8_t> shortRows(16);
  window.PresentFrame(shortRows.data(), 64, 1, 16);
  EXPECT_EQ(window.LatestFrame().pixelColor(0, 0), QColor(0, 255, 0));

  // The same bytes read as B, G, R, x: one red, one blue pixel.
  const uint8_t bgrx[] = {0, 0, 255, 255, 255, 0, 0, 255};
  window.PresentFrame(bgrx, 2, 1, 8, CDouga::PixelOrder::kBGRx);
  EXPECT_EQ(window.LatestFrame().pixelColor(0, 0), QColor(255, 0, 0));
  EXPECT_EQ(window.LatestFrame().pixelColor(1, 0), QColor(0, 0, 255));
  // Read as R, G, B, x the first pixel's bytes 0, 0, 255 are blue, where the other order gave red.
  window.PresentFrame(bgrx, 2, 1, 8, CDouga::PixelOrder::kRGBx);
  EXPECT_EQ(window.LatestFrame().pixelColor(0, 0), QColor(0, 0, 255));
}

TEST_F(VideoWindowTest, DraggingThePictureMovesTheWindow) {
  CDouga window(settings, links);
  window.ShowVideo(640, 360);
  const QPoint start = window.pos();
  QTest::mousePress(&window, Qt::LeftButton, {}, QPoint(100, 100));
  // Built by hand so that the left button is reported as held during the move. The screen position
  // is taken before the window moves, giving a travel of (30, −20) from the press.
  QMouseEvent move(QEvent::MouseMove, QPointF(130, 80), window.mapToGlobal(QPointF(130, 80)), Qt::NoButton,
                   Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&window, &move);
  // The window has moved by now, so this same local point lies elsewhere on the screen. The
  // release must not add that difference to the position.
  QTest::mouseRelease(&window, Qt::LeftButton, {}, QPoint(130, 80));
  EXPECT_EQ(window.pos(), start + QPoint(30, -20));
  EXPECT_EQ(window.size(), QSize(640, 360));
}

TEST_F(VideoWindowTest, TheFullScreenCursorHidesWhenTheMouseRestsAndReturnsWhenItMoves) {
  CDouga window(settings, links);
  window.ShowVideo(640, 360);
  window.SetFullScreen(true);
  EXPECT_NE(window.cursor().shape(), Qt::BlankCursor);
  // Waits one tick more than the hide count, because the cursor is still shown when the count is
  // just reached. The extra 250 ms allow for late timers.
  Pump(CDouga::kCursorTickMs * (video::kCursorHideTicks + 1) + 250);
  EXPECT_EQ(window.cursor().shape(), Qt::BlankCursor);
  // No button is held: plain movement has to be enough to bring the cursor back.
  QMouseEvent move(QEvent::MouseMove, QPointF(200, 100), QPointF(201, 101), Qt::NoButton, Qt::NoButton,
                   Qt::NoModifier);
  QApplication::sendEvent(&window, &move);
  EXPECT_NE(window.cursor().shape(), Qt::BlankCursor);
  window.SetFullScreen(false);
  EXPECT_NE(window.cursor().shape(), Qt::BlankCursor);
}

TEST_F(VideoWindowTest, DroppedFilesGoToTheOwner) {
  QList<QUrl> dropped;
  links.dropFiles = [&dropped](const QList<QUrl>& urls) { dropped = urls; };
  CDouga window(settings, links);
  window.ShowVideo(640, 360);
  // Drag events only point to the mime data, so it must outlive both of them. The files need not
  // exist, as only their paths are handed on.
  QMimeData data;
  data.setUrls(
      {QUrl::fromLocalFile(QStringLiteral("/tmp/a.ogg")), QUrl::fromLocalFile(QStringLiteral("/tmp/b.avi"))});
  QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&window, &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&window, &drop);
  ASSERT_EQ(dropped.size(), 2);
  EXPECT_EQ(dropped[1].toLocalFile(), QStringLiteral("/tmp/b.avi"));
}

// The desktop's close request goes to the owner; the window stays until the
// owner closes it, so the owner never holds a window that has gone.
TEST_F(VideoWindowTest, ACloseRequestFromTheDesktopIsTheOwnersToDecide) {
  int requests = 0;
  links.closeRequested = [&requests] { ++requests; };
  CDouga window(settings, links);
  window.ShowVideo(640, 360);
  window.move(70, 80);
  // QWidget::close() returns false when the close event is refused, which is what keeps the window
  // on the screen here. The window's own Close() is a separate call that really hides it.
  EXPECT_FALSE(window.close());
  EXPECT_TRUE(window.isVisible());
  EXPECT_EQ(requests, 1);
  window.Close();
  EXPECT_FALSE(window.isVisible());
  // Closing by the owner must not ask the owner again, or the request would come back to the one
  // who made the decision.
  EXPECT_EQ(requests, 1);
  // No Pump ran after the move, so the timed poll had no chance to store the position; Close()
  // must have it stored by the time it returns.
  EXPECT_EQ(settings.videoWindowLeft, 70);
  EXPECT_EQ(settings.videoWindowTop, 80);
}

}  // namespace
}  // namespace miravo::ui
