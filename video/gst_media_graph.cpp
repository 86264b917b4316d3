#include "video/gst_media_graph.h"

#include <gst/app/gstappsink.h>
#include <gst/gl/gl.h>
#include <gst/gl/gstglfuncs.h>
#include <gst/gst.h>
#include <gst/pbutils/pbutils.h>
#include <gst/video/video.h>
#include <gst/video/videooverlay.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "video/bink_source.h"
#include "video/graph_rules.h"
#include "platform/regular_file.h"

namespace miravo::video {

namespace {
// The least side of the Wayland sink's place (see LeastPlace).
constexpr int kLeastPlace = 16;
}  // namespace

namespace {

constexpr GstClockTime kPrerollWait = 5 * GST_SECOND;  // longest wait for a build, a seek or a pause
constexpr GstClockTime kInspectWait = 5 * GST_SECOND;

// Starts GStreamer once per process. The outcome is kept in statics, so after a failed start later
// calls report the same message instead of trying again. gst_init_check returns the failure, where
// gst_init would end the program.
bool EnsureGstreamer(std::string& error) {
  static std::once_flag once;
  static bool ok = false;
  static std::string message;
  std::call_once(once, [] {
    GError* err = nullptr;
    ok = gst_init_check(nullptr, nullptr, &err);
    if (!ok) message = err != nullptr ? err->message : "GStreamer could not start";
    if (err != nullptr) g_error_free(err);
  });
  if (!ok) error = message;
  return ok;
}

// Setting a property that an element lacks makes GLib log a warning, and the sink may be of a
// factory named by the settings, so the class is asked first.
void SetIfPresent(GstElement* element, const char* property, gboolean value) {
  if (g_object_class_find_property(G_OBJECT_GET_CLASS(element), property) != nullptr)
    g_object_set(element, property, value, nullptr);
}

std::string ElementName(GstElement* element) {
  gchar* name = gst_element_get_name(element);
  std::string s = name != nullptr ? name : "";
  g_free(name);
  return s;
}

// Builds "a ! b ! c" into one bin whose sink pad is a's; every element is
// named by its factory. Returns nullptr with the factory that is missing.
GstElement* MakeSinkBin(const char* name, std::vector<GstElement*> chain) {
  // The chain must hold at least one element and no null; the callers check that. The bin takes
  // over the elements' floating references, and they join it before linking because elements are
  // linked under a common parent.
  GstElement* bin = gst_bin_new(name);
  for (GstElement* e : chain) gst_bin_add(GST_BIN(bin), e);
  for (size_t i = 1; i < chain.size(); ++i) gst_element_link(chain[i - 1], chain[i]);
  // The ghost pad shows the first element's sink pad on the bin under the name "sink", which is
  // the name LinkToNewSink looks up. It keeps its own hold on the target, so the local reference
  // is dropped.
  GstPad* pad = gst_element_get_static_pad(chain.front(), "sink");
  gst_element_add_pad(bin, gst_ghost_pad_new("sink", pad));
  gst_object_unref(pad);
  return bin;
}

// GStreamer has no Bink demuxer: such a movie is told by its signature.
bool IsBinkFile(const std::string& path) {
  const std::optional<std::vector<uint8_t>> head = platform::ReadRegularFile(path, 3);
  return head && head->size() == 3 && (*head)[0] == 'B' && (*head)[1] == 'I' && (*head)[2] == 'K';
}

class GstMediaGraph final : public MediaGraph {
 public:
  ~GstMediaGraph() override { TearDown(); }

  bool Build(const std::string& path, const GraphChoices& choices) override;
  // Asks for the playing state and does not wait for it, unlike Pause, which gives the pipeline up
  // to kPrerollWait to settle.
  void Run() override {
    if (pipeline_ != nullptr) gst_element_set_state(pipeline_, GST_STATE_PLAYING);
  }
  void Pause() override {
    if (pipeline_ == nullptr) return;
    gst_element_set_state(pipeline_, GST_STATE_PAUSED);
    gst_element_get_state(pipeline_, nullptr, nullptr, kPrerollWait);
  }
  void TearDown() override;
  bool IsBuilt() const override { return pipeline_ != nullptr; }

  bool Seek(int64_t t) override;
  int64_t Duration() const override { return duration_; }
  int64_t Position() const override;

  void SetVolume(int32_t hundredthsOfDb) override;
  int32_t Volume() const override { return volume_; }

  int AudioStreamCount() const override { return offered_; }
  int SelectedAudioStream() const override { return selected_; }
  bool SelectAudioStream(int index) override;

  int NativeWidth() const override { return width_; }
  int NativeHeight() const override { return height_; }
  double VideoFrameRate() const override { return frameRate_; }
  int rate() const override { return rate_; }
  int channels() const override { return channels_; }

  bool EndOfStream() const override {
    std::lock_guard lock(mutex_);
    return endOfStream_;
  }
  std::string ErrorMessage() const override {
    std::lock_guard lock(mutex_);
    return error_;
  }
  std::optional<GraphEvent> PollEvent() override {
    std::lock_guard lock(mutex_);
    if (events_.empty()) return std::nullopt;
    GraphEvent e = events_.front();
    events_.pop_front();
    return e;
  }
  void SetEventCallback(std::function<void(GraphEvent)> callback) override {
    std::lock_guard lock(mutex_);
    callback_ = std::move(callback);
  }
  std::vector<ElementInfo> Elements() const override;
  bool DrawsIntoWindow() const override { return overlay_ != nullptr; }
  void WindowResized(PicturePlace place) override {
    if (overlay_ == nullptr) return;
    if (choices_.waylandDisplay != 0) {
      place = LeastPlace(place);
      gst_video_overlay_set_render_rectangle(GST_VIDEO_OVERLAY(overlay_), place.left, place.top, place.width,
                                             place.height);
    } else {
      windowSize_ = PackedSize(place.width, place.height);
    }
    gst_video_overlay_expose(GST_VIDEO_OVERLAY(overlay_));
  }

