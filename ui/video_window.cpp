#include "ui/video_window.h"

#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QRegion>
#include <QShowEvent>
#include <QWheelEvent>
#include <QWindow>

#include <algorithm>
#include <cstring>

#include "ui/qt_text.h"
#include "ui/wayland_handles.h"
#include "ui/x11_handles.h"

namespace miravo::ui {

namespace {

using video::Point;
using video::Rect;

QRect ToQRect(const Rect& r) { return {r.left, r.top, r.Width(), r.Height()}; }

// The window sizes its client area, which the window manager frames outside
// it: no frame height is added to the picture's.
constexpr int kFrameHeight = 0;

// Keeps `flag` set for the lifetime of the guard.
class Guard {
 public:
  explicit Guard(bool& flag) : flag_(flag), old_(flag) { flag_ = true; }
  ~Guard() { flag_ = old_; }
  Guard(const Guard&) = delete;
  Guard& operator=(const Guard&) = delete;

 private:
  bool& flag_;
  bool old_;
};

}  // namespace

CDouga::CDouga(settings::SettingsRecord& settings, VideoWindowLinks links, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint),
      settings_(settings),
      links_(std::move(links)) {
  setWindowTitle(Q(kTitle));
  setAttribute(Qt::WA_OpaquePaintEvent);  // every paint fills the whole window
  setAcceptDrops(true);
  setMouseTracking(true);  // the full-screen cursor follows moves without a button
  setFocusPolicy(Qt::StrongFocus);
  // A new window never starts in full screen.
  settings_.videoFullScreen = 0;
  {
    const Guard placing(placing_);
    const Point at = video::OpeningPosition(settings_.videoWindowLeft, settings_.videoWindowTop);
    move(at.x, at.y);
    resize(100, 100);
  }
  lastRect_ = WindowRect();

  poll_.setInterval(kPollMs);
  connect(&poll_, &QTimer::timeout, this, &CDouga::PollPosition);
  cursorTick_.setInterval(kCursorTickMs);
  connect(&cursorTick_, &QTimer::timeout, this, [this] {
    ++cursorTicks_;
    if (video::CursorHidden(cursorTicks_) && !cursorHidden_) {
      cursorHidden_ = true;
      setCursor(Qt::BlankCursor);
    }
  });
  // Shown on top of the others for a moment, then an ordinary window with
  // the keyboard focus.
  topmost_.setSingleShot(true);
  topmost_.setInterval(kTopmostMs);
  connect(&topmost_, &QTimer::timeout, this, [this] {
    const Guard placing(placing_);
    // Told to the window system alone: setWindowFlag would make the native
    // window (and the renderer's surface inside it) again, under new ids,
    // and a renderer drawing into the old surface would draw nowhere.
    const Qt::WindowFlags flags = windowFlags() & ~Qt::WindowStaysOnTopHint;
    overrideWindowFlags(flags);
    if (QWindow* native = windowHandle()) native->setFlags(flags);
    activateWindow();
    setFocus();
  });
}

CDouga::~CDouga() = default;

Rect CDouga::WindowRect() const { return {x(), y(), x() + width(), y() + height()}; }

void CDouga::PlaceWindow(const Rect& r) {
  if (fullScreen_) return;
  const Guard placing(placing_);
  move(r.left, r.top);
  // A window is at least one pixel each way and no larger than a window
  // system takes (X11 sizes are 16-bit), whatever the rectangle says.
  constexpr int kLargestSide = 32767;
  resize(std::clamp(r.Width(), 1, kLargestSide), std::clamp(r.Height(), 1, kLargestSide));
  lastRect_ = WindowRect();
}

video::StoredPlacement CDouga::Stored() const {
  const auto& f = settings_.videoFreeRect;
  return {settings_.videoWindowLeft, settings_.videoWindowTop, {f[0], f[1], f[2], f[3]}};
}

void CDouga::Store(const video::StoredPlacement& p) {
  settings_.videoWindowLeft = p.left;
  settings_.videoWindowTop = p.top;
  settings_.videoFreeRect[0] = p.freeRect.left;
  settings_.videoFreeRect[1] = p.freeRect.top;
  settings_.videoFreeRect[2] = p.freeRect.right;
  settings_.videoFreeRect[3] = p.freeRect.bottom;
}

void CDouga::ShowVideo(int nativeWidth, int nativeHeight) {
  video_ = video::DisplaySize({nativeWidth, nativeHeight});
  if (nativeWidth <= 0 || nativeHeight <= 0) {
    hide();  // sound only: the window stays, hidden
    return;
  }
  show();
  if (const auto factor = video::FixedZoomFactor(settings_.videoZoomMode)) {
    SetFixedZoom(*factor);
  } else {
    ApplyFreeSize();
  }
  update();
  topmost_.start();
  poll_.start();
}

void CDouga::SetFixedZoom(double factor) {
  PlaceWindow(video::FixedZoomWindow({x(), y()}, factor, video_, kFrameHeight));
  settings_.videoZoomMode = factor == 1.0   ? video::kZoomOne
                            : factor == 2.0 ? video::kZoomTwo
                                            : video::kZoomOneAndHalf;
  // The free size starts from the window a fixed size produced.
  const Rect r = WindowRect();
  settings_.videoFreeRect[0] = r.left;
  settings_.videoFreeRect[1] = r.top;
  settings_.videoFreeRect[2] = r.right;
  settings_.videoFreeRect[3] = r.bottom;
}

void CDouga::ApplyFreeSize() {
  if (const auto r = video::FreeSizeWindow(Stored().freeRect, video_, kFrameHeight)) PlaceWindow(*r);
}

void CDouga::SetFullScreen(bool on) {
  if (on == fullScreen_) return;
  const Guard placing(placing_);
  dragging_ = false;
  refitted_ = false;
  if (on) {
    fullScreen_ = true;
    settings_.videoFullScreen = 1;
    showFullScreen();
    cursorTicks_ = 0;
    cursorHidden_ = false;
    lastMouse_ = QCursor::pos();
    cursorTick_.start();
  } else {
    fullScreen_ = false;
    settings_.videoFullScreen = 0;
    showNormal();
    cursorTick_.stop();
    cursorHidden_ = false;
    unsetCursor();
    ApplyFreeSize();
  }
  update();
}

void CDouga::PresentFrame(QImage frame) {
  {
    const std::lock_guard lock(frameLock_);
    frame_ = std::move(frame);
  }
  // One repaint queued at a time: frames that come faster replace each other.
  if (!repaintPosted_.exchange(true)) {
    QMetaObject::invokeMethod(
        this,
        [this] {
          repaintPosted_ = false;
          update();
        },
        Qt::QueuedConnection);
  }
}

void CDouga::PresentFrame(const uint8_t* pixels, int width, int height, int stride, PixelOrder order) {
  if (pixels == nullptr || width <= 0 || height <= 0 || stride / 4 < width) return;
  // B, G, R, x in memory is Qt's 0xffRRGGBB on a little-endian machine.
  static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "BGRx frames are read as Format_RGB32");
  QImage copy(width, height, order == PixelOrder::kBGRx ? QImage::Format_RGB32 : QImage::Format_RGBX8888);
  for (int row = 0; row < height; ++row) {
    std::memcpy(copy.scanLine(row), pixels + static_cast<ptrdiff_t>(row) * stride, static_cast<size_t>(width) * 4);
  }
  PresentFrame(std::move(copy));
}

