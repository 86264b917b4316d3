#include "app/media_playback.h"

#include <QGuiApplication>
#include <QImage>
#include <QTimer>

#include <mutex>
#include <utility>

#include "engine/playback_control.h"
#include "platform/text_fields.h"
#include "platform/utf.h"
#include "ui/audio_select_dialog.h"
#include "ui/wayland_handles.h"

namespace miravo::app {

// Hands a start's pictures to its window. A picture that comes before the
// window is shown (the preroll's) is kept and shown as the window takes
// over; once detached, pictures go nowhere.
class FrameRelay final : public video::VideoFrameSink {
 public:
  void Attach(ui::CDouga* window) {
    std::lock_guard lock(mutex_);
    window_ = window;
    if (window_ && held_) Present(*window_, std::move(held_));
    held_.reset();
  }
  void Detach() {
    std::lock_guard lock(mutex_);
    window_ = nullptr;
    held_.reset();
  }
  // A streaming thread of the graph.
  void OnFrame(std::shared_ptr<const video::VideoFrame> frame) override {
    if (!frame || frame->width <= 0 || frame->height <= 0 || frame->stride / 4 < frame->width || !frame->pixels ||
        frame->bytes < static_cast<size_t>(frame->stride) * static_cast<size_t>(frame->height)) {
      return;
    }
    std::lock_guard lock(mutex_);
    if (window_) {
      Present(*window_, std::move(frame));
    } else {
      held_ = std::move(frame);
    }
  }

 private:
  static void Present(ui::CDouga& window, std::shared_ptr<const video::VideoFrame> frame) {
    // The picture is handed over without a copy: the image reads the frame's
    // own pixels and keeps the frame alive until the window lets it go.
    // B, G, R, x in memory is Qt's 0xffRRGGBB on a little-endian machine.
    static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "BGRx frames are read as Format_RGB32");
    const QImage::Format format =
        frame->format == video::VideoFrame::Format::kBGRx ? QImage::Format_RGB32 : QImage::Format_RGBX8888;
    const uint8_t* pixels = frame->pixels;
    const int width = frame->width, height = frame->height, stride = frame->stride;
    auto* keep = new std::shared_ptr<const video::VideoFrame>(std::move(frame));
    QImage image(
        pixels, width, height, stride, format,
        [](void* held) { delete static_cast<std::shared_ptr<const video::VideoFrame>*>(held); }, keep);
    window.PresentFrame(std::move(image));
  }

  std::mutex mutex_;
  ui::CDouga* window_ = nullptr;                   // the window of this start while it is shown
  std::shared_ptr<const video::VideoFrame> held_;  // the latest picture before that
};

MediaPlayback::MediaPlayback(engine::PlaybackEngine& engine, settings::SettingsRecord& settings,
                             GraphFactory makeGraph, ui::VideoWindowLinks links, video::GraphChoices choices)
    : engine_(engine),
      settings_(settings),
      makeGraph_(std::move(makeGraph)),
      links_(std::move(links)),
      template_(std::move(choices)) {
  // These entries capture this and look up graph_ at each call, so they serve whichever graph is
  // current. They must be filled before Open hands links_ to a window.
  links_.audioStreamCount = [this] { return HasGraph() ? graph_->AudioStreamCount() : 0; };
  links_.selectStream = [this](int stream) {
    if (HasGraph()) graph_->SelectAudioStream(stream);
  };
}

MediaPlayback::~MediaPlayback() { Close(); }

video::GraphChoices MediaPlayback::ChoicesFor(video::VideoFrameSink* frames) {
  video::GraphChoices choices = template_;
  if (choices.video == video::VideoOutput::kFrameSink) choices.frameSink = frames;
  choices.currentKind = engine_.state.CurrentKind;
  choices.vobMultiStream = settings_.vobMultiStream != 0;
  choices.useFfdshow = settings_.useFfdshow != 0;
  choices.noHaali = settings_.noHaali != 0;
  choices.useEvrByDefault = settings_.useEvrByDefault != 0;
  choices.videoRenderer = settings_.videoRenderer;
  return choices;
}

bool MediaPlayback::Open(const std::string& path, Purpose purpose) {
  Close();
  const uint64_t start = ++starts_;
  purpose_ = purpose;
  path_ = path;
  std::unique_ptr<video::MediaGraph> graph = makeGraph_();
  if (!graph) {
    FailStart("");
    return false;
  }
  window_ = std::make_unique<ui::CDouga>(settings_, links_);
  frames_ = std::make_shared<FrameRelay>();
  video::GraphChoices choices = ChoicesFor(frames_.get());
  // On X11 and Wayland the preferred renderer draws into the window's own
  // surface; offscreen (and on other platforms) the frames come through the
  // relay.
  if (choices.video == video::VideoOutput::kFrameSink) {
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
      choices.video = video::VideoOutput::kWindow;
      choices.window = window_->PictureSurface();
    } else if (void* display = ui::WaylandDisplay()) {
      choices.window = window_->PictureSurface();
      choices.waylandDisplay = reinterpret_cast<uintptr_t>(display);
      if (choices.window != 0) choices.video = video::VideoOutput::kWindow;
    }
  }
  build_ = builder_.Start(
      std::move(graph), path, std::move(choices),
      [this, start] {
        QMetaObject::invokeMethod(
            &posts_, [this, start] { FinishStart(start); }, Qt::QueuedConnection);
      },
      frames_);
  return true;
}