 private:
  bool Fail(std::string message) {
    Post(GraphEvent::kError, std::move(message));
    return false;
  }
  // Queues an event (and the error text with kError) and calls the callback.
  void Post(GraphEvent event, std::string message = {});
  bool Inspect(const std::string& uri, const PathTests& tests);
  // A Bink movie: what GStreamer cannot read, read from the movie itself.
  bool InspectBink(const std::string& path, const PathTests& tests);
  bool BuildBinkSources();
  void RankDecoders(bool eligible);
  GstElement* MakeVideoSink();
  GstElement* MakeWindowSink();
  GstElement* MakeWaylandSink();
  // The Wayland compositor refuses a picture of no pixels and ends the
  // application's whole connection for it; the sink fits the picture into
  // its place keeping the ratio. So a place is never thinner than
  // kLeastPlace pixels on the picture's short side.
  PicturePlace LeastPlace(PicturePlace place) const {
    const int wide = width_ > 0 && height_ > 0 ? (width_ + height_ - 1) / height_ : 1;
    const int tall = width_ > 0 && height_ > 0 ? (height_ + width_ - 1) / width_ : 1;
    place.width = std::max(place.width, kLeastPlace * wide);
    place.height = std::max(place.height, kLeastPlace * tall);
    return place;
  }
  GstElement* MakeAudioSink();
  GstElement* MakeAudioOutput();
  bool WaitForPreroll();
  // Stops and releases the pipeline alone (see TearDown for the rest).
  void DropPipeline();
  bool BuildPipeline();
  static void OnPadAdded(GstElement* decoder, GstPad* pad, gpointer self);
  static void OnNoMorePads(GstElement* decoder, gpointer self);
  void LinkDecodedPad(GstPad* pad);
  bool LinkToNewSink(GstPad* pad, GstElement* sink);
  static GstBusSyncReply OnBusMessage(GstBus* bus, GstMessage* message, gpointer self);
  static gboolean OnGlReshape(GstElement* sink, GstGLContext* context, guint width, guint height, gpointer self);
  static uint64_t PackedSize(int width, int height) {
    return width > 0 && height > 0 ? (static_cast<uint64_t>(width) << 32) | static_cast<uint32_t>(height) : 0;
  }
  static GstFlowReturn OnSample(GstAppSink* sink, gpointer self);
  static GstFlowReturn OnPreroll(GstAppSink* sink, gpointer self);
  void DeliverFrame(GstSample* sample);

  GraphChoices choices_;
  std::string path_;
  std::string uri_;
  bool bink_ = false;                       // the file is a Bink movie, fed by binkSource_
  std::unique_ptr<BinkMovie> binkMovie_;    // opened by the inspection, taken by the first pipeline
  std::unique_ptr<BinkSource> binkSource_;  // the running pipeline's sources and their feeder
  GstElement* pipeline_ = nullptr;
  std::vector<RankChange> savedRanks_;  // the ranks to restore at tear-down
  // In units of 100 ns; 0 while no graph is built or the length is unknown.
  int64_t duration_ = 0;
  int32_t volume_ = kFullVolume;
  int offered_ = 0;
  // Counts the audio pads in the order the decoder shows them, from 0. Build sets it back to 0.
  int selected_ = 0;
  int width_ = 0;
  int height_ = 0;
  double frameRate_ = 0;
  // TearDown does not reset rate_ and channels_: InspectStreams starts from them, so they stand
  // when the next file reports no streams.
  int rate_ = 0;
  int channels_ = 0;
  int audioStreamsInFile_ = 0;

