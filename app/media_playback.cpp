/*
 * Plays a file through a media graph that draws into its own window. PlayFile and PlayMovie share
 * Open, which closes the previous pair, makes a new window and graph, and queues a delayed run;
 * they differ in what they tell the engine afterwards. The transport methods pass through to the
 * graph and do nothing, or give zero or false, without a built one. Frames arrive at OnFrame on
 * the streaming thread, so the window must be made before the graph and destroyed after its
 * teardown.
 */
#include "app/media_playback.h"

#include <QImage>
#include <QTimer>

#include <utility>

#include "engine/playback_control.h"
#include "platform/text_fields.h"
#include "platform/utf.h"
#include "ui/audio_select_dialog.h"

namespace miravo::app {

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

video::GraphChoices MediaPlayback::ChoicesFor() {
  video::GraphChoices choices = template_;
  // Only the frame-sink output delivers pictures to OnFrame; other outputs keep the sink given in
  // the template.
  if (choices.video == video::VideoOutput::kFrameSink) choices.frameSink = this;
  choices.currentKind = engine_.state.CurrentKind;
  choices.vobMultiStream = settings_.vobMultiStream != 0;
  choices.useFfdshow = settings_.useFfdshow != 0;
  choices.noHaali = settings_.noHaali != 0;
  choices.useEvrByDefault = settings_.useEvrByDefault != 0;
  choices.videoRenderer = settings_.videoRenderer;
  return choices;
}

bool MediaPlayback::Open(const std::u16string& path) {
  Close();
  // Gives this start its own number, which the delayed run below compares with the current one.
  ++starts_;
  window_ = std::make_unique<ui::CDouga>(settings_, links_);
  graph_ = makeGraph_();
  const std::string file = platform::Utf16ToUtf8(path);
  if (!graph_ || !graph_->Build(file, ChoicesFor())) {
    // The message is read before Close, which destroys the graph that holds it.
    const std::string why = graph_ ? graph_->ErrorMessage() : std::string();
    Close();
    engine_.state.PlayTitle = std::u16string(kMediaNotPlayable) +
                              std::u16string(platform::AfterLastSeparator(path)) +
                              (why.empty() ? u"" : u" (" + platform::Utf8ToUtf16(why) + u")");
    return false;
  }
  if (settings_.askAudioStream == 1 && graph_->AudioStreamCount() > 1) {
    graph_->SelectAudioStream(ui::CAudioSelect::ChooseStream(graph_->AudioStreamCount(), window_.get()));
  }
  window_->ShowVideo(graph_->NativeWidth(), graph_->NativeHeight());
  // The graph runs once the window stands, unless the start was superseded
  // or paused meanwhile.
  QTimer::singleShot(runDelay, window_.get(), [this, start = starts_] {
    // The window is the timer's context, so destroying it cancels the call. A start paused during
    // the delay is not run here; it waits for a later Run().
    if (start == starts_ && HasGraph() && !engine_.paused()) graph_->Run();
  });
  return true;
}

bool MediaPlayback::PlayFile(const std::u16string& path) {
  if (!Open(path)) {
    // Nothing plays after a failed open, so the track must not count as in progress.
    engine_.state.trackInProgress = 0;
    return false;
  }
  engine_.BeganMediaFile();
  return true;
}

bool MediaPlayback::PlayMovie(const std::filesystem::path& movie) {
  const std::u16string path = platform::Utf8ToUtf16(movie.string());
  const std::u16string title = engine_.state.PlayTitle;
  if (!Open(path)) {
    // The music goes on; the title line says why the picture does not.
    return false;
  }
  engine_.state.PlayTitle = title;
  // Set only after Open, because the Close inside Open clears it.
  moviePlaying_ = true;
  return true;
}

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
  // The graph first: once it is down no streaming thread hands a frame to
  // the window any more.
  if (graph_) graph_->TearDown();
  // The teardown comes before the reset, and both before the window goes, because OnFrame reads
  // window_ without a lock. A second Close finds both pointers empty and does nothing harmful.
  graph_.reset();
  if (window_) {
    window_->close();  // stores where it stood
    window_.reset();
  }
  moviePlaying_ = false;
}

void MediaPlayback::OnFrame(std::shared_ptr<const video::VideoFrame> frame) {
  // Both formats take 4 bytes a pixel, so a 640 by 480 frame needs a stride of at least 2560 and,
  // at that stride, 1228800 bytes. Dividing the stride and widening before the product keep the
  // checks free of int overflow. A frame that fails is dropped.
  if (!frame || !window_ || frame->width <= 0 || frame->height <= 0 || frame->stride / 4 < frame->width ||
      !frame->pixels || frame->bytes < static_cast<size_t>(frame->stride) * static_cast<size_t>(frame->height)) {
    return;
  }
  // The picture is handed over without a copy: the image reads the frame's
  // own pixels and keeps the frame alive until the window lets it go.
  // B, G, R, x in memory is Qt's 0xffRRGGBB on a little-endian machine.
  static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "BGRx frames are read as Format_RGB32");
  const QImage::Format format =
      frame->format == video::VideoFrame::Format::kBGRx ? QImage::Format_RGB32 : QImage::Format_RGBX8888;
  // The image's cleanup hook is a plain function with one void pointer, so the shared reference
  // lives on the heap. The hook deletes it when the last copy of the image lets go of the pixels.
  auto* keep = new std::shared_ptr<const video::VideoFrame>(frame);
  QImage image(
      frame->pixels, frame->width, frame->height, frame->stride, format,
      [](void* held) { delete static_cast<std::shared_ptr<const video::VideoFrame>*>(held); }, keep);
  window_->PresentFrame(std::move(image));
}

}  // namespace miravo::app
