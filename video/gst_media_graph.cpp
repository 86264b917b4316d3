#include "video/gst_media_graph.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/pbutils/pbutils.h>
#include <gst/video/video.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "video/graph_rules.h"

namespace miravo::video {

namespace {

constexpr GstClockTime kPrerollWait = 5 * GST_SECOND;  // longest wait for a build, a seek or a pause
constexpr GstClockTime kInspectWait = 5 * GST_SECOND;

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
  GstElement* bin = gst_bin_new(name);
  for (GstElement* e : chain) gst_bin_add(GST_BIN(bin), e);
  for (size_t i = 1; i < chain.size(); ++i) gst_element_link(chain[i - 1], chain[i]);
  GstPad* pad = gst_element_get_static_pad(chain.front(), "sink");
  gst_element_add_pad(bin, gst_ghost_pad_new("sink", pad));
  gst_object_unref(pad);
  return bin;
}

class GstMediaGraph final : public MediaGraph {
 public:
  ~GstMediaGraph() override { TearDown(); }

  bool Build(const std::string& path, const GraphChoices& choices) override;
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

 private:
  bool Fail(std::string message) {
    Post(GraphEvent::kError, std::move(message));
    return false;
  }
  // Queues an event (and the error text with kError) and calls the callback.
  void Post(GraphEvent event, std::string message = {});
  bool Inspect(const std::string& uri, const PathTests& tests);
  void RankDecoders(bool eligible);
  GstElement* MakeVideoSink();
  GstElement* MakeAudioSink();
  bool WaitForPreroll();
  static GstBusSyncReply OnBusMessage(GstBus* bus, GstMessage* message, gpointer self);
  static GstFlowReturn OnSample(GstAppSink* sink, gpointer self);
  static GstFlowReturn OnPreroll(GstAppSink* sink, gpointer self);
  void DeliverFrame(GstSample* sample);

  GraphChoices choices_;
  GstElement* pipeline_ = nullptr;
  std::vector<RankChange> savedRanks_;  // the ranks to restore at tear-down
  int64_t duration_ = 0;
  int32_t volume_ = kFullVolume;
  int offered_ = 0;
  int selected_ = 0;
  int width_ = 0;
  int height_ = 0;
  double frameRate_ = 0;
  int rate_ = 0;
  int channels_ = 0;

  // Written by the bus handler on streaming threads, read by the caller.
  mutable std::mutex mutex_;
  std::deque<GraphEvent> events_;
  std::function<void(GraphEvent)> callback_;
  std::string error_;
  bool endOfStream_ = false;
  std::vector<std::string> audioIds_;  // the audio streams of the latest collection, in its order
  std::string videoId_;                // its first video stream
};

void GstMediaGraph::Post(GraphEvent event, std::string message) {
  std::function<void(GraphEvent)> callback;
  {
    std::lock_guard lock(mutex_);
    if (event == GraphEvent::kError && error_.empty()) error_ = std::move(message);
    if (event == GraphEvent::kEndOfStream) endOfStream_ = true;
    events_.push_back(event);
    callback = callback_;
  }
  if (callback) callback(event);
}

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
    case GST_MESSAGE_STREAM_COLLECTION: {
      GstStreamCollection* collection = nullptr;
      gst_message_parse_stream_collection(message, &collection);
      if (collection == nullptr) break;
      std::vector<std::string> audio;
      std::string video;
      for (guint i = 0; i < gst_stream_collection_get_size(collection); ++i) {
        GstStream* stream = gst_stream_collection_get_stream(collection, i);
        const gchar* id = gst_stream_get_stream_id(stream);
        if (id == nullptr) continue;
        GstStreamType type = gst_stream_get_stream_type(stream);
        if ((type & GST_STREAM_TYPE_AUDIO) != 0) audio.emplace_back(id);
        if ((type & GST_STREAM_TYPE_VIDEO) != 0 && video.empty()) video = id;
      }
      gst_object_unref(collection);
      {
        std::lock_guard lock(graph->mutex_);
        graph->audioIds_ = std::move(audio);
        graph->videoId_ = std::move(video);
      }
      graph->Post(GraphEvent::kStreamsChanged);
      break;
    }
    default: break;
  }
  return GST_BUS_DROP;  // nobody pops the bus: every message is handled here
}