  // Written by the bus handler on streaming threads, read by the caller.
  mutable std::mutex mutex_;
  std::deque<GraphEvent> events_;
  std::function<void(GraphEvent)> callback_;
  std::string error_;
  bool endOfStream_ = false;
  // Written by the decoder's pad-added handler while the pipeline prerolls.
  int audioPadsSeen_ = 0;
  bool noMorePads_ = false;
  std::condition_variable padsKnown_;  // signalled with noMorePads_ or an error
  GstElement* videoOut_ = nullptr;     // the outputs until their stream appears (then the pipeline owns them)
  GstElement* audioOut_ = nullptr;
  bool videoLinked_ = false;
  GstElement* volumeElement_ = nullptr;  // the selected stream's volume (owned by the pipeline)
  GstElement* overlay_ = nullptr;        // the sink drawing into the window (owned by the pipeline)
  // The X11 window's size as the window last gave it (PackedSize; 0 while
  // unknown), read by the GL sink's thread.
  std::atomic<uint64_t> windowSize_{0};
  std::string linkError_;
};

void GstMediaGraph::Post(GraphEvent event, std::string message) {
  // The callback is copied under the lock and called after its release, so it may call PollEvent
  // or ErrorMessage, which take the same lock. It can run on a streaming thread and then must not
  // tear the graph down: stopping the pipeline waits for that very thread.
  std::function<void(GraphEvent)> callback;
  {
    std::lock_guard lock(mutex_);
    if (event == GraphEvent::kError && error_.empty()) error_ = std::move(message);
    // Wakes BuildPipeline, whose wait also ends on an error; otherwise a broken file would cost
    // the full kPrerollWait.
    if (event == GraphEvent::kError) padsKnown_.notify_all();
    if (event == GraphEvent::kEndOfStream) endOfStream_ = true;
    events_.push_back(event);
    callback = callback_;
  }
  if (callback) callback(event);
}

// Called on whichever thread posts the message, often a streaming thread, at the moment of
// posting, so no main loop is needed. Only errors and the end of the stream turn into events.
GstBusSyncReply GstMediaGraph::OnBusMessage(GstBus* /*bus*/, GstMessage* message, gpointer self) {
  auto* graph = static_cast<GstMediaGraph*>(self);
  switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_EOS: graph->Post(GraphEvent::kEndOfStream); break;
    case GST_MESSAGE_ERROR: {
      GError* err = nullptr;
      gst_message_parse_error(message, &err, nullptr);
      graph->Post(GraphEvent::kError, err != nullptr ? err->message : "playback error");
      if (err != nullptr) g_error_free(err);
      break;
    }
    default: break;
  }
  return GST_BUS_DROP;  // nobody pops the bus: every message is handled here
}

// Runs a discoverer over the file before anything is built and fills in the size, the frame rate,
// the audio format and the number of audio streams. When the discoverer does not report success,
// the error is posted here and false returned, so the caller just leaves. The call blocks while
// the file is read.
bool GstMediaGraph::Inspect(const std::string& uri, const PathTests& tests) {
  GError* err = nullptr;
  GstDiscoverer* discoverer = gst_discoverer_new(kInspectWait, &err);
  if (discoverer == nullptr) {
    if (err != nullptr) g_error_free(err);
    return true;  // no inspection: the frame rate stays 0, rate and channels keep their values
  }
  GstDiscovererInfo* info = gst_discoverer_discover_uri(discoverer, uri.c_str(), &err);
  // A null info counts as an error, so in the missing-plugins branch below info is known to be
  // there.
  GstDiscovererResult result = info != nullptr ? gst_discoverer_info_get_result(info) : GST_DISCOVERER_ERROR;
  bool ok = result == GST_DISCOVERER_OK;
  if (!ok) {
    std::string message = err != nullptr ? err->message : "the file could not be read";
    if (result == GST_DISCOVERER_MISSING_PLUGINS) {
      message = "no installed element plays this file";
      const gchar** details = gst_discoverer_info_get_missing_elements_installer_details(info);
      if (details != nullptr && details[0] != nullptr) {
        std::string d = details[0];  // "gstreamer|1.0|app|description|detail"
        // The nested finds go to the third bar, and b is the fourth, so the text between them is
        // the fourth field: in the sample above that appends "description" to the message.
        size_t a = d.find('|', d.find('|', d.find('|') + 1) + 1);
        size_t b = a == std::string::npos ? a : d.find('|', a + 1);
        if (b != std::string::npos) message += ": " + d.substr(a + 1, b - a - 1);
      }
    } else if (result == GST_DISCOVERER_TIMEOUT) {
      message = "reading the file took too long";
    }
    Fail(message);
  } else {
    std::vector<InspectedStream> streams;
    audioStreamsInFile_ = 0;
    GList* list = gst_discoverer_info_get_stream_list(info);
    for (GList* l = list; l != nullptr; l = l->next) {
      auto* s = static_cast<GstDiscovererStreamInfo*>(l->data);
      InspectedStream inspected;
      // A container is no stream of its own. Passed on with no frame rate and no audio, it would
      // make InspectStreams set rate and channels to 0.
      if (GST_IS_DISCOVERER_CONTAINER_INFO(s)) continue;
      if (GST_IS_DISCOVERER_VIDEO_INFO(s)) {
        auto* v = GST_DISCOVERER_VIDEO_INFO(s);
        guint num = gst_discoverer_video_info_get_framerate_num(v);
        guint den = gst_discoverer_video_info_get_framerate_denom(v);
        // Still images and streams of unknown rate keep frame rate 0, and the test of den also
        // avoids a division by zero. 30000 / 1001 gives about 29.97.
        if (!gst_discoverer_video_info_is_image(v) && num != 0 && den != 0)
          inspected.frameRate = static_cast<double>(num) / den;
        // The first video stream that reports a width sets the size; later ones leave it alone.
        if (width_ == 0) {
          width_ = static_cast<int>(gst_discoverer_video_info_get_width(v));
          height_ = static_cast<int>(gst_discoverer_video_info_get_height(v));
        }
      } else if (GST_IS_DISCOVERER_AUDIO_INFO(s)) {
        auto* a = GST_DISCOVERER_AUDIO_INFO(s);
        ++audioStreamsInFile_;
        inspected.audio = true;
        inspected.rate = static_cast<int>(gst_discoverer_audio_info_get_sample_rate(a));
        inspected.channels = static_cast<int>(gst_discoverer_audio_info_get_channels(a));
      }
      streams.push_back(inspected);
    }
    gst_discoverer_stream_info_list_free(list);
    InspectionResult r = InspectStreams(tests, streams, rate_, channels_);
    frameRate_ = r.videoFrameRate;
    rate_ = r.rate;
    channels_ = r.channels;
  }
  if (err != nullptr) g_error_free(err);
  if (info != nullptr) gst_discoverer_info_unref(info);
  g_object_unref(discoverer);
  return ok;
}

bool GstMediaGraph::InspectBink(const std::string& path, const PathTests& tests) {
  std::string error;
  binkMovie_ = BinkMovie::Open(path, &error);
  if (!binkMovie_) return Fail(error);
  const BinkHeader& h = binkMovie_->header();
  width_ = static_cast<int>(h.width);
  height_ = static_cast<int>(h.height);
  std::vector<InspectedStream> streams;
  InspectedStream picture;
  picture.frameRate = static_cast<double>(h.fpsNumerator) / h.fpsDenominator;
  streams.push_back(picture);
  audioStreamsInFile_ = static_cast<int>(h.audio.size());
  for (size_t t = 0; t < h.audio.size(); ++t) {
    InspectedStream sound;
    sound.audio = true;
    sound.rate = binkMovie_->rate(t);
    sound.channels = binkMovie_->channels(t);
    streams.push_back(sound);
  }
  const InspectionResult r = InspectStreams(tests, streams, rate_, channels_);
  frameRate_ = r.videoFrameRate;
  rate_ = r.rate;
  channels_ = r.channels;
  return true;
}

// The Bink sources stand where the decoder's pads would: the picture to the
// picture output, the heard track's sound to the audio output.
bool GstMediaGraph::BuildBinkSources() {
  std::unique_ptr<BinkMovie> movie = std::move(binkMovie_);
  if (!movie) {
    std::string error;
    movie = BinkMovie::Open(path_, &error);
    if (!movie) return Fail(error);
  }
  binkSource_ = std::make_unique<BinkSource>(std::move(movie), static_cast<size_t>(selected_));
  if (binkSource_->pictures() == nullptr) return Fail("the element appsrc is not installed");
  gst_bin_add(GST_BIN(pipeline_), binkSource_->pictures());
  GstElement* video = nullptr;
  GstElement* audio = nullptr;
  std::swap(video, videoOut_);
  videoLinked_ = true;
  bool linked = true;
  GstPad* pad = gst_element_get_static_pad(binkSource_->pictures(), "src");
  linked = LinkToNewSink(pad, video) && linked;
  gst_object_unref(pad);
  gst_object_unref(video);
  if (binkSource_->sound() != nullptr) {
    std::swap(audio, audioOut_);
    gst_bin_add(GST_BIN(pipeline_), binkSource_->sound());
    pad = gst_element_get_static_pad(binkSource_->sound(), "src");
    linked = LinkToNewSink(pad, audio) && linked;
    gst_object_unref(pad);
    gst_object_unref(audio);
  }
  std::lock_guard lock(mutex_);
  noMorePads_ = true;
  if (!linked && linkError_.empty()) linkError_ = "the Bink movie's streams could not be linked";
  return true;
}

// uridecodebin chooses decoders by their rank in the registry, so the preference has to be set
// there before the pipeline starts. The registry belongs to the whole process: each old rank is
// noted in savedRanks_ before it is changed, and TearDown puts it back.
void GstMediaGraph::RankDecoders(bool eligible) {
  std::vector<DecoderFactory> installed;
  // GST_RANK_NONE as the lowest rank lists all decoders; DecoderRanks itself passes over those of
  // rank 0.
  GList* factories = gst_element_factory_list_get_elements(GST_ELEMENT_FACTORY_TYPE_DECODER, GST_RANK_NONE);
  for (GList* l = factories; l != nullptr; l = l->next) {
    auto* f = static_cast<GstElementFactory*>(l->data);
    const gchar* klass = gst_element_factory_get_metadata(f, GST_ELEMENT_METADATA_KLASS);
    installed.push_back({GST_OBJECT_NAME(f),
                         klass != nullptr && std::string(klass).find("Hardware") != std::string::npos,
                         static_cast<int>(gst_plugin_feature_get_rank(GST_PLUGIN_FEATURE(f)))});
  }
  gst_plugin_feature_list_free(factories);
  for (const RankChange& change : DecoderRanks(choices_, eligible, installed)) {
    GstPluginFeature* feature = gst_registry_lookup_feature(gst_registry_get(), change.name.c_str());
    if (feature == nullptr) continue;
    savedRanks_.push_back({change.name, static_cast<int>(gst_plugin_feature_get_rank(feature))});
    gst_plugin_feature_set_rank(feature, static_cast<guint>(change.rank));
    gst_object_unref(feature);
  }
}

// OpenGL draws and scales on the graphics card; the X server's image sink
// is the one to fall back on. The window's own events stay the window's.
// On Wayland the compositor's own sink puts the picture on a subsurface of
// the window's surface, so the compositor scales it.
GstElement* GstMediaGraph::MakeWindowSink() {
  if (choices_.waylandDisplay != 0) return MakeWaylandSink();
  for (const char* factory : {"glimagesink", "ximagesink"}) {
    GstElement* sink = gst_element_factory_make(factory, "window sink");
    if (sink == nullptr) continue;
    g_object_set(sink, "sync", choices_.sync ? TRUE : FALSE, "force-aspect-ratio", FALSE, "handle-events", FALSE,
                 nullptr);
    gst_video_overlay_set_window_handle(GST_VIDEO_OVERLAY(sink), static_cast<guintptr>(choices_.window));
    overlay_ = sink;
    // The GL sink converts on the graphics card; the X image sink takes RGB only.
    if (std::string_view(factory) == "glimagesink") {
      g_signal_connect(sink, "client-reshape", G_CALLBACK(OnGlReshape), this);
      return sink;
    }
    GstElement* convert = gst_element_factory_make("videoconvert", nullptr);
    if (convert == nullptr) {
      gst_object_unref(sink);
      overlay_ = nullptr;
      return nullptr;
    }
    return MakeSinkBin("video output", {convert, sink});
  }
  return nullptr;
}

// The GL sink sizes its picture by the size it last saw its window take,
// and takes a new size only from the X event telling it, which may come
// late: a paused picture would stay drawn at the old size, in a corner of
// the window. The picture fills the size the window gives instead.
gboolean GstMediaGraph::OnGlReshape(GstElement* /*sink*/, GstGLContext* context, guint /*width*/, guint /*height*/,
                                    gpointer self) {
  const uint64_t size = static_cast<GstMediaGraph*>(self)->windowSize_.load();
  if (size == 0) return FALSE;  // not given yet: the sink's own size
  context->gl_vtable->Viewport(0, 0, static_cast<GLint>(size >> 32), static_cast<GLint>(size & 0xffffffffU));
  return TRUE;
}

GstElement* GstMediaGraph::MakeWaylandSink() {
  GstElement* sink = gst_element_factory_make("waylandsink", "window sink");
  GstElement* convert = gst_element_factory_make("videoconvert", nullptr);
  if (sink == nullptr || convert == nullptr) {
    if (sink != nullptr) gst_object_unref(sink);
    if (convert != nullptr) gst_object_unref(convert);
    return nullptr;
  }
  g_object_set(sink, "sync", choices_.sync ? TRUE : FALSE, nullptr);
  // The sink must share the application's connection to draw into one of
  // its surfaces. The context's name changed with GStreamer 1.22; both are
  // given, each sink takes the one it knows.
  auto* display = reinterpret_cast<gpointer>(static_cast<uintptr_t>(choices_.waylandDisplay));
  for (const char* type : {"GstWlDisplayHandleContextType", "GstWaylandDisplayHandleContextType"}) {
    GstContext* context = gst_context_new(type, TRUE);
    gst_structure_set(gst_context_writable_structure(context), "display", G_TYPE_POINTER, display, nullptr);
    gst_element_set_context(sink, context);
    gst_context_unref(context);
  }
  gst_video_overlay_set_window_handle(GST_VIDEO_OVERLAY(sink), static_cast<guintptr>(choices_.window));
  // Until the window says where the picture goes (WindowResized), the
  // picture's own size; the window is not shown before then.
  const PicturePlace first = LeastPlace({0, 0, std::max(width_, kLeastPlace), std::max(height_, kLeastPlace)});
  gst_video_overlay_set_render_rectangle(GST_VIDEO_OVERLAY(sink), first.left, first.top, first.width,
                                         first.height);
  overlay_ = sink;
  return MakeSinkBin("video output", {convert, sink});
}

GstElement* GstMediaGraph::MakeVideoSink() {
  if (!choices_.videoSinkFactory.empty())
    return gst_element_factory_make(choices_.videoSinkFactory.c_str(), "video sink");
  overlay_ = nullptr;
  if (choices_.video == VideoOutput::kWindow && choices_.window != 0 &&
      ChooseRenderer(choices_) == RendererChoice::kPreferred) {
    if (GstElement* sink = MakeWindowSink()) return sink;
  }
  if (choices_.video == VideoOutput::kNone || choices_.frameSink == nullptr) {
    GstElement* sink = gst_element_factory_make("fakesink", "video sink");
    if (sink != nullptr) g_object_set(sink, "sync", choices_.sync ? TRUE : FALSE, nullptr);
    return sink;
  }
  // The software path: the plain renderer, and the preferred one where it
  // cannot draw into a window of its own.
  GstElement* convert = gst_element_factory_make("videoconvert", nullptr);
  GstElement* appsink = gst_element_factory_make("appsink", "frame sink");
  if (convert == nullptr || appsink == nullptr) {
    if (convert != nullptr) gst_object_unref(convert);
    if (appsink != nullptr) gst_object_unref(appsink);
    return nullptr;
  }
  GstCaps* caps = gst_caps_from_string("video/x-raw,format=BGRx");
  g_object_set(appsink, "caps", caps, "sync", choices_.sync ? TRUE : FALSE, "max-buffers", 2, "drop", TRUE,
               nullptr);
  gst_caps_unref(caps);
  GstAppSinkCallbacks callbacks{};
  callbacks.new_preroll = &GstMediaGraph::OnPreroll;
  callbacks.new_sample = &GstMediaGraph::OnSample;
  gst_app_sink_set_callbacks(GST_APP_SINK(appsink), &callbacks, this, nullptr);
  return MakeSinkBin("video output", {convert, appsink});
}

// The selected stream's chain: conversion, the volume the player sets, and the sink.
GstElement* GstMediaGraph::MakeAudioOutput() {
  GstElement* sink = MakeAudioSink();
  GstElement* convert = gst_element_factory_make("audioconvert", nullptr);
  GstElement* volume = gst_element_factory_make("volume", "volume");
  // All three are made before the check, so that when one is missing the others are released
  // together.
  if (sink == nullptr || convert == nullptr || volume == nullptr) {
    for (GstElement* e : {sink, convert, volume})
      if (e != nullptr) gst_object_unref(e);
    return nullptr;
  }
  // volume_ is reset neither by Build nor by TearDown, so a volume set before or during an earlier
  // graph carries over to this one.
  g_object_set(volume, "volume", LinearGain(volume_), nullptr);
  {
    // SetVolume reaches the running element through this pointer. It holds no reference, so
    // TearDown has to clear it.
    std::lock_guard lock(mutex_);
    volumeElement_ = volume;
  }
  return MakeSinkBin("audio output", {convert, volume, sink});
}

// Picks the end of the audio chain: a factory named in the settings comes first, then
// choices_.audio decides between a fakesink, the system's output and raw samples in a file.
GstElement* GstMediaGraph::MakeAudioSink() {
  GstElement* sink = nullptr;
  if (!choices_.audioSinkFactory.empty()) {
    sink = gst_element_factory_make(choices_.audioSinkFactory.c_str(), "audio sink");
  } else if (choices_.audio == AudioOutput::kNone) {
    sink = gst_element_factory_make("fakesink", "audio sink");
  } else if (choices_.audio == AudioOutput::kSystem) {
    sink = gst_element_factory_make("autoaudiosink", "audio sink");
  } else {
    GstElement* convert = gst_element_factory_make("audioconvert", nullptr);
    GstElement* resample = gst_element_factory_make("audioresample", nullptr);
    GstElement* filter = gst_element_factory_make("capsfilter", nullptr);
    GstElement* file = gst_element_factory_make("filesink", "pcm file");
    if (convert == nullptr || resample == nullptr || filter == nullptr || file == nullptr) {
      for (GstElement* e : {convert, resample, filter, file})
        if (e != nullptr) gst_object_unref(e);
      return nullptr;
    }
    // The filter fixes what the two converters before it must produce: interleaved signed 16-bit
    // little-endian samples at the chosen rate and channel count. At 44100 Hz and 2 channels that
    // is 44100 * 2 * 2 = 176400 bytes a second. filesink writes them with no header.
    GstCaps* caps = gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, "S16LE", "layout", G_TYPE_STRING,
                                        "interleaved", "rate", G_TYPE_INT, choices_.audioFileRate, "channels",
                                        G_TYPE_INT, choices_.audioFileChannels, nullptr);
    g_object_set(filter, "caps", caps, nullptr);
    gst_caps_unref(caps);
    g_object_set(file, "location", choices_.audioFile.c_str(), nullptr);
    SetIfPresent(file, "sync", choices_.sync ? TRUE : FALSE);
    return MakeSinkBin("pcm output", {convert, resample, filter, file});
  }
  if (sink != nullptr) SetIfPresent(sink, "sync", choices_.sync ? TRUE : FALSE);
  return sink;
}