void MediaPlayback::FinishStart(uint64_t start) {
  if (start != starts_ || !build_) return;  // closed or superseded meanwhile
  const std::shared_ptr<video::GraphBuild> build = std::move(build_);
  graph_ = build->Take();
  if (!graph_) {
    const std::string why = build->error();
    Close();
    FailStart(why);
    return;
  }
  if (settings_.askAudioStream == 1 && graph_->AudioStreamCount() > 1) {
    graph_->SelectAudioStream(ui::CAudioSelect::ChooseStream(graph_->AudioStreamCount(), window_.get()));
    if (start != starts_) return;  // the dialog's own events closed or replaced this start
  }
  window_->ShowVideo(graph_->NativeWidth(), graph_->NativeHeight());
  windowShown_ = true;
  if (graph_->DrawsIntoWindow()) {
    window_->DrawnByRenderer(true, [graph = graph_.get()](QRect place) {
      graph->WindowResized({place.x(), place.y(), place.width(), place.height()});
    });
  }
  frames_->Attach(window_.get());
  // The graph runs once the window stands, unless the start was superseded
  // or paused meanwhile.
  QTimer::singleShot(runDelay, window_.get(), [this, start] {
    if (start == starts_ && HasGraph() && !engine_.paused()) graph_->Run();
  });
  // A movie's start is the engine's own, which waits for this.
  if (purpose_ == Purpose::kMovie) {
    moviePlaying_ = true;
  } else {
    BeginFile(start);
  }
}

void MediaPlayback::BeginFile(uint64_t start) {
  if (start != starts_ || !HasGraph()) return;
  if (engine_.busy()) {
    // The engine is inside one of its waits: begin once it has returned.
    QTimer::singleShot(5, &posts_, [this, start] { BeginFile(start); });
    return;
  }
  engine_.BeganMediaFile();
}

void MediaPlayback::FailStart(const std::string& why) {
  const std::u16string name = platform::Utf8ToUtf16KeepingBytes(path_);
  engine_.state.PlayTitle = std::u16string(kMediaNotPlayable) +
                            std::u16string(platform::AfterLastSeparator(name)) +
                            (why.empty() ? u"" : u" (" + platform::Utf8ToUtf16(why) + u")");
  // The music of a movie goes on; a movie row without it ends its start.
  if (purpose_ == Purpose::kFile) engine_.state.trackInProgress = 0;
}

bool MediaPlayback::PlayFile(const std::u16string& path) {
  return Open(platform::Utf16ToUtf8(path), Purpose::kFile);
}

bool MediaPlayback::PlayMovie(const std::filesystem::path& movie) { return Open(movie.native(), Purpose::kMovie); }

void MediaPlayback::Run() {
  if (HasGraph()) graph_->Run();
}

void MediaPlayback::Pause() {
  if (HasGraph()) graph_->Pause();
}

void MediaPlayback::Seek(int64_t position) {
  if (HasGraph()) graph_->Seek(position);
}

int64_t MediaPlayback::Position() const { return HasGraph() ? graph_->Position() : 0; }

int64_t MediaPlayback::Duration() const { return HasGraph() ? graph_->Duration() : 0; }

bool MediaPlayback::Ended() const {
  if (!HasGraph()) return false;
  if (graph_->EndOfStream()) return true;
  const int64_t duration = graph_->Duration();
  // The position counts as the end only with a known duration: with duration 0 and position 0, the
  // comparison alone would report the end at once.
  return duration > 0 && graph_->Position() >= duration;
}

void MediaPlayback::SetVolume(int32_t hundredthsOfDb) {
  if (HasGraph()) graph_->SetVolume(hundredthsOfDb);
}

void MediaPlayback::Close() {
  // A build under way is dropped where it runs; a graph already built goes
  // first, so that once it is down no streaming thread hands a frame on.
  if (build_) build_->Abandon();
  build_.reset();
  if (frames_) frames_->Detach();
  if (window_) window_->DrawnByRenderer(false);
  if (graph_) graph_->TearDown();
  graph_.reset();
  frames_.reset();
  if (window_) {
    // A window that was shown stores where it stood; one whose start never
    // finished leaves the stored place alone.
    if (windowShown_) window_->Close();
    window_.reset();
  }
  windowShown_ = false;
  moviePlaying_ = false;
}

}  // namespace miravo::app