QImage CDouga::LatestFrame() const {
  const std::lock_guard lock(frameLock_);
  return frame_;
}

std::unique_ptr<QMenu> CDouga::MakeContextMenu() {
  auto menu = std::make_unique<QMenu>(this);
  for (const video::MenuEntry& entry : video::ContextMenuEntries()) {
    switch (entry.kind) {
      case video::MenuEntryKind::kSeparator: menu->addSeparator(); break;
      case video::MenuEntryKind::kHint: {
        QAction* hint = menu->addAction(Q(entry.text));
        hint->setObjectName(QString::number(entry.id));
        hint->setEnabled(false);  // a hint has no command
        break;
      }
      case video::MenuEntryKind::kCommand: {
        QAction* action = menu->addAction(Q(entry.text));
        action->setObjectName(QString::number(entry.id));
        const int id = entry.id;
        connect(action, &QAction::triggered, this, [this, id] {
          switch (id) {
            case video::kMenuZoomOne: SetFixedZoom(1.0); break;
            case video::kMenuZoomOneAndHalf: SetFixedZoom(1.5); break;
            case video::kMenuZoomTwo: SetFixedZoom(2.0); break;
            case video::kMenuPause:
              if (links_.togglePause) links_.togglePause();
              break;
            default: break;
          }
        });
        break;
      }
      case video::MenuEntryKind::kStreams: {
        QMenu* streams = menu->addMenu(Q(entry.text));
        const int count = links_.audioStreamCount ? links_.audioStreamCount() : 1;
        for (const video::StreamMenuItem& item : video::StreamMenuItems(count)) {
          QAction* action = streams->addAction(Q(item.text));
          action->setObjectName(QString::number(item.id));
          const int stream = item.stream;
          connect(action, &QAction::triggered, this, [this, stream] {
            selectedStream_ = stream;
            if (links_.selectStream) links_.selectStream(stream);
          });
        }
        break;
      }
    }
  }
  return menu;
}

