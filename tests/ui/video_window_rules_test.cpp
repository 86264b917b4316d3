// The video window's rules on plain numbers: sizes per zoom mode, the
// corrected display sizes, the aspect-keeping resize, the wheel, full screen,
// the stored position and the pop-up menu.
#include "ui/video_window_rules.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <tuple>

namespace miravo::ui::video {
namespace {

constexpr int kFrame = 27;  // a caption and a sizing border

std::string Describe(const Rect& r) {
  return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + ")-(" + std::to_string(r.right) + "," +
         std::to_string(r.bottom) + ")";
}

TEST(VideoWindowRules, FixedZoomsScaleThePictureAndKeepTheCorner) {
  struct Case {
    int32_t mode;
    Size picture;
    Size window;
  };
  const Case cases[] = {
      {kZoomOne, {640, 360}, {640, 360 + kFrame}},
      {kZoomTwo, {640, 360}, {1280, 720 + kFrame}},
      {kZoomOneAndHalf, {640, 360}, {960, 540 + kFrame}},
      // 1.5 × an odd size is cut toward zero, not rounded.
      {kZoomOneAndHalf, {321, 241}, {481, 361 + kFrame}},
  };
  for (const Case& c : cases) {
    const auto factor = FixedZoomFactor(c.mode);
    ASSERT_TRUE(factor.has_value()) << c.mode;
    const Rect r = FixedZoomWindow({30, 40}, *factor, c.picture, kFrame);
    EXPECT_EQ(r, (Rect{30, 40, 30 + c.window.width, 40 + c.window.height})) << c.mode << " " << Describe(r);
  }
  EXPECT_FALSE(FixedZoomFactor(kZoomFree).has_value());
  EXPECT_FALSE(FixedZoomFactor(7).has_value());
}

TEST(VideoWindowRules, StoredSizesWithNonSquarePixelsAreShownCorrected) {
  const std::pair<Size, Size> cases[] = {
      {{352, 480}, {640, 480}}, {{1440, 1080}, {1920, 1080}}, {{1440, 1088}, {1920, 1088}},
      {{704, 480}, {704, 396}}, {{640, 480}, {640, 480}},     {{352, 288}, {352, 288}},
      {{480, 352}, {480, 352}},  // the corrections are not turned around
      {{0, 0}, {0, 0}},
  };
  for (const auto& [native, shown] : cases) {
    EXPECT_EQ(DisplaySize(native), shown) << native.width << "x" << native.height;
  }
}

TEST(VideoWindowRules, FreeSizeTakesTheWidthAndKeepsTheAspectRatio) {
  // A 16:9 picture in a free rectangle 1000 wide: C + trunc(1000 × 9 / 16).
  const auto r = FreeSizeWindow({100, 50, 1100, 99}, {1280, 720}, kFrame);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(*r, (Rect{100, 50, 1100, 50 + kFrame + 562}));
  // A portrait picture: the height follows the width in its own ratio.
  EXPECT_EQ(FreeSizeWindow({0, 0, 300, 10}, {480, 640}, 0), (Rect{0, 0, 300, 400}));
  // Without a picture there is no ratio; the window keeps its size.
  EXPECT_FALSE(FreeSizeWindow({0, 0, 300, 10}, {0, 0}, kFrame).has_value());
  EXPECT_FALSE(FreeSizeWindow({0, 0, 300, 10}, {640, 0}, kFrame).has_value());
}

TEST(VideoWindowRules, TheWheelMovesTheRightEdgeAndNeverPastTheLeft) {
  struct Case {
    Rect before;
    int delta;
    int right;
  };
  const Case cases[] = {
      {{100, 0, 500, 300}, -120, 480}, {{100, 0, 500, 300}, 0, 480},    {{100, 0, 500, 300}, 120, 520},
      {{100, 0, 120, 300}, -120, 100}, {{100, 0, 110, 300}, -120, 100}, {{100, 0, 100, 300}, -120, 100},
  };
  for (const Case& c : cases) {
    const Rect r = WheelStep(c.before, c.delta);
    EXPECT_EQ(r, (Rect{c.before.left, c.before.top, c.right, c.before.bottom})) << Describe(c.before) << c.delta;
    // A window of width 0 still has a (zero) free size, never a negative one.
    const auto window = FreeSizeWindow(r, {640, 360}, kFrame);
    ASSERT_TRUE(window.has_value());
    EXPECT_GE(window->Width(), 0);
    EXPECT_GE(window->Height(), kFrame);
  }
}

TEST(VideoWindowRules, ADraggedEdgeIsFoundFromTheRectangleBeforeAndAfter) {
  const Rect before{100, 100, 500, 400};
  const std::pair<Rect, std::optional<SizingEdge>> cases[] = {
      {{90, 100, 500, 400}, SizingEdge::kLeft},
      {{100, 100, 520, 400}, SizingEdge::kRight},
      {{100, 80, 500, 400}, SizingEdge::kTop},
      {{100, 100, 500, 430}, SizingEdge::kBottom},
      {{90, 80, 500, 400}, SizingEdge::kTopLeft},
      {{100, 80, 520, 400}, SizingEdge::kTopRight},
      {{90, 100, 500, 430}, SizingEdge::kBottomLeft},
      {{100, 100, 520, 430}, SizingEdge::kBottomRight},
      {{150, 120, 550, 420}, std::nullopt},  // moved, same size
      {before, std::nullopt},
  };
  for (const auto& [after, edge] : cases) {
    EXPECT_EQ(DraggedEdge(before, after), edge) << Describe(after);
  }
}

TEST(VideoWindowRules, AClientAreaSmallerByTheFrameOnEverySideIsNoDrag) {
  const Rect placed{7, -20, 135, 76};  // 128 x 96
  const Rect frame{3, 30, 3, 3};       // Qt's own frame on Wayland
  const std::tuple<Rect, Rect, bool> cases[] = {
      {{4, -50, 126, 13}, frame, true},          // as Qt-on-Wayland reported it: 122 x 63, moved by the frame
      {{7, -20, 129, 43}, frame, true},          // the same size where the position stayed
      {{7, -20, 129, 76}, frame, false},         // narrower by the frame alone: a drag of the right edge
      {{7, -20, 135, 43}, frame, false},         // lower by the frame alone: a drag of the bottom edge
      {{4, -50, 126, 13}, Rect{}, false},        // no frame known: nothing to take it for
      {{4, -50, 126, 13}, {6, 30, 0, 3}, true},  // the frame's sides count together
      {placed, frame, false},
  };
  for (const auto& [after, margins, shrunk] : cases) {
    EXPECT_EQ(ShrunkByFrame(placed, after, margins), shrunk) << Describe(after);
  }
}

TEST(VideoWindowRules, ResizingKeepsThePictureRatioFromTheDraggedSide) {
  const Size wide{1280, 720};  // 16:9: the width decides at the corners
  const Size tall{480, 640};   // 3:4: the height decides at the corners
  struct Case {
    Rect proposed;
    SizingEdge edge;
    Size picture;
    Rect expected;
  };
  const Case cases[] = {
      // Dragging the right edge to 1000 wide: the height is C + trunc(1000 × 9 / 16).
      {{0, 0, 1000, 300}, SizingEdge::kRight, wide, {0, 0, 1000, kFrame + 562}},
      {{10, 20, 1010, 300}, SizingEdge::kLeft, wide, {10, 20, 1010, 20 + kFrame + 562}},
      // Top or bottom: the width follows the picture's height (the frame left out).
      {{0, 0, 50, kFrame + 360}, SizingEdge::kBottom, wide, {0, 0, 640, kFrame + 360}},
      {{0, 100, 50, 100 + kFrame + 360}, SizingEdge::kTop, wide, {0, 100, 640, 100 + kFrame + 360}},
      // Corners of a wide picture move the top or bottom, keeping the opposite one.
      {{0, 0, 640, 999}, SizingEdge::kTopLeft, wide, {0, 999 - kFrame - 360, 640, 999}},
      {{0, 0, 640, 999}, SizingEdge::kTopRight, wide, {0, 999 - kFrame - 360, 640, 999}},
      {{0, 0, 640, 5}, SizingEdge::kBottomLeft, wide, {0, 0, 640, kFrame + 360}},
      {{0, 0, 640, 5}, SizingEdge::kBottomRight, wide, {0, 0, 640, kFrame + 360}},
      // Corners of a tall picture move the left or right, keeping the opposite one.
      {{0, 0, 999, kFrame + 320}, SizingEdge::kTopLeft, tall, {999 - 240, 0, 999, kFrame + 320}},
      {{0, 0, 999, kFrame + 320}, SizingEdge::kBottomLeft, tall, {999 - 240, 0, 999, kFrame + 320}},
      {{0, 0, 5, kFrame + 320}, SizingEdge::kTopRight, tall, {0, 0, 240, kFrame + 320}},
      {{0, 0, 5, kFrame + 320}, SizingEdge::kBottomRight, tall, {0, 0, 240, kFrame + 320}},
      // A height below the frame gives a width of 0, not a negative one.
      {{0, 0, 50, 10}, SizingEdge::kBottom, wide, {0, 0, 0, 10}},
      // No picture: nothing to keep.
      {{0, 0, 50, 10}, SizingEdge::kRight, {0, 0}, {0, 0, 50, 10}},
  };
  for (const Case& c : cases) {
    const Rect r = KeepAspect(c.proposed, c.edge, c.picture, kFrame);
    EXPECT_EQ(r, c.expected) << Describe(c.proposed) << " edge " << static_cast<int>(c.edge) << " -> "
                             << Describe(r);
    // What the window then applies from the stored rectangle agrees with it.
    if (c.picture.width > 0 && r.Width() > 0 && (c.edge == SizingEdge::kRight || c.edge == SizingEdge::kLeft)) {
      EXPECT_EQ(FreeSizeWindow(r, c.picture, kFrame), r);
    }
  }
}

TEST(VideoWindowRules, FullScreenLetterboxesOrStretches) {
  const Size screen{1920, 1080};
  struct Case {
    Size picture;
    int32_t renderer;
    Rect expected;
  };
  const Case cases[] = {
      // Exactly the screen's ratio: the whole screen.
      {{1280, 720}, 0, {0, 0, 1920, 1080}},
      // Wider than the screen: bands above and below.
      {{1920, 800}, 0, {0, 140, 1920, 940}},
      // Portrait: bands left and right.
      {{480, 640}, 0, {555, 0, 1365, 1080}},
      // Landscape but narrower than the screen (4:3 on 16:9): bands left and
      // right, never cut above and below.
      {{640, 480}, 0, {240, 0, 1680, 1080}},
      // A mixing renderer stretches any picture over the screen.
      {{1920, 800}, 1, {0, 0, 1920, 1080}},
      {{480, 640}, 2, {0, 0, 1920, 1080}},
      // No picture: nothing to fit.
      {{0, 0}, 0, {0, 0, 1920, 1080}},
  };
  for (const Case& c : cases) {
    const Rect r = FullScreenPicture(c.picture, screen, c.renderer);
    EXPECT_EQ(r, c.expected) << c.picture.width << "x" << c.picture.height << " renderer " << c.renderer << " -> "
                             << Describe(r);
    EXPECT_TRUE(r.left >= 0 && r.top >= 0 && r.right <= screen.width && r.bottom <= screen.height);
  }
}

TEST(VideoWindowRules, DraggingMovesTheWindowByTheMouseTravel) {
  EXPECT_EQ(DragTarget({100, 200}, {10, 10}, {25, 5}), (Point{115, 195}));
  EXPECT_EQ(DragTarget({0, 0}, {50, 50}, {20, 80}), (Point{-30, 30}));
}

TEST(VideoWindowRules, PositionIsStoredWhileShownAndAtTheCornerAfterFullScreen) {
  EXPECT_EQ(OpeningPosition(kNotStored, kNotStored), (Point{10, 10}));
  EXPECT_EQ(OpeningPosition(0, 0), (Point{0, 0}));
  EXPECT_EQ(OpeningPosition(-300, 40), (Point{-300, 40}));

  const StoredPlacement stored{50, 60, {50, 60, 690, 420}};
  // A fixed mode stores the position only.
  EXPECT_EQ(PollPlacement(stored, {70, 90}, kZoomOne, false), (StoredPlacement{70, 90, stored.freeRect}));
  // The free size moves its rectangle along, keeping its size.
  EXPECT_EQ(PollPlacement(stored, {70, 90}, kZoomFree, false), (StoredPlacement{70, 90, {70, 90, 710, 450}}));
  // Full screen stores nothing while shown…
  EXPECT_EQ(PollPlacement(stored, {0, 0}, kZoomFree, true), stored);
  // …but a window closed in full screen stores (0, 0), wherever Qt says it is.
  EXPECT_EQ(ClosePlacement(stored, {5, 5}, kZoomOne, true), (StoredPlacement{0, 0, stored.freeRect}));
  EXPECT_EQ(ClosePlacement(stored, {5, 5}, kZoomFree, true), (StoredPlacement{0, 0, {0, 0, 640, 360}}));
  EXPECT_EQ(ClosePlacement(stored, {70, 90}, kZoomOne, false), (StoredPlacement{70, 90, stored.freeRect}));
}

TEST(VideoWindowRules, TheFullScreenCursorHidesAfterThreeQuietTicks) {
  EXPECT_FALSE(CursorHidden(0));
  EXPECT_FALSE(CursorHidden(3));
  EXPECT_TRUE(CursorHidden(4));
}

TEST(VideoWindowRules, TheMenuListsTheZoomsPauseStreamsAndHints) {
  const auto menu = ContextMenuEntries();
  ASSERT_EQ(menu.size(), 10U);
  const std::pair<int, std::u16string_view> commands[] = {
      {32771, u"通常(1x1)"}, {32773, u"中間(1.5x1.5)"}, {32772, u"倍(2x2)"}, {32775, u"一時停止/再開 (&C)"}};
  const size_t commandAt[] = {0, 1, 2, 4};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(menu[commandAt[i]].kind, MenuEntryKind::kCommand);
    EXPECT_EQ(menu[commandAt[i]].id, commands[i].first);
    EXPECT_TRUE(menu[commandAt[i]].text == commands[i].second);
  }
  for (const size_t separator : {3U, 5U, 7U}) EXPECT_EQ(menu[separator].kind, MenuEntryKind::kSeparator);
  EXPECT_EQ(menu[6].kind, MenuEntryKind::kStreams);
  EXPECT_TRUE(menu[6].text == u"音声ストリーム");
  EXPECT_EQ(menu[8].kind, MenuEntryKind::kHint);
  EXPECT_TRUE(menu[8].text == u"上下左右キー音量とシークが出来ます。");
  EXPECT_EQ(menu[9].kind, MenuEntryKind::kHint);
  EXPECT_TRUE(menu[9].text == u"ダブルクリックでフルスクリーンです。");
}

TEST(VideoWindowRules, TheStreamSubMenuShowsOneItemPerStreamAndAlwaysTheFirst) {
  const int ids[] = {32780, 32782, 32786, 32789, 32791, 32797, 32796, 32799, 32801, 32803};
  const std::u16string_view labels[] = {u"ストリーム1", u"ストリーム2", u"ストリーム3", u"ストリーム4",
                                        u"ストリーム5", u"ストリーム6", u"ストリーム7", u"ストリーム8",
                                        u"ストリーム9", u"ストリーム10"};
  const std::pair<int, size_t> counts[] = {{-1, 1}, {0, 1}, {1, 1}, {3, 3}, {10, 10}, {12, 10}};
  for (const auto& [count, shown] : counts) {
    const auto items = StreamMenuItems(count);
    ASSERT_EQ(items.size(), shown) << count;
    for (size_t i = 0; i < items.size(); ++i) {
      EXPECT_EQ(items[i].id, ids[i]);
      EXPECT_EQ(items[i].stream, static_cast<int>(i));
      EXPECT_TRUE(items[i].text == labels[i]) << i;
      EXPECT_EQ(StreamOfMenuId(items[i].id), static_cast<int>(i));
    }
  }
  EXPECT_EQ(StreamOfMenuId(32771), std::nullopt);
  EXPECT_EQ(StreamOfMenuId(32798), std::nullopt);
}

TEST(VideoWindowRules, ACancelledOrEmptyStreamChoiceSelectsTheFirstStream) {
  struct Case {
    std::optional<int> row;
    int count;
    int stream;
  };
  const Case cases[] = {
      {2, 3, 2},  {9, 10, 9}, {0, 3, 0}, {std::nullopt, 3, 0},  // Esc
      {-1, 3, 0},                                               // OK with nothing selected
      {3, 3, 0},                                                // a row past the streams
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StreamAfterSelection(c.row, c.count), c.stream) << c.row.value_or(-100) << " of " << c.count;
  }
}