// ASYNC after the wait means the state change is still unfinished, that is a timeout. An error
// text already present is more exact, so it stays. No event is posted here; BuildPipeline does
// that through Fail.
bool GstMediaGraph::WaitForPreroll() {
  GstStateChangeReturn r = gst_element_get_state(pipeline_, nullptr, nullptr, kPrerollWait);
  if (r == GST_STATE_CHANGE_FAILURE) {
    std::lock_guard lock(mutex_);
    if (error_.empty()) error_ = "the file could not be played";
    return false;
  }
  if (r == GST_STATE_CHANGE_ASYNC) {
    std::lock_guard lock(mutex_);
    if (error_.empty()) error_ = "the file took too long to start";
    return false;
  }
  return true;
}

bool GstMediaGraph::Build(const std::string& path, const GraphChoices& choices) {
  TearDown();
  {
    std::lock_guard lock(mutex_);
    error_.clear();
    endOfStream_ = false;
    events_.clear();
  }
  choices_ = choices;
  selected_ = 0;
  std::string error;
  if (!EnsureGstreamer(error)) return Fail(error);
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return Fail("no such file: " + path);

  gchar* uriText = gst_filename_to_uri(path.c_str(), nullptr);
  if (uriText == nullptr) return Fail("no such file: " + path);
  uri_ = uriText;
  g_free(uriText);

  const PathTests tests = ClassifyPath(path);
  path_ = path;
  bink_ = IsBinkFile(path);
  if (!(bink_ ? InspectBink(path, tests) : Inspect(uri_, tests))) return false;
  RankDecoders(SplitterChainEligible(choices_.currentKind, tests, choices_.vobMultiStream));
  offered_ = OfferedAudioStreams(choices_, tests, audioStreamsInFile_);
  bool built = BuildPipeline();
  if (!built && choices_.video == VideoOutput::kWindow && choices_.frameSink != nullptr) {
    // A window renderer that cannot start (no usable OpenGL, no X display)
    // gives way to the frame sink.
    {
      std::lock_guard lock(mutex_);
      error_.clear();
      events_.clear();
    }
    choices_.video = VideoOutput::kFrameSink;
    built = BuildPipeline();
  }
  if (!built) {
    TearDown();
    return false;
  }
  Post(GraphEvent::kStreamsChanged);
  if (width_ > 0) Post(GraphEvent::kSizeKnown);
  return true;
}