void CDouga::PollPosition() {
  Store(video::PollPlacement(Stored(), {x(), y()}, settings_.videoZoomMode, fullScreen_));
}

QRect CDouga::PictureRect() const {
  // In a window the picture fills the client area, which has its ratio; on
  // the full screen it is letterboxed or stretched as videoRenderer says.
  return ToQRect(fullScreen_ ? video::FullScreenPicture(video_, {width(), height()}, settings_.videoRenderer)
                             : Rect{0, 0, width(), height()});
}

// A native child that a renderer draws into: Qt paints nothing on it, and
// its mouse events go on to the video window (it ignores them).
class RendererSurface final : public QWidget {
 public:
  explicit RendererSurface(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_NativeWindow);
    setAttribute(Qt::WA_PaintOnScreen);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::NoFocus);
    setMouseTracking(true);
    setAcceptDrops(false);
  }
  QPaintEngine* paintEngine() const override { return nullptr; }
  std::function<void()> exposed;

 protected:
  void paintEvent(QPaintEvent* /*event*/) override {
    if (exposed) exposed();
  }
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    if (exposed) exposed();
  }
  // The graph may have drawn its paused picture before the surface was
  // shown; once shown it draws that picture again.
  void showEvent(QShowEvent* event) override {
    QWidget::showEvent(event);
    if (exposed) exposed();
  }
};

uint64_t CDouga::PictureSurface() {
  if (OnWayland()) {
    // A Wayland surface without a buffer of its own is not shown, nor is
    // anything on it; a native child of ours would have none. The renderer
    // puts its picture on a subsurface of the window's own surface, which
    // lives as long as the window (the native window is made here).
    winId();
    waylandSurface_ = reinterpret_cast<uintptr_t>(WaylandSurface(windowHandle()));
    return waylandSurface_;
  }
  if (surface_ == nullptr) {
    surface_ = new RendererSurface(this);
    surface_->hide();
  }
  return static_cast<uint64_t>(surface_->winId());
}

void CDouga::DrawnByRenderer(bool on, std::function<void(QRect)> placed) {
  if (waylandSurface_ != 0) {
    drawnByRenderer_ = on;
    placed_ = drawnByRenderer_ ? std::move(placed) : nullptr;
  } else {
    drawnByRenderer_ = on && surface_ != nullptr;
    if (surface_ != nullptr) {
      // The renderer draws on a connection of its own and may not yet have
      // seen the surface's new size: it is told the size the X server has,
      // once Qt's requests have reached it.
      const auto expose = [this, placed] {
        const QSize onServer = SizeOnXServer(surface_->winId());
        placed(QRect(QPoint(0, 0), onServer.isValid() ? onServer : surface_->size()));
      };
      surface_->exposed = drawnByRenderer_ && placed ? std::function<void()>(expose) : nullptr;
      surface_->setVisible(drawnByRenderer_);
    }
  }
  LayoutSurface();
  update();
}

