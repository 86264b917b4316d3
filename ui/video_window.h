// The video window (CDouga): a top-level window that shows the media graph's
// latest picture at 1x, 1.5x, 2x or a free size that keeps the picture's
// aspect ratio, full screen on a double click with a cursor that hides
// itself, dragging by the picture, keys for seeking, volume and pause, and a
// pop-up menu that also selects the audio stream. The sizes and positions
// follow ui/video_window_rules.h; the window keeps them in the settings
// record (videoZoomMode, videoFreeRect, videoWindowLeft/Top,
// videoFullScreen).
//
// Threads: everything runs on the UI thread except PresentFrame, which the
// media graph's streaming thread calls. The owner stops the graph (so no
// frame is being handed over) before it destroys the window.
#pragma once

#include <QImage>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "settings/settings_record.h"
#include "ui/video_window_rules.h"

class QMenu;

namespace miravo::ui {

class RendererSurface;

// What the window asks of its owner (the media graph and the main window).
// Every member may be left empty; the window then does nothing for it.
struct VideoWindowLinks {
  std::function<void(int64_t deltaMs)> seekBy;        // Left/Right: ±10 s
  std::function<void(int delta)> stepVolume;          // Up/Down: the volume slider ±5
  std::function<void()> togglePause;                  // C and the menu's pause
  std::function<int()> audioStreamCount;              // for the stream sub-menu
  std::function<void(int stream)> selectStream;       // 0-based
  std::function<void(const QList<QUrl>&)> dropFiles;  // handled as a drop on the main window
  // The desktop asked the window to close (it has no close button, but a
  // window manager's key can still ask); the owner stops what plays and
  // calls Close().
  std::function<void()> closeRequested;
};

class CDouga : public QWidget {
  Q_OBJECT

 public:
  static constexpr char16_t kTitle[] = u"miravo(動画画面)";
  static constexpr int kPollMs = 200;        // the stored position's poll
  static constexpr int kCursorTickMs = 500;  // the full-screen cursor's tick
  static constexpr int kTopmostMs = 200;     // on top of the others after showing
  static constexpr int64_t kSeekStepMs = 10000;
  static constexpr int kVolumeStep = 5;

  // Opens hidden at the stored position (or 10, 10), never in full screen.
  // `settings` outlives the window.
  CDouga(settings::SettingsRecord& settings, VideoWindowLinks links, QWidget* parent = nullptr);
  ~CDouga() override;

  // The graph's picture is `nativeWidth` × `nativeHeight` (0 × 0 for sound
  // only): sizes the window by the zoom mode and shows it, or keeps it hidden
  // when there is no picture.
  void ShowVideo(int nativeWidth, int nativeHeight);

  // Menu commands and the wheel: 1x, 1.5x, 2x (factor), the free size.
  void SetFixedZoom(double factor);
  void ApplyFreeSize();
  void SetFullScreen(bool on);
  bool IsFullScreen() const { return fullScreen_; }

  // The picture's display size (the native size with its corrections).
  video::Size VideoSize() const { return video_; }
  int SelectedAudioStream() const { return selectedStream_; }

  // The byte order of a software video sink's pixels, 4 bytes each.
  enum class PixelOrder { kRGBx, kBGRx };

  // Hands over the latest picture from any thread; the window paints it at
  // its next paint. The image must own its pixels. The second form copies
  // rows of `stride` bytes, as a software video sink delivers them; rows
  // shorter than the width are refused.
  void PresentFrame(QImage frame);
  void PresentFrame(const uint8_t* pixels, int width, int height, int stride,
                    PixelOrder order = PixelOrder::kRGBx);
  QImage LatestFrame() const;

  // The native window a renderer of the media graph can draw the picture
  // into (made on the first call, while the window may still be hidden): it
  // covers the picture's place and Qt never paints it. Its events reach
  // this window as if they were its own.
  uint64_t PictureSurface();
  // The graph draws into the surface (true) or hands frames over (false);
  // `placed` is called with the picture's place in the surface whenever it
  // changes or the surface is exposed again, so that the graph redraws it.
  void DrawnByRenderer(bool on, std::function<void(QRect)> placed = {});
  bool drawnByRenderer() const { return drawnByRenderer_; }

  // The pop-up menu as it would open now (streams for the current count);
  // its actions act on the window.
  std::unique_ptr<QMenu> MakeContextMenu();

  // Stores the position as the poll does; called every kPollMs.
  void PollPosition();

  // The owner closes the window: its position is stored (the screen's
  // corner when in full screen) and it hides; the owner then destroys it.
  void Close();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  video::Rect WindowRect() const;
  void PlaceWindow(const video::Rect& r);
  video::StoredPlacement Stored() const;
  void Store(const video::StoredPlacement& p);
  void SeenMouseAt(QPoint global);
  // Where the picture goes in the window: all of it, or on the full screen
  // letterboxed or stretched as videoRenderer says.
  QRect PictureRect() const;
  void LayoutSurface();
  // Wayland: the picture's place in the window's own surface.
  QRect PlaceInSurface() const;

  settings::SettingsRecord& settings_;
  VideoWindowLinks links_;
  video::Size video_;
  bool fullScreen_ = false;
  bool placing_ = false;      // true while the window sizes itself
  bool ownerCloses_ = false;  // true inside Close()
  video::Rect lastRect_;      // the rectangle before the user's resize
  bool refitted_ = false;     // the window took its size back from one ShrunkByFrame
  int selectedStream_ = 0;

  bool dragging_ = false;
  QPoint dragOrigin_;

  QPoint lastMouse_;
  int cursorTicks_ = 0;
  bool cursorHidden_ = false;

  QTimer poll_;
  QTimer cursorTick_;
  QTimer topmost_;

  RendererSurface* surface_ = nullptr;  // the renderer's native window (a child), once asked for
  uintptr_t waylandSurface_ = 0;        // on Wayland, the window's own surface instead, once asked for
  std::function<void(QRect)> placed_;   // on Wayland: where the picture goes, in that surface
  QRect placedAt_;                      // and where it was told last
  bool drawnByRenderer_ = false;

  // The latest frame: written by the streaming thread, read by paintEvent.
  mutable std::mutex frameLock_;
  QImage frame_;                            // guarded by frameLock_
  std::atomic<bool> repaintPosted_{false};  // one queued repaint at a time
};

}  // namespace miravo::ui