// Makes uridecodebin and the sinks for uri_ and prerolls it. The decoded
// pads are linked as they appear: the first video stream to the picture
// output, audio stream `selected_` to the audio output, every other stream
// to a sink that drops it (so it neither holds the preroll nor is heard).
bool GstMediaGraph::BuildPipeline() {
  videoOut_ = MakeVideoSink();
  audioOut_ = MakeAudioOutput();
  if (videoOut_ == nullptr || audioOut_ == nullptr) {
    const std::string missing = videoOut_ == nullptr ? "video" : "audio";
    DropPipeline();
    return Fail("the " + missing + " output element is not installed");
  }
  gst_object_ref_sink(videoOut_);
  gst_object_ref_sink(audioOut_);
  pipeline_ = gst_pipeline_new("graph");
  GstBus* bus = gst_element_get_bus(pipeline_);
  gst_bus_set_sync_handler(bus, &GstMediaGraph::OnBusMessage, this, nullptr);
  gst_object_unref(bus);
  if (bink_) {
    if (!BuildBinkSources()) {
      const std::string message = ErrorMessage();
      DropPipeline();
      return Fail(message);
    }
  } else {
    GstElement* decoder = gst_element_factory_make("uridecodebin", "decoder");
    if (decoder == nullptr) {
      DropPipeline();
      return Fail("the element uridecodebin is not installed");
    }
    g_object_set(decoder, "uri", uri_.c_str(), nullptr);
    g_signal_connect(decoder, "pad-added", G_CALLBACK(&GstMediaGraph::OnPadAdded), this);
    g_signal_connect(decoder, "no-more-pads", G_CALLBACK(&GstMediaGraph::OnNoMorePads), this);
    gst_bin_add(GST_BIN(pipeline_), decoder);
  }

  // The sinks join the pipeline as the decoder finds the streams: wait for
  // the last of them, then for the sinks' preroll.
  bool started = gst_element_set_state(pipeline_, GST_STATE_PAUSED) != GST_STATE_CHANGE_FAILURE;
  if (started && binkSource_) binkSource_->Start();  // the sources have started: they take pushes
  if (started) {
    std::unique_lock lock(mutex_);
    started = padsKnown_.wait_for(lock, std::chrono::nanoseconds(kPrerollWait), [this] {
      return noMorePads_ || !error_.empty();
    }) && error_.empty();
    if (!started && error_.empty()) error_ = "the file took too long to start";
  }
  if (!started || !WaitForPreroll()) {
    std::string message = ErrorMessage();
    {
      std::lock_guard lock(mutex_);
      if (!linkError_.empty()) message = linkError_;
    }
    DropPipeline();
    return Fail(message.empty() ? "the file could not be played" : message);
  }
  gint64 duration = 0;
  if (gst_element_query_duration(pipeline_, GST_FORMAT_TIME, &duration) && duration > 0)
    duration_ = duration / 100;
  return true;
}

