/*
 * Computes window and picture rectangles, stored placements and menu contents purely from the
 * values passed in; the only data kept is constant tables. The results are made to chain:
 * DisplaySize gives the picture size the sizing rules take, WheelStep changes a width that
 * FreeSizeWindow turns into a whole window, and DraggedEdge names the edge KeepAspect needs.
 * ClosePlacement reuses PollPlacement, and StreamOfMenuId reverses the ids StreamMenuItems hands
 * out, so each pair has to change together.
 */
#include "ui/video_window_rules.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

namespace miravo::ui::video {

namespace {

// Coordinates come from the settings file too, so every rule first brings
// them into a range where no sum or product can overflow.
int Clamp(int64_t value) { return static_cast<int>(std::clamp<int64_t>(value, -kMaxCoordinate, kMaxCoordinate)); }

// Each edge is clamped on its own, so a rectangle with right < left stays inverted; its width
// still fits an int.
Rect Sane(const Rect& r) { return {Clamp(r.left), Clamp(r.top), Clamp(r.right), Clamp(r.bottom)}; }

// Products of a size and a ratio are taken in double precision and cut
// toward zero.
int Trunc(double value) {
  // The clamp comes before the cast because converting a double outside int's range is undefined
  // behaviour.
  return static_cast<int>(
      std::clamp(value, static_cast<double>(-kMaxCoordinate), static_cast<double>(kMaxCoordinate)));
}

constexpr MenuEntry kMenu[] = {
    {kMenuZoomOne, MenuEntryKind::kCommand, u"通常(1x1)"},
    {kMenuZoomOneAndHalf, MenuEntryKind::kCommand, u"中間(1.5x1.5)"},
    {kMenuZoomTwo, MenuEntryKind::kCommand, u"倍(2x2)"},
    {0, MenuEntryKind::kSeparator, u""},
    {kMenuPause, MenuEntryKind::kCommand, u"一時停止/再開 (&C)"},
    {0, MenuEntryKind::kSeparator, u""},
    {0, MenuEntryKind::kStreams, kStreamsMenuText},
    {0, MenuEntryKind::kSeparator, u""},
    {32783, MenuEntryKind::kHint, u"上下左右キー音量とシークが出来ます。"},
    {32784, MenuEntryKind::kHint, u"ダブルクリックでフルスクリーンです。"},
};

// The stream items' ids in sub-menu order (32797 stands before 32796).
constexpr std::array<int, kMaxMenuStreams> kStreamIds = {32780, 32782, 32786, 32789, 32791,
                                                         32797, 32796, 32799, 32801, 32803};

}  // namespace

// The stored numbers do not follow the size: 1 is 2x and 2 is 1.5x.
std::optional<double> FixedZoomFactor(int32_t mode) {
  switch (mode) {
    case kZoomOne: return 1.0;
    case kZoomTwo: return 2.0;
    case kZoomOneAndHalf: return 1.5;
    default: return std::nullopt;
  }
}

Size DisplaySize(Size native) {
  struct Correction {
    Size native, shown;
  };
  static constexpr Correction kCorrections[] = {
      {{352, 480}, {640, 480}},
      {{1440, 1080}, {1920, 1080}},
      {{1440, 1088}, {1920, 1088}},
      {{704, 480}, {704, 396}},
  };
  // Both dimensions must match exactly; 720 × 480, for one, passes through unchanged.
  for (const Correction& c : kCorrections) {
    if (c.native == native) return c.shown;
  }
  return native;
}

Rect FixedZoomWindow(Point topLeft, double factor, Size picture, int frameHeight) {
  // At (10, 10) with factor 1.5 and no frame, an 853 × 480 picture gives 1279.5 cut to 1279, so
  // the result is {10, 10, 1289, 730}.
  return {topLeft.x, topLeft.y, topLeft.x + Trunc(factor * picture.width),
          topLeft.y + frameHeight + Trunc(factor * picture.height)};
}

std::optional<Rect> FreeSizeWindow(const Rect& stored, Size picture, int frameHeight) {
  // Also keeps the division below from a zero width.
  if (picture.width <= 0 || picture.height <= 0) return std::nullopt;
  const Rect freeRect = Sane(stored);
  // Only the stored width sets the scale; the stored bottom is ignored. A free rectangle 960 wide
  // and a 640 × 480 picture give 1.5, hence a height of 720 plus the frame.
  const double scale = static_cast<double>(freeRect.Width()) / picture.width;
  return Rect{freeRect.left, freeRect.top, freeRect.left + Trunc(picture.width * scale),
              freeRect.top + Trunc(frameHeight + picture.height * scale)};
}

Rect WheelStep(const Rect& freeRect, int delta) {
  constexpr int kStep = 20;
  Rect r = Sane(freeRect);
  // A delta of 0 shrinks too. With left 100 and right 110 the step stops at 100, leaving width 0
  // instead of a negative one.
  r.right = delta <= 0 ? std::max(r.left, r.right - kStep) : Clamp(int64_t{r.right} + kStep);
  return r;
}

std::optional<SizingEdge> DraggedEdge(const Rect& before, const Rect& after) {
  if (before.Width() == after.Width() && before.Height() == after.Height()) return std::nullopt;
  // An edge counts as dragged only if its opposite stayed put, which tells a resize from a move.
  const bool left = after.left != before.left && after.right == before.right;
  const bool right = after.right != before.right && after.left == before.left;
  const bool top = after.top != before.top && after.bottom == before.bottom;
  const bool bottom = after.bottom != before.bottom && after.top == before.top;
  // Corners are tested before sides because a corner drag sets two flags: {0, 0, 640, 480} to {0,
  // 0, 700, 500} sets right and bottom, and testing right first would lose the corner.
  if (top && left) return SizingEdge::kTopLeft;
  if (top && right) return SizingEdge::kTopRight;
  if (bottom && left) return SizingEdge::kBottomLeft;
  if (bottom && right) return SizingEdge::kBottomRight;
  if (left) return SizingEdge::kLeft;
  if (right) return SizingEdge::kRight;
  if (top) return SizingEdge::kTop;
  if (bottom) return SizingEdge::kBottom;
  return std::nullopt;
}

bool ShrunkByFrame(const Rect& placed, const Rect& after, const Rect& frame) {
  // An empty frame must be refused, or an unchanged size would pass as shrunk.
  if (frame == Rect{} || frame.left < 0 || frame.top < 0 || frame.right < 0 || frame.bottom < 0) return false;
  // The sizes alone: where a Wayland window lies is the compositor's, and
  // Qt's idea of it moves with the frame.
  return after.Width() == placed.Width() - frame.left - frame.right &&
         after.Height() == placed.Height() - frame.top - frame.bottom;
}

Rect KeepAspect(const Rect& proposed, SizingEdge edge, Size picture, int frameHeight) {
  const int w = picture.width, h = picture.height;
  if (w <= 0 || h <= 0) return proposed;
  Rect r = Sane(proposed);
  // The picture's height for the proposed width, and its width for the
  // proposed height without the frame.
  const int heightForWidth = frameHeight + Trunc(static_cast<double>(h) * r.Width() / w);
  // A proposed height below the frame's counts as a picture height of 0, so the width never turns
  // negative.
  const int widthForHeight = Trunc(static_cast<double>(w) * std::max(0, r.Height() - frameHeight) / h);
  // Used for corners only; a square picture follows the width.
  const bool widthDecides = h <= w;
  switch (edge) {
    case SizingEdge::kLeft:
    case SizingEdge::kRight: r.bottom = r.top + heightForWidth; break;
    case SizingEdge::kTop:
    case SizingEdge::kBottom: r.right = r.left + widthForHeight; break;
    // For corners the opposite corner stays fixed. A 640 × 480 picture proposed at {100, 100, 900,
    // 800} without a frame is 800 wide, needs 600 of height, and becomes {100, 200, 900, 800}.
    case SizingEdge::kTopLeft:
      if (widthDecides) {
        r.top = r.bottom - heightForWidth;
      } else {
        r.left = r.right - widthForHeight;
      }
      break;
    case SizingEdge::kTopRight:
      if (widthDecides) {
        r.top = r.bottom - heightForWidth;
      } else {
        r.right = r.left + widthForHeight;
      }
      break;
    case SizingEdge::kBottomLeft:
      if (widthDecides) {
        r.bottom = r.top + heightForWidth;
      } else {
        r.left = r.right - widthForHeight;
      }
      break;
    case SizingEdge::kBottomRight:
      if (widthDecides) {
        r.bottom = r.top + heightForWidth;
      } else {
        r.right = r.left + widthForHeight;
      }
      break;
  }
  return r;
}

Rect FullScreenPicture(Size picture, Size screen, int32_t videoRenderer) {
  const int w = picture.width, h = picture.height, s = screen.width, t = screen.height;
  const Rect whole{0, 0, s, t};
  if (videoRenderer != 0 || w <= 0 || h <= 0) return whole;
  // The side the picture fills is decided by the aspect ratios, not by the
  // picture's own orientation, so a 4:3 picture on a 16:9 screen is never cut.
  if (static_cast<int64_t>(w) * t >= static_cast<int64_t>(h) * s) {
    const double g = static_cast<double>(h) * s / w;
    const int top = t / 2 - Trunc(g / 2);
    return {0, top, s, top + Trunc(g)};
  }
  const double g = static_cast<double>(w) * t / h;
  const int left = s / 2 - Trunc(g / 2);
  return {left, 0, left + Trunc(g), t};
}

Point DragTarget(Point windowTopLeft, Point origin, Point point) {
  // The origin stays valid throughout a drag, since moving the window brings the pointer back over
  // it. From (100, 50), origin (30, 20) and point (35, 18) give (105, 48).
  return {windowTopLeft.x + point.x - origin.x, windowTopLeft.y + point.y - origin.y};
}

Point OpeningPosition(int32_t storedLeft, int32_t storedTop) {
  // The left value alone decides whether a position was stored.
  if (storedLeft == kNotStored) return {10, 10};
  return {storedLeft, storedTop};
}

StoredPlacement PollPlacement(const StoredPlacement& stored, Point windowTopLeft, int32_t zoomMode,
                              bool fullScreen) {
  if (fullScreen) return stored;
  StoredPlacement next = stored;
  next.left = windowTopLeft.x;
  next.top = windowTopLeft.y;
  if (zoomMode == kZoomFree) {
    // The free rectangle moves with the window, keeping its size.
    const Rect r = Sane(stored.freeRect);
    // Right and bottom shift by the same distance as the corner: {100, 100, 740, 580} moved to
    // (150, 90) becomes {150, 90, 790, 570}. The sums are 64-bit so they cannot overflow before
    // the clamp.
    next.freeRect = {Clamp(windowTopLeft.x), Clamp(windowTopLeft.y),
                     Clamp(int64_t{r.right} + windowTopLeft.x - r.left),
                     Clamp(int64_t{r.bottom} + windowTopLeft.y - r.top)};
  }
  return next;
}

StoredPlacement ClosePlacement(const StoredPlacement& stored, Point windowTopLeft, int32_t zoomMode,
                               bool fullScreen) {
  // A full-screen window covers the screen from its corner.
  return PollPlacement(stored, fullScreen ? Point{0, 0} : windowTopLeft, zoomMode, false);
}

std::span<const MenuEntry> ContextMenuEntries() { return kMenu; }

std::vector<StreamMenuItem> StreamMenuItems(int audioStreamCount) {
  // A count of 0 or less still gives one item, and 14 gives ten.
  const int shown = std::clamp(audioStreamCount, 1, kMaxMenuStreams);
  std::vector<StreamMenuItem> items;
  for (int i = 0; i < shown; ++i) {
    std::u16string text = u"ストリーム";
    for (const char c : std::to_string(i + 1)) text += static_cast<char16_t>(c);
    items.push_back({kStreamIds[static_cast<size_t>(i)], std::move(text), i});
  }
  return items;
}

std::optional<int> StreamOfMenuId(int id) {
  const auto* it = std::find(kStreamIds.begin(), kStreamIds.end(), id);
  if (it == kStreamIds.end()) return std::nullopt;
  // The array position is the stream number, so 32797 gives 5 and 32796 gives 6. Whether that many
  // streams exist is not checked here.
  return static_cast<int>(it - kStreamIds.begin());
}

int StreamAfterSelection(std::optional<int> chosenRow, int audioStreamCount) {
  // With no streams every row fails the range test and the result is 0.
  if (!chosenRow || *chosenRow < 0 || *chosenRow >= audioStreamCount) return 0;
  return *chosenRow;
}

}  // namespace miravo::ui::video
