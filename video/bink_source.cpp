#include "video/bink_source.h"

#include <gst/video/video.h>
#include <pthread.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <utility>

namespace miravo::video {

namespace {

constexpr uint64_t kPicturesAhead = 8;    // decoded pictures waiting in the source at most
constexpr uint64_t kSoundAheadMs = 2000;  // and the sound: enough to cover them many times over

GstAppSrc* MakeSource(const char* name, GstCaps* caps, int64_t durationNs, uint64_t room) {
  GstElement* element = gst_element_factory_make("appsrc", name);
  if (element == nullptr) return nullptr;
  g_object_set(element, "caps", caps, "format", GST_FORMAT_TIME, "stream-type", GST_APP_STREAM_TYPE_SEEKABLE,
               "is-live", FALSE, "block", FALSE, "max-bytes", static_cast<guint64>(room), "min-percent", 50,
               nullptr);
  gst_caps_unref(caps);
  gst_app_src_set_duration(GST_APP_SRC(element), static_cast<GstClockTime>(durationNs));
  // Ours as well as the pipeline's: the feeder may still look at it while
  // the pipeline lets go.
  gst_object_ref(element);
  return GST_APP_SRC(element);
}

}  // namespace

BinkSource::BinkSource(std::unique_ptr<BinkMovie> movie, size_t heard) : movie_(std::move(movie)), heard_(heard) {
  const BinkHeader& h = movie_->header();
  GstVideoInfo info;
  gst_video_info_set_format(&info, GST_VIDEO_FORMAT_I420, h.width, h.height);
  pictureRoom_ = kPicturesAhead * GST_VIDEO_INFO_SIZE(&info);
  // Version 'k' stores full-range samples, the older ones video range.
  GstVideoColorimetry colours{};
  colours.range = h.version >= 'k' ? GST_VIDEO_COLOR_RANGE_0_255 : GST_VIDEO_COLOR_RANGE_16_235;
  colours.matrix = GST_VIDEO_COLOR_MATRIX_BT601;
  colours.transfer = GST_VIDEO_TRANSFER_BT601;
  colours.primaries = GST_VIDEO_COLOR_PRIMARIES_SMPTE170M;
  gchar* colorimetry = gst_video_colorimetry_to_string(&colours);
  pictures_ = MakeSource(
      "bink pictures",
      gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "I420", "width", G_TYPE_INT,
                          static_cast<int>(h.width), "height", G_TYPE_INT, static_cast<int>(h.height), "framerate",
                          GST_TYPE_FRACTION, static_cast<int>(h.fpsNumerator), static_cast<int>(h.fpsDenominator),
                          "colorimetry", G_TYPE_STRING, colorimetry != nullptr ? colorimetry : "bt601", nullptr),
      movie_->Duration(), pictureRoom_);
  g_free(colorimetry);
  if (heard_ < h.audio.size() && movie_->CanDecodeSound(heard_)) {
    const int rate = movie_->rate(heard_), channels = movie_->channels(heard_);
    soundRoom_ =
        static_cast<uint64_t>(rate) * static_cast<uint64_t>(channels) * sizeof(float) * kSoundAheadMs / 1000;
    sound_ = MakeSource(
        "bink sound",
        gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, "F32LE", "layout", G_TYPE_STRING,
                            "interleaved", "rate", G_TYPE_INT, rate, "channels", G_TYPE_INT, channels, nullptr),
        movie_->Duration(), soundRoom_);
  }
  GstAppSrcCallbacks callbacks{};
  callbacks.need_data = &BinkSource::OnNeedData;
  callbacks.seek_data = &BinkSource::OnSeekData;
  for (GstAppSrc* source : {pictures_, sound_}) {
    if (source != nullptr) gst_app_src_set_callbacks(source, &callbacks, this, nullptr);
  }
}

BinkSource::~BinkSource() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (feeder_.joinable()) feeder_.join();
  for (GstAppSrc* source : {pictures_, sound_}) {
    if (source != nullptr) gst_object_unref(source);
  }
}

void BinkSource::Start() {
  if (!feeder_.joinable()) feeder_ = std::thread([this] { Feed(); });
}

gboolean BinkSource::OnSeekData(GstAppSrc* source, guint64 offset, gpointer self) {
  auto* bink = static_cast<BinkSource*>(self);
  {
    std::lock_guard lock(bink->mutex_);
    bink->seekPending_ = true;
    bink->seekTarget_ = offset;
    if (source == bink->sound_) bink->soundNext_ = 0;
  }
  bink->wake_.notify_all();
  return TRUE;
}

void BinkSource::OnNeedData(GstAppSrc* /*source*/, guint /*length*/, gpointer self) {
  auto* bink = static_cast<BinkSource*>(self);
  { std::lock_guard lock(bink->mutex_); }  // orders the wake after a waiting feeder's look at the level
  bink->wake_.notify_all();
}