void GstMediaGraph::OnPadAdded(GstElement* /*decoder*/, GstPad* pad, gpointer self) {
  static_cast<GstMediaGraph*>(self)->LinkDecodedPad(pad);
}

void GstMediaGraph::OnNoMorePads(GstElement* /*decoder*/, gpointer self) {
  auto* graph = static_cast<GstMediaGraph*>(self);
  // With the flag set under the lock, BuildPipeline cannot miss it between testing its predicate
  // and going to sleep.
  std::lock_guard lock(graph->mutex_);
  graph->noMorePads_ = true;
  graph->padsKnown_.notify_all();
}

bool GstMediaGraph::LinkToNewSink(GstPad* pad, GstElement* sink) {
  // The sink is added first, because the two ends of a link need a common ancestor. The pipeline
  // is already on its way to PAUSED while the new sink is still stopped; without the state sync at
  // the end it would not take data.
  gst_bin_add(GST_BIN(pipeline_), sink);
  GstPad* sinkPad = gst_element_get_static_pad(sink, "sink");
  const bool linked = gst_pad_link(pad, sinkPad) == GST_PAD_LINK_OK;
  gst_object_unref(sinkPad);
  gst_element_sync_state_with_parent(sink);
  return linked;
}

// Runs on a streaming thread of the decoder, once per decoded stream. The
// lock is not held while linking: a sink that fails as it starts posts its
// error on this thread, and the bus handler takes the lock.
void GstMediaGraph::LinkDecodedPad(GstPad* pad) {
  // The current caps may not be set yet when the pad appears; the query then tells what it can
  // carry. Structure 0 names the media type, such as audio/x-raw.
  GstCaps* caps = gst_pad_get_current_caps(pad);
  if (caps == nullptr) caps = gst_pad_query_caps(pad, nullptr);
  const std::string kind = gst_structure_get_name(gst_caps_get_structure(caps, 0));
  gst_caps_unref(caps);
  GstElement* sink = nullptr;
  bool sync = true;
  {
    std::lock_guard lock(mutex_);
    sync = choices_.sync;
    // audioPadsSeen_ goes up only for audio pads, as && stops at the first false test. With
    // selected_ at 1, the first audio pad compares 0 and gets a fakesink, and the second compares
    // 1 and takes the real output. A second video stream matches neither branch and is dropped
    // too.
    if (kind.starts_with("video/") && !videoLinked_) {
      videoLinked_ = true;
      // The swap leaves null in the member, so the reference moves to sink and TearDown does not
      // release it again.
      std::swap(sink, videoOut_);
    } else if (kind.starts_with("audio/") && audioPadsSeen_++ == selected_) {
      std::swap(sink, audioOut_);
    }
  }
  const bool ours = sink != nullptr;
  if (!ours) {
    sink = gst_element_factory_make("fakesink", nullptr);
    // With async off this sink reaches PAUSED without waiting for a first buffer, which is what
    // keeps it out of the preroll.
    g_object_set(sink, "sync", sync ? TRUE : FALSE, "async", FALSE, nullptr);
  }
  const bool linked = LinkToNewSink(pad, sink);
  if (ours) gst_object_unref(sink);  // the pipeline holds it from here
  if (!linked) {
    std::lock_guard lock(mutex_);
    if (linkError_.empty()) linkError_ = "the " + kind + " stream could not be linked";
  }
}