bool GstMediaGraph::Inspect(const std::string& uri, const PathTests& tests) {
  GError* err = nullptr;
  GstDiscoverer* discoverer = gst_discoverer_new(kInspectWait, &err);
  if (discoverer == nullptr) {
    if (err != nullptr) g_error_free(err);
    return true;  // no inspection: the frame rate stays 0, rate and channels keep their values
  }
  GstDiscovererInfo* info = gst_discoverer_discover_uri(discoverer, uri.c_str(), &err);
  GstDiscovererResult result = info != nullptr ? gst_discoverer_info_get_result(info) : GST_DISCOVERER_ERROR;
  bool ok = result == GST_DISCOVERER_OK;
  if (!ok) {
    std::string message = err != nullptr ? err->message : "the file could not be read";
    if (result == GST_DISCOVERER_MISSING_PLUGINS) {
      message = "no installed element plays this file";
      const gchar** details = gst_discoverer_info_get_missing_elements_installer_details(info);
      gchar* description = nullptr;
      if (details != nullptr && details[0] != nullptr) {
        std::string d = details[0];  // "gstreamer|1.0|app|description|detail"
        size_t a = d.find('|', d.find('|', d.find('|') + 1) + 1);
        size_t b = a == std::string::npos ? a : d.find('|', a + 1);
        if (b != std::string::npos) message += ": " + d.substr(a + 1, b - a - 1);
      }
      g_free(description);
    } else if (result == GST_DISCOVERER_TIMEOUT) {
      message = "reading the file took too long";
    }
    Fail(message);
  } else {
    std::vector<InspectedStream> streams;
    GList* list = gst_discoverer_info_get_stream_list(info);
    for (GList* l = list; l != nullptr; l = l->next) {
      auto* s = static_cast<GstDiscovererStreamInfo*>(l->data);
      InspectedStream inspected;
      if (GST_IS_DISCOVERER_CONTAINER_INFO(s)) continue;
      if (GST_IS_DISCOVERER_VIDEO_INFO(s)) {
        auto* v = GST_DISCOVERER_VIDEO_INFO(s);
        guint num = gst_discoverer_video_info_get_framerate_num(v);
        guint den = gst_discoverer_video_info_get_framerate_denom(v);
        if (!gst_discoverer_video_info_is_image(v) && num != 0 && den != 0)
          inspected.frameRate = static_cast<double>(num) / den;
        if (width_ == 0) {
          width_ = static_cast<int>(gst_discoverer_video_info_get_width(v));
          height_ = static_cast<int>(gst_discoverer_video_info_get_height(v));
        }
      } else if (GST_IS_DISCOVERER_AUDIO_INFO(s)) {
        auto* a = GST_DISCOVERER_AUDIO_INFO(s);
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

void GstMediaGraph::RankDecoders(bool eligible) {
  std::vector<DecoderFactory> installed;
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

GstElement* GstMediaGraph::MakeVideoSink() {
  if (!choices_.videoSinkFactory.empty())
    return gst_element_factory_make(choices_.videoSinkFactory.c_str(), "video sink");
  if (choices_.video == VideoOutput::kNone || choices_.frameSink == nullptr) {
    GstElement* sink = gst_element_factory_make("fakesink", "video sink");
    if (sink != nullptr) g_object_set(sink, "sync", choices_.sync ? TRUE : FALSE, nullptr);
    return sink;
  }
  // The preferred renderer will be a GL sink; until then both choices paint
  // through the software sink.
  (void)ChooseRenderer(choices_);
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
    GstCaps* caps = gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, "S16LE", "layout", G_TYPE_STRING,
                                        "interleaved", "rate", G_TYPE_INT, choices_.audioFileRate, "channels",
                                        G_TYPE_INT, choices_.audioFileChannels, nullptr);
    g_object_set(filter, "caps", caps, nullptr);
    gst_caps_unref(caps);
    g_object_set(file, "location", choices_.audioFile.c_str(), nullptr);
    SetIfPresent(file, "sync", choices_.sync ? TRUE : FALSE);
    return MakeSinkBin("audio output", {convert, resample, filter, file});
  }
  if (sink != nullptr) SetIfPresent(sink, "sync", choices_.sync ? TRUE : FALSE);
  return sink;
}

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
    audioIds_.clear();
    videoId_.clear();
  }
  choices_ = choices;
  std::string error;
  if (!EnsureGstreamer(error)) return Fail(error);
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return Fail("no such file: " + path);

  gchar* uriText = gst_filename_to_uri(path.c_str(), nullptr);
  if (uriText == nullptr) return Fail("no such file: " + path);
  std::string uri = uriText;
  g_free(uriText);

  const PathTests tests = ClassifyPath(path);
  if (!Inspect(uri, tests)) return false;
  RankDecoders(SplitterChainEligible(choices_.currentKind, tests, choices_.vobMultiStream));

  pipeline_ = gst_element_factory_make("playbin3", "graph");
  if (pipeline_ == nullptr) {
    TearDown();
    return Fail("the element playbin3 is not installed");
  }
  GstElement* videoSink = MakeVideoSink();
  GstElement* audioSink = MakeAudioSink();
  if (videoSink == nullptr || audioSink == nullptr) {
    std::string missing = videoSink == nullptr ? "video" : "audio";
    if (videoSink != nullptr) gst_object_unref(videoSink);
    if (audioSink != nullptr) gst_object_unref(audioSink);
    TearDown();
    return Fail("the " + missing + " output element is not installed");
  }
  g_object_set(pipeline_, "uri", uri.c_str(), "video-sink", videoSink, "audio-sink", audioSink, "volume",
               LinearGain(volume_), nullptr);
  GstBus* bus = gst_element_get_bus(pipeline_);
  gst_bus_set_sync_handler(bus, &GstMediaGraph::OnBusMessage, this, nullptr);
  gst_object_unref(bus);

  if (gst_element_set_state(pipeline_, GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE || !WaitForPreroll()) {
    std::string message = ErrorMessage();
    TearDown();
    return Fail(message.empty() ? "the file could not be played" : message);
  }
  gint64 duration = 0;
  if (gst_element_query_duration(pipeline_, GST_FORMAT_TIME, &duration) && duration > 0)
    duration_ = duration / 100;
  size_t audioStreams = 0;
  {
    std::lock_guard lock(mutex_);
    audioStreams = audioIds_.size();
  }
  offered_ = OfferedAudioStreams(choices_, tests, static_cast<int>(audioStreams));
  selected_ = 0;
  if (width_ > 0) Post(GraphEvent::kSizeKnown);
  return true;
}

void GstMediaGraph::TearDown() {
  if (pipeline_ != nullptr) {
    gst_element_set_state(pipeline_, GST_STATE_NULL);
    GstBus* bus = gst_element_get_bus(pipeline_);
    gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
    gst_object_unref(bus);
    gst_object_unref(pipeline_);
    pipeline_ = nullptr;
  }
  for (const RankChange& saved : savedRanks_) {
    GstPluginFeature* feature = gst_registry_lookup_feature(gst_registry_get(), saved.name.c_str());
    if (feature == nullptr) continue;
    gst_plugin_feature_set_rank(feature, static_cast<guint>(saved.rank));
    gst_object_unref(feature);
  }
  savedRanks_.clear();
  duration_ = 0;
  offered_ = 0;
  selected_ = 0;
  width_ = height_ = 0;
  frameRate_ = 0;
}

bool GstMediaGraph::Seek(int64_t t) {
  if (pipeline_ == nullptr) return false;
  t = std::clamp<int64_t>(t, 0, duration_ > 0 ? duration_ : t);
  auto flags = static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE);
  if (!gst_element_seek_simple(pipeline_, GST_FORMAT_TIME, flags, t * 100)) return false;
  {
    std::lock_guard lock(mutex_);
    endOfStream_ = false;
  }
  return gst_element_get_state(pipeline_, nullptr, nullptr, kPrerollWait) != GST_STATE_CHANGE_FAILURE;
}

int64_t GstMediaGraph::Position() const {
  gint64 position = 0;
  if (pipeline_ == nullptr || !gst_element_query_position(pipeline_, GST_FORMAT_TIME, &position)) return 0;
  return position / 100;
}

void GstMediaGraph::SetVolume(int32_t hundredthsOfDb) {
  volume_ = std::clamp(hundredthsOfDb, kSilentVolume, kFullVolume);
  if (pipeline_ != nullptr) g_object_set(pipeline_, "volume", LinearGain(volume_), nullptr);
}

bool GstMediaGraph::SelectAudioStream(int index) {
  if (pipeline_ == nullptr || index < 0 || index >= offered_) return false;
  std::string audio;
  std::string video;
  {
    std::lock_guard lock(mutex_);
    if (index >= static_cast<int>(audioIds_.size())) return false;
    audio = audioIds_[index];
    video = videoId_;
  }
  GList* ids = g_list_append(nullptr, const_cast<gchar*>(audio.c_str()));
  if (!video.empty()) ids = g_list_append(ids, const_cast<gchar*>(video.c_str()));
  const bool sent = gst_element_send_event(pipeline_, gst_event_new_select_streams(ids));
  g_list_free(ids);
  if (!sent) return false;
  selected_ = index;
  // A flushing seek to where we are makes the new stream heard at once.
  Seek(Position());
  return true;
}

GstFlowReturn GstMediaGraph::OnSample(GstAppSink* sink, gpointer self) {
  GstSample* sample = gst_app_sink_pull_sample(sink);
  if (sample == nullptr) return GST_FLOW_EOS;
  static_cast<GstMediaGraph*>(self)->DeliverFrame(sample);
  gst_sample_unref(sample);
  return GST_FLOW_OK;
}

GstFlowReturn GstMediaGraph::OnPreroll(GstAppSink* sink, gpointer self) {
  GstSample* sample = gst_app_sink_pull_preroll(sink);
  if (sample == nullptr) return GST_FLOW_EOS;
  static_cast<GstMediaGraph*>(self)->DeliverFrame(sample);
  gst_sample_unref(sample);
  return GST_FLOW_OK;
}

void GstMediaGraph::DeliverFrame(GstSample* sample) {
  GstVideoInfo info;
  GstCaps* caps = gst_sample_get_caps(sample);
  GstBuffer* buffer = gst_sample_get_buffer(sample);
  if (caps == nullptr || buffer == nullptr || !gst_video_info_from_caps(&info, caps)) return;
  GstVideoFrame mapped;
  if (!gst_video_frame_map(&mapped, &info, buffer, GST_MAP_READ)) return;
  auto frame = std::make_shared<VideoFrame>();
  frame->format = GST_VIDEO_INFO_FORMAT(&info) == GST_VIDEO_FORMAT_RGBx ? VideoFrame::Format::kRGBx
                                                                        : VideoFrame::Format::kBGRx;
  frame->width = GST_VIDEO_INFO_WIDTH(&info);
  frame->height = GST_VIDEO_INFO_HEIGHT(&info);
  frame->stride = frame->width * 4;
  frame->pixels.resize(static_cast<size_t>(frame->stride) * frame->height);
  const auto* src = static_cast<const uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&mapped, 0));
  const int srcStride = GST_VIDEO_FRAME_PLANE_STRIDE(&mapped, 0);
  for (int y = 0; y < frame->height; ++y)
    std::copy_n(src + static_cast<ptrdiff_t>(y) * srcStride, frame->stride,
                frame->pixels.begin() + static_cast<ptrdiff_t>(y) * frame->stride);
  gst_video_frame_unmap(&mapped);
  const GstSegment* segment = gst_sample_get_segment(sample);
  GstClockTime pts = GST_BUFFER_PTS(buffer);
  if (segment != nullptr && GST_CLOCK_TIME_IS_VALID(pts)) {
    guint64 streamTime = gst_segment_to_stream_time(segment, GST_FORMAT_TIME, pts);
    if (GST_CLOCK_TIME_IS_VALID(streamTime)) frame->position = static_cast<int64_t>(streamTime / 100);
  }
  if (choices_.frameSink != nullptr) choices_.frameSink->OnFrame(std::move(frame));
}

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
        // A ghost pad's internal proxy belongs to the ghost pad, not to an element.
        if (GST_IS_ELEMENT(owner))
          link.peerElement = GST_OBJECT_NAME(owner);
        else if (GST_IS_PAD(owner))
          link.peerElement = GST_OBJECT_NAME(owner);
        gst_object_unref(owner);
      }
      gst_object_unref(peer);
    }
    info.pads.push_back(std::move(link));
    g_value_reset(&item);
  }
  g_value_unset(&item);
  gst_iterator_free(pads);
  out.push_back(std::move(info));
  if (!GST_IS_BIN(element)) return;
  std::vector<GstElement*> children;
  GstIterator* it = gst_bin_iterate_sorted(GST_BIN(element));
  while (gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
    children.push_back(GST_ELEMENT(g_value_dup_object(&item)));
    g_value_reset(&item);
  }
  g_value_unset(&item);
  gst_iterator_free(it);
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