bool BinkSource::Push(GstAppSrc* source, GstBuffer* buffer, uint32_t frame) {
  const uint64_t room = source == pictures_ ? pictureRoom_ : soundRoom_;
  std::unique_lock lock(mutex_);
  if (source == sound_ && frame < soundNext_) {
    gst_buffer_unref(buffer);
    return true;
  }
  wake_.wait(lock,
             [&] { return stopping_ || seekPending_ || gst_app_src_get_current_level_bytes(source) < room; });
  if (stopping_ || seekPending_) {
    gst_buffer_unref(buffer);
    return false;
  }
  if (source == sound_) soundNext_ = frame + 1;
  return gst_app_src_push_buffer(source, buffer) == GST_FLOW_OK;
}

GstBuffer* BinkSource::PictureBuffer(const BinkPicture& picture, uint32_t frame) const {
  GstVideoInfo info;
  gst_video_info_set_format(&info, GST_VIDEO_FORMAT_I420, static_cast<guint>(picture.width),
                            static_cast<guint>(picture.height));
  GstBuffer* buffer = gst_buffer_new_allocate(nullptr, GST_VIDEO_INFO_SIZE(&info), nullptr);
  GstMapInfo map;
  if (buffer == nullptr || !gst_buffer_map(buffer, &map, GST_MAP_WRITE)) {
    if (buffer != nullptr) gst_buffer_unref(buffer);
    return nullptr;
  }
  for (int p = 0; p < 3; ++p) {
    const int rows = GST_VIDEO_INFO_COMP_HEIGHT(&info, p);
    const int width = GST_VIDEO_INFO_COMP_WIDTH(&info, p);
    uint8_t* out = map.data + GST_VIDEO_INFO_PLANE_OFFSET(&info, p);
    const int outStride = GST_VIDEO_INFO_PLANE_STRIDE(&info, p);
    for (int y = 0; y < rows; ++y)
      std::memcpy(out + static_cast<ptrdiff_t>(y) * outStride,
                  picture.plane[p] + static_cast<ptrdiff_t>(y) * picture.stride[p], static_cast<size_t>(width));
  }
  gst_buffer_unmap(buffer, &map);
  GST_BUFFER_PTS(buffer) = static_cast<GstClockTime>(movie_->FrameTime(frame));
  GST_BUFFER_DURATION(buffer) = static_cast<GstClockTime>(movie_->FrameTime(frame + 1) - movie_->FrameTime(frame));
  return buffer;
}

GstBuffer* BinkSource::SoundBuffer(const std::vector<float>& samples, int64_t startSample) const {
  const size_t bytes = samples.size() * sizeof(float);
  GstBuffer* buffer = gst_buffer_new_allocate(nullptr, bytes, nullptr);
  if (buffer == nullptr) return nullptr;
  gst_buffer_fill(buffer, 0, samples.data(), bytes);
  const int rate = movie_->rate(heard_), channels = movie_->channels(heard_);
  const auto frames = static_cast<int64_t>(samples.size()) / channels;
  GST_BUFFER_PTS(buffer) = gst_util_uint64_scale_int(static_cast<guint64>(startSample), GST_SECOND, rate);
  GST_BUFFER_DURATION(buffer) = gst_util_uint64_scale_int(static_cast<guint64>(frames), GST_SECOND, rate);
  return buffer;
}

// Decodes frame after frame and pushes what it gives; starts again from a
// keyframe at every seek; ends both sources after the last frame and waits
// there for a seek or the stop.
void BinkSource::Feed() {
  pthread_setname_np(pthread_self(), "bink feeder");
  uint32_t next = 0;
  int64_t soundAt = 0;  // the next sound sample's place, per channel
  std::vector<float> samples;
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      if (next >= movie_->frameCount()) {
        // Both sources end; a seek starts them again.
        gst_app_src_end_of_stream(pictures_);
        if (sound_ != nullptr) gst_app_src_end_of_stream(sound_);
        wake_.wait(lock, [&] { return stopping_ || seekPending_; });
      }
      if (stopping_) return;
      if (seekPending_) {
        seekPending_ = false;
        next = movie_->KeyframeAtOrBefore(movie_->FrameAt(static_cast<int64_t>(seekTarget_)));
        soundAt = movie_->SoundBefore(next, heard_);
        movie_->Restart();
      }
    }
    const uint32_t frame = next++;
    BinkPicture picture;
    if (movie_->DecodePicture(frame, &picture)) {
      if (GstBuffer* buffer = PictureBuffer(picture, frame)) Push(pictures_, buffer, frame);
    }
    if (sound_ != nullptr) {
      samples.clear();
      const int64_t start = movie_->SoundBefore(frame, heard_);
      if (!movie_->DecodeSound(frame, heard_, &samples)) {
        // A damaged packet is heard as the silence of its announced length,
        // so that the sound goes on in time (and the sink prerolls).
        const int64_t length = movie_->SoundBefore(frame + 1, heard_) - start;
        samples.assign(
            static_cast<size_t>(std::max<int64_t>(length, 0)) * static_cast<size_t>(movie_->channels(heard_)),
            0.0F);
      }
      if (!samples.empty()) {
        // The packets announce where their sound lies; a damaged announcement
        // gives way to the count of what was decoded.
        if (start > soundAt) soundAt = start;
        if (GstBuffer* buffer = SoundBuffer(samples, soundAt)) Push(sound_, buffer, frame);
        soundAt += static_cast<int64_t>(samples.size()) / movie_->channels(heard_);
      }
    }
  }
}

}  // namespace miravo::video