void CDouga::LayoutSurface() {
  if (!drawnByRenderer_) return;
  if (surface_ != nullptr) {
    surface_->setGeometry(PictureRect());
  } else if (placed_) {
    placedAt_ = PlaceInSurface();
    placed_(placedAt_);
  }
}

QRect CDouga::PlaceInSurface() const {
  // The surface's origin is the corner of what Qt draws, its own frame
  // (decorations drawn by the client) included.
  const QMargins frame = windowHandle() != nullptr ? windowHandle()->frameMargins() : QMargins();
  return PictureRect().translated(frame.left(), frame.top());
}

void CDouga::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  const QImage frame = LatestFrame();
  if (drawnByRenderer_) {
    // Qt's frame around a Wayland window comes back after the full screen
    // only once the window is drawn again, after its resize: the picture
    // moves with it.
    if (placed_ && PlaceInSurface() != placedAt_) LayoutSurface();
    // The renderer fills the surface; only the bands around it are ours.
    // On Wayland its picture lies above the window: all of it is black.
    const QRegion ours =
        surface_ != nullptr ? QRegion(rect()).subtracted(QRegion(PictureRect())) : QRegion(rect());
    for (const QRect& band : ours) painter.fillRect(band, Qt::black);
    return;
  }
  if (frame.isNull()) {
    painter.fillRect(rect(), Qt::black);
    return;
  }
  const QRect target = PictureRect();
  // Black only where the picture does not cover: every frame is a full
  // window of pixels, and painting it twice costs as much as decoding it.
  const QRegion bands = QRegion(rect()).subtracted(QRegion(target));
  for (const QRect& band : bands) painter.fillRect(band, Qt::black);
  // Scaling is smoothed only when the size changes: at 1x it is a plain copy.
  if (target.size() != frame.size()) painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(target, frame);
}

// The frame Qt draws around a Wayland window is known once it is shown.
void CDouga::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  LayoutSurface();
}

void CDouga::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  LayoutSurface();
  const Rect now = WindowRect();
  if (placing_ || fullScreen_ || !isVisible()) {
    lastRect_ = now;
    return;
  }
  const auto edge = video::DraggedEdge(lastRect_, now);
  // The size the window gave itself came back smaller by its frame (see
  // ShrunkByFrame): it gives it again, once, now that the frame is there.
  const QMargins frame = windowHandle() != nullptr ? windowHandle()->frameMargins() : QMargins();
  if (!edge && !refitted_ &&
      video::ShrunkByFrame(lastRect_, now, {frame.left(), frame.top(), frame.right(), frame.bottom()})) {
    refitted_ = true;
    const Rect placed = lastRect_;
    lastRect_ = now;
    QTimer::singleShot(0, this, [this, placed] { PlaceWindow(placed); });
    return;
  }
  refitted_ = false;
  // The user dragged an edge: keep the picture's ratio from the dragged side,
  // and apply the free size from the rectangle that gives.
  lastRect_ = now;
  if (!edge || video_.width <= 0 || video_.height <= 0) return;
  const Rect r = video::KeepAspect(now, *edge, video_, kFrameHeight);
  settings_.videoFreeRect[0] = r.left;
  settings_.videoFreeRect[1] = r.top;
  settings_.videoFreeRect[2] = r.right;
  settings_.videoFreeRect[3] = r.bottom;
  settings_.videoZoomMode = video::kZoomFree;
  QTimer::singleShot(0, this, &CDouga::ApplyFreeSize);
}