// The pipeline and what linked it; what the inspection found and the
// decoder ranks stay for the next pipeline of the same file.
void GstMediaGraph::DropPipeline() {
  if (pipeline_ != nullptr) {
    gst_element_set_state(pipeline_, GST_STATE_NULL);
    binkSource_.reset();  // its feeder ends once the sources are down
    GstBus* bus = gst_element_get_bus(pipeline_);
    gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
    gst_object_unref(bus);
    gst_object_unref(pipeline_);
    pipeline_ = nullptr;
  }
  {
    std::lock_guard lock(mutex_);
    for (GstElement** unused : {&videoOut_, &audioOut_}) {
      if (*unused != nullptr) gst_object_unref(*unused);
      *unused = nullptr;
    }
    audioPadsSeen_ = 0;
    noMorePads_ = false;
    videoLinked_ = false;
    volumeElement_ = nullptr;
    overlay_ = nullptr;
    linkError_.clear();
  }
  duration_ = 0;
}

void GstMediaGraph::TearDown() {
  DropPipeline();
  for (const RankChange& saved : savedRanks_) {
    GstPluginFeature* feature = gst_registry_lookup_feature(gst_registry_get(), saved.name.c_str());
    if (feature == nullptr) continue;
    gst_plugin_feature_set_rank(feature, static_cast<guint>(saved.rank));
    gst_object_unref(feature);
  }
  savedRanks_.clear();
  binkMovie_.reset();
  offered_ = 0;
  width_ = height_ = 0;
  frameRate_ = 0;
}

bool GstMediaGraph::Seek(int64_t t) {
  if (pipeline_ == nullptr) return false;
  t = std::clamp<int64_t>(t, 0, duration_ > 0 ? duration_ : t);
  // FLUSH throws away queued data so that the jump takes effect at once. ACCURATE asks for the
  // exact time instead of a nearby keyframe, at the cost of decoding up to it.
  auto flags = static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE);
  // t counts units of 100 ns: 25000000 is 2.5 s and goes out as 2500000000 ns.
  if (!gst_element_seek_simple(pipeline_, GST_FORMAT_TIME, flags, t * 100)) return false;
  {
    // A flushing seek takes a finished pipeline out of its end state, so the flag has to follow.
    std::lock_guard lock(mutex_);
    endOfStream_ = false;
  }
  // Waits for the pipeline to settle at the new place. Running out of kPrerollWait still counts as
  // success; only a failed state change gives false.
  return gst_element_get_state(pipeline_, nullptr, nullptr, kPrerollWait) != GST_STATE_CHANGE_FAILURE;
}

int64_t GstMediaGraph::Position() const {
  // The start value also serves as the answer when there is no pipeline or the query fails, so 0
  // does not prove that playback is at the start.
  gint64 position = 0;
  if (pipeline_ == nullptr || !gst_element_query_position(pipeline_, GST_FORMAT_TIME, &position)) return 0;
  return position / 100;
}

void GstMediaGraph::SetVolume(int32_t hundredthsOfDb) {
  // The limited value is stored even when no volume element exists; MakeAudioOutput gives it to
  // the next one.
  volume_ = std::clamp(hundredthsOfDb, kSilentVolume, kFullVolume);
  std::lock_guard lock(mutex_);
  if (volumeElement_ != nullptr) g_object_set(volumeElement_, "volume", LinearGain(volume_), nullptr);
}

// The pipeline is made again with the other stream linked, at the same
// place and in the same state: switching a live link between decoded
// streams is where the stock selectors of this GStreamer deadlock or stall.
bool GstMediaGraph::SelectAudioStream(int index) {
  if (pipeline_ == nullptr || index < 0 || index >= offered_) return false;
  if (index == selected_) return true;
  const int64_t position = Position();
  GstState state = GST_STATE_PAUSED;
  gst_element_get_state(pipeline_, &state, nullptr, 0);
  DropPipeline();  // the decoder ranks and what the inspection found stay
  selected_ = index;
  {
    std::lock_guard lock(mutex_);
    endOfStream_ = false;
  }
  if (!BuildPipeline()) {
    TearDown();
    return false;
  }
  Seek(position);
  if (state == GST_STATE_PLAYING) Run();
  return true;
}

// Called on a streaming thread for each new picture. A null sample means the sink has stopped or
// reached the end, and the EOS result tells the elements before it.
GstFlowReturn GstMediaGraph::OnSample(GstAppSink* sink, gpointer self) {
  GstSample* sample = gst_app_sink_pull_sample(sink);
  if (sample == nullptr) return GST_FLOW_EOS;
  static_cast<GstMediaGraph*>(self)->DeliverFrame(sample);
  gst_sample_unref(sample);
  return GST_FLOW_OK;
}