// The free rectangle and the stored position come from the settings file:
// extreme values give bounded rectangles, never an overflow.
TEST(VideoWindowRules, ExtremeStoredRectanglesStayBounded) {
  const Rect extremes[] = {
      {INT_MIN, INT_MIN, INT_MAX, INT_MAX},
      {INT_MAX, INT_MAX, INT_MIN, INT_MIN},
      {0, 0, INT_MAX, 10},
      {INT_MIN, 0, 0, 10},
  };
  const auto bounded = [](const Rect& r) {
    for (const int v : {r.left, r.top, r.right, r.bottom}) {
      if (v < -2 * kMaxCoordinate || v > 2 * kMaxCoordinate) return false;
    }
    return true;
  };
  for (const Rect& stored : extremes) {
    const auto window = FreeSizeWindow(stored, {640, 360}, kFrame);
    ASSERT_TRUE(window.has_value());
    EXPECT_TRUE(bounded(*window)) << Describe(stored) << " -> " << Describe(*window);
    EXPECT_TRUE(bounded(WheelStep(stored, 120))) << Describe(stored);
    EXPECT_TRUE(bounded(WheelStep(stored, -120))) << Describe(stored);
    EXPECT_TRUE(bounded(KeepAspect(stored, SizingEdge::kBottomRight, {640, 360}, kFrame))) << Describe(stored);
    const StoredPlacement moved = PollPlacement({0, 0, stored}, {-500, 700}, kZoomFree, false);
    EXPECT_TRUE(bounded(moved.freeRect)) << Describe(stored) << " -> " << Describe(moved.freeRect);
    EXPECT_EQ(moved.freeRect.left, -500);
    EXPECT_EQ(moved.freeRect.top, 700);
  }
}

}  // namespace
}  // namespace miravo::ui::video
