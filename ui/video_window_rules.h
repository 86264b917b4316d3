// The video window's size, position and menu rules as functions of plain
// numbers, so they can be checked without a window. The window (CDouga,
// ui/video_window.h) applies them.
//
// Units: pixels. A window rectangle is left, top, right, bottom (right and
// bottom exclusive). `frameHeight` is what the window's frame adds to the
// picture's height (the caption and the sizing border); CDouga sizes its
// client area, which the window manager frames outside, so it passes 0.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace miravo::ui::video {

// Every coordinate a rule gives lies within ±kMaxCoordinate, whatever the
// settings file held.
inline constexpr int64_t kMaxCoordinate = int64_t{1} << 24;

struct Size {
  int width = 0, height = 0;
  bool operator==(const Size&) const = default;
};

struct Point {
  int x = 0, y = 0;
  bool operator==(const Point&) const = default;
};

struct Rect {
  int left = 0, top = 0, right = 0, bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  bool operator==(const Rect&) const = default;
};

// videoZoomMode of the settings record.
enum ZoomMode : int32_t {
  kZoomOne = 0,         // 1x
  kZoomTwo = 1,         // 2x
  kZoomOneAndHalf = 2,  // 1.5x
  kZoomFree = 3,        // the free size, scaled from videoFreeRect's width
};

// The factor of a fixed mode; nullopt for the free size and unknown values.
std::optional<double> FixedZoomFactor(int32_t mode);

// The size a picture is shown at: the native size, except the stored sizes
// whose pixels are not square (352 × 480 is shown 640 × 480, 1440 × 1080 and
// 1440 × 1088 at 1920 wide, 704 × 480 at 396 high).
Size DisplaySize(Size native);

// The window of a fixed zoom `factor`, keeping its top-left corner:
// trunc(factor × width) wide, frameHeight + trunc(factor × height) high.
Rect FixedZoomWindow(Point topLeft, double factor, Size picture, int frameHeight);

// The free size: the window at the free rectangle's top-left corner, as wide
// as that rectangle and as high as the picture's aspect ratio asks.
// nullopt while there is no picture (the window then keeps its size).
std::optional<Rect> FreeSizeWindow(const Rect& freeRect, Size picture, int frameHeight);

// A wheel step of the free size: towards the user (delta ≤ 0) the free
// rectangle's right edge moves 20 pixels left, never past its left edge;
// away from the user 20 pixels right.
Rect WheelStep(const Rect& freeRect, int delta);

enum class SizingEdge { kLeft, kRight, kTop, kBottom, kTopLeft, kTopRight, kBottomLeft, kBottomRight };

// The edge or corner the user dragged to turn `before` into `after`; nullopt
// when only the position changed.
std::optional<SizingEdge> DraggedEdge(const Rect& before, const Rect& after);

// Whether `after` is the client area that is left when the window system
// took `placed`, the client area the window gave itself, for the whole
// window with `frame` (left, top, right, bottom) around it: smaller by the
// frame on every side. No user's drag does that; Qt's own frame on Wayland,
// away on the full screen, comes back so after a size given without it.
bool ShrunkByFrame(const Rect& placed, const Rect& after, const Rect& frame);

// The window rectangle the user proposed by dragging `edge`, corrected so the
// picture keeps its aspect ratio: the dragged side decides, the opposite side
// stays. Unchanged while there is no picture.
Rect KeepAspect(const Rect& proposed, SizingEdge edge, Size picture, int frameHeight);

// The picture's rectangle on a full screen of `screen`. `videoRenderer` 0
// keeps the aspect ratio with black bands (above and below for a picture
// wider than the screen, left and right otherwise), centred; any other
// renderer stretches the picture over the whole screen.
Rect FullScreenPicture(Size picture, Size screen, int32_t videoRenderer);

// Dragging the window by its picture: where its top-left corner goes when the
// button went down at `origin` and the mouse is now at `point` (both in the
// window's own coordinates, which move with it).
Point DragTarget(Point windowTopLeft, Point origin, Point point);

// videoWindowLeft and videoWindowTop: kNotStored until a window stored them.
inline constexpr int32_t kNotStored = -10000;

// Where a new window opens: the stored position, else (10, 10).
Point OpeningPosition(int32_t storedLeft, int32_t storedTop);

// What the 200 ms poll keeps: the window's position, and in the free size the
// free rectangle moved along with it. Nothing is kept in full screen.
struct StoredPlacement {
  int32_t left = kNotStored, top = kNotStored;
  Rect freeRect;
  bool operator==(const StoredPlacement&) const = default;
};
StoredPlacement PollPlacement(const StoredPlacement& stored, Point windowTopLeft, int32_t zoomMode,
                              bool fullScreen);

// What closing the window stores: where it stands, full screen or not; a
// window closed in full screen stands at (0, 0).
StoredPlacement ClosePlacement(const StoredPlacement& stored, Point windowTopLeft, int32_t zoomMode,
                               bool fullScreen);

// The full-screen cursor hides after this many 500 ms ticks without a move.
inline constexpr int kCursorHideTicks = 3;
// Whether the cursor is hidden after `ticks` ticks without a move.
inline bool CursorHidden(int ticks) { return ticks > kCursorHideTicks; }

// The pop-up menu, in order.
enum class MenuEntryKind { kCommand, kSeparator, kStreams, kHint };
struct MenuEntry {
  int id;  // 0 for separators and the stream sub-menu
  MenuEntryKind kind;
  std::u16string_view text;
};
std::span<const MenuEntry> ContextMenuEntries();

inline constexpr int kMenuZoomOne = 32771;
inline constexpr int kMenuZoomTwo = 32772;
inline constexpr int kMenuZoomOneAndHalf = 32773;
inline constexpr int kMenuPause = 32775;
inline constexpr std::u16string_view kStreamsMenuText = u"音声ストリーム";
inline constexpr int kMaxMenuStreams = 10;

struct StreamMenuItem {
  int id;
  std::u16string text;  // "ストリーム1" …
  int stream;           // the 0-based stream it selects
};
// The stream sub-menu for `audioStreamCount` streams: one item per stream,
// at most ten, and "ストリーム1" always.
std::vector<StreamMenuItem> StreamMenuItems(int audioStreamCount);

// The stream a menu id selects; nullopt for other ids.
std::optional<int> StreamOfMenuId(int id);

// The stream the selection dialog leaves selected: the chosen list row, or
// the first stream when the dialog was cancelled, nothing was chosen or the
// row names no stream.
int StreamAfterSelection(std::optional<int> chosenRow, int audioStreamCount);

}  // namespace miravo::ui::video