void CDouga::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  // A move alone is the start of the next comparison; a move that comes with
  // a resize is judged by resizeEvent.
  const Rect now = WindowRect();
  if (now.Width() == lastRect_.Width() && now.Height() == lastRect_.Height()) lastRect_ = now;
}

void CDouga::wheelEvent(QWheelEvent* event) {
  const int delta = event->angleDelta().y();
  if (fullScreen_ || delta == 0) return;  // a sideways wheel is not a size step
  const Rect r = video::WheelStep(Stored().freeRect, delta);
  settings_.videoFreeRect[2] = r.right;
  settings_.videoZoomMode = video::kZoomFree;
  ApplyFreeSize();
  event->accept();
}

void CDouga::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && !fullScreen_) {
    dragging_ = true;
    dragOrigin_ = event->position().toPoint();
  }
  QWidget::mousePressEvent(event);
}

void CDouga::mouseMoveEvent(QMouseEvent* event) {
  SeenMouseAt(event->globalPosition().toPoint());
  if (dragging_ && (event->buttons() & Qt::LeftButton)) {
    // The window manager moves the window where it can (Wayland lets no
    // window place itself); elsewhere the window follows the mouse itself.
    if (windowHandle() && windowHandle()->startSystemMove()) {
      dragging_ = false;
      return;
    }
    const Point to = video::DragTarget({x(), y()}, {dragOrigin_.x(), dragOrigin_.y()},
                                       {event->position().toPoint().x(), event->position().toPoint().y()});
    move(to.x, to.y);
  }
}

void CDouga::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) dragging_ = false;
  QWidget::mouseReleaseEvent(event);
}

void CDouga::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) SetFullScreen(!fullScreen_);
}

void CDouga::SeenMouseAt(QPoint global) {
  if (!fullScreen_ || global == lastMouse_) return;
  lastMouse_ = global;
  cursorTicks_ = 0;
  if (cursorHidden_) {
    cursorHidden_ = false;
    unsetCursor();
  }
}

void CDouga::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Left:
      if (links_.seekBy) links_.seekBy(-kSeekStepMs);
      break;
    case Qt::Key_Right:
      if (links_.seekBy) links_.seekBy(kSeekStepMs);
      break;
    case Qt::Key_Up:
      if (links_.stepVolume) links_.stepVolume(kVolumeStep);
      break;
    case Qt::Key_Down:
      if (links_.stepVolume) links_.stepVolume(-kVolumeStep);
      break;
    case Qt::Key_C:
      if (links_.togglePause) links_.togglePause();
      break;
    default: QWidget::keyPressEvent(event); return;
  }
  event->accept();
}

void CDouga::contextMenuEvent(QContextMenuEvent* event) {
  if (fullScreen_) return;
  const QPoint at =
      event->reason() == QContextMenuEvent::Keyboard ? mapToGlobal(QPoint(5, 5)) : event->globalPos();
  const std::unique_ptr<QMenu> menu = MakeContextMenu();
  menu->exec(at);
}

void CDouga::dragEnterEvent(QDragEnterEvent* event) {
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void CDouga::dropEvent(QDropEvent* event) {
  if (!event->mimeData()->hasUrls()) return;
  if (links_.dropFiles) links_.dropFiles(event->mimeData()->urls());
  event->acceptProposedAction();
}

void CDouga::Close() {
  const Guard closing(ownerCloses_);
  close();
}

void CDouga::closeEvent(QCloseEvent* event) {
  if (!ownerCloses_) {
    // Only the owner closes the window, after it has stopped the graph.
    event->ignore();
    if (links_.closeRequested) links_.closeRequested();
    return;
  }
  // Where the window stands now is where the next one opens; a full-screen
  // window stands at the screen's corner.
  Store(video::ClosePlacement(Stored(), {x(), y()}, settings_.videoZoomMode, fullScreen_));
  poll_.stop();
  cursorTick_.stop();
  topmost_.stop();
  if (cursorHidden_) unsetCursor();
  QWidget::closeEvent(event);
}

}  // namespace miravo::ui