// Delivers the first picture while the pipeline is still paused, after Build and after a paused
// seek, so there is something to show before Run. Once playing, the same picture can come again
// through OnSample.
GstFlowReturn GstMediaGraph::OnPreroll(GstAppSink* sink, gpointer self) {
  GstSample* sample = gst_app_sink_pull_preroll(sink);
  if (sample == nullptr) return GST_FLOW_EOS;
  static_cast<GstMediaGraph*>(self)->DeliverFrame(sample);
  gst_sample_unref(sample);
  return GST_FLOW_OK;
}

namespace {

// A decoded picture mapped for reading, held as long as a frame refers to it.
struct MappedPicture {
  GstSample* sample = nullptr;
  GstVideoFrame frame{};
  ~MappedPicture() {
    gst_video_frame_unmap(&frame);
    gst_sample_unref(sample);
  }
};

}  // namespace

void GstMediaGraph::DeliverFrame(GstSample* sample) {
  if (choices_.frameSink == nullptr) return;
  GstVideoInfo info;
  GstCaps* caps = gst_sample_get_caps(sample);
  GstBuffer* buffer = gst_sample_get_buffer(sample);
  if (caps == nullptr || buffer == nullptr || !gst_video_info_from_caps(&info, caps)) return;
  auto mapped = std::make_shared<MappedPicture>();
  if (!gst_video_frame_map(&mapped->frame, &info, buffer, GST_MAP_READ)) return;
  mapped->sample = gst_sample_ref(sample);
  auto frame = std::make_shared<VideoFrame>();
  frame->format = GST_VIDEO_INFO_FORMAT(&info) == GST_VIDEO_FORMAT_RGBx ? VideoFrame::Format::kRGBx
                                                                        : VideoFrame::Format::kBGRx;
  frame->width = GST_VIDEO_INFO_WIDTH(&info);
  frame->height = GST_VIDEO_INFO_HEIGHT(&info);
  frame->stride = GST_VIDEO_FRAME_PLANE_STRIDE(&mapped->frame, 0);
  frame->pixels = static_cast<const uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&mapped->frame, 0));
  frame->bytes = static_cast<size_t>(frame->stride) * static_cast<size_t>(frame->height);
  frame->storage = std::move(mapped);
  const GstSegment* segment = gst_sample_get_segment(sample);
  GstClockTime pts = GST_BUFFER_PTS(buffer);
  if (segment != nullptr && GST_CLOCK_TIME_IS_VALID(pts)) {
    // A picture that begins before a seek's target and is shown at it (a
    // source that decodes from the keyframe) lies before the segment's start.
    guint64 streamTime = 0;
    if (gst_segment_to_stream_time_full(segment, GST_FORMAT_TIME, pts, &streamTime) > 0)
      frame->position = static_cast<int64_t>(streamTime / 100);
  }
  choices_.frameSink->OnFrame(std::move(frame));
}

// Appends the element and then, for a bin, its children depth first, so a parent stands before its
// children in out.
void ListElements(GstElement* element, const std::string& parent, int depth, std::vector<ElementInfo>& out) {
  ElementInfo info;
  info.name = ElementName(element);
  GstElementFactory* factory = gst_element_get_factory(element);
  info.factory = factory != nullptr ? GST_OBJECT_NAME(factory) : "";
  info.parent = parent;
  info.depth = depth;
  GstIterator* pads = gst_element_iterate_pads(element);
  GValue item = G_VALUE_INIT;
  while (gst_iterator_next(pads, &item) == GST_ITERATOR_OK) {
    auto* pad = GST_PAD(g_value_get_object(&item));
    PadLink link;
    link.pad = GST_OBJECT_NAME(pad);
    link.output = GST_PAD_DIRECTION(pad) == GST_PAD_SRC;
    if (GstPad* peer = gst_pad_get_peer(pad); peer != nullptr) {
      link.peerPad = GST_OBJECT_NAME(peer);
      if (GstObject* owner = gst_object_get_parent(GST_OBJECT(peer)); owner != nullptr) {
        // A ghost pad's inner side belongs to the ghost pad: name the bin and the ghost pad.
        if (GST_IS_PAD(owner)) {
          link.peerPad = GST_OBJECT_NAME(owner);
          if (GstObject* bin = gst_object_get_parent(owner); bin != nullptr) {
            link.peerElement = GST_OBJECT_NAME(bin);
            gst_object_unref(bin);
          }
        } else {
          link.peerElement = GST_OBJECT_NAME(owner);
        }
        gst_object_unref(owner);
      }
      gst_object_unref(peer);
    }
    info.pads.push_back(std::move(link));
    // The reset drops the reference the iterator put into the value; the names taken from the pad
    // have been copied by then.
    g_value_reset(&item);
  }
  g_value_unset(&item);
  gst_iterator_free(pads);
  out.push_back(std::move(info));
  if (!GST_IS_BIN(element)) return;
  std::vector<GstElement*> children;
  GstIterator* it = gst_bin_iterate_sorted(GST_BIN(element));
  while (gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
    // The duplicate holds its own reference past the reset below, and it is released once the
    // child has been listed.
    children.push_back(GST_ELEMENT(g_value_dup_object(&item)));
    g_value_reset(&item);
  }
  g_value_unset(&item);
  gst_iterator_free(it);
  // info has been moved into out, so the name is read from the element again.
  const std::string name = ElementName(element);
  // Sorted from the sinks up: listed from the source down.
  for (auto child = children.rbegin(); child != children.rend(); ++child) {
    ListElements(*child, name, depth + 1, out);
    gst_object_unref(*child);
  }
}

std::vector<ElementInfo> GstMediaGraph::Elements() const {
  std::vector<ElementInfo> out;
  if (pipeline_ != nullptr) ListElements(pipeline_, "", 0, out);
  return out;
}

}  // namespace

std::unique_ptr<MediaGraph> CreateGstMediaGraph() { return std::make_unique<GstMediaGraph>(); }
std::unique_ptr<MediaGraph> CreateMediaGraph() { return CreateGstMediaGraph(); }

}  // namespace miravo::video
