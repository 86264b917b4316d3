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
  pictures_.room = kPicturesAhead * GST_VIDEO_INFO_SIZE(&info);
  // Version 'k' stores full-range samples, the older ones video range.
  GstVideoColorimetry colours{};
  colours.range = h.version >= 'k' ? GST_VIDEO_COLOR_RANGE_0_255 : GST_VIDEO_COLOR_RANGE_16_235;
  colours.matrix = GST_VIDEO_COLOR_MATRIX_BT601;
  colours.transfer = GST_VIDEO_TRANSFER_BT601;
  colours.primaries = GST_VIDEO_COLOR_PRIMARIES_SMPTE170M;
  gchar* colorimetry = gst_video_colorimetry_to_string(&colours);
  pictures_.source = MakeSource(
      "bink pictures",
      gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "I420", "width", G_TYPE_INT,
                          static_cast<int>(h.width), "height", G_TYPE_INT, static_cast<int>(h.height), "framerate",
                          GST_TYPE_FRACTION, static_cast<int>(h.fpsNumerator), static_cast<int>(h.fpsDenominator),
                          "colorimetry", G_TYPE_STRING, colorimetry != nullptr ? colorimetry : "bt601", nullptr),
      movie_->Duration(), pictures_.room);
  g_free(colorimetry);
  if (heard_ < h.audio.size() && movie_->CanDecodeSound(heard_)) {
    const int rate = movie_->rate(heard_), channels = movie_->channels(heard_);
    sound_.room =
        static_cast<uint64_t>(rate) * static_cast<uint64_t>(channels) * sizeof(float) * kSoundAheadMs / 1000;
    sound_.source = MakeSource(
        "bink sound",
        gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, "F32LE", "layout", G_TYPE_STRING,
                            "interleaved", "rate", G_TYPE_INT, rate, "channels", G_TYPE_INT, channels, nullptr),
        movie_->Duration(), sound_.room);
  }
  GstAppSrcCallbacks callbacks{};
  callbacks.need_data = &BinkSource::OnNeedData;
  callbacks.seek_data = &BinkSource::OnSeekData;
  for (Stream* stream : {&pictures_, &sound_}) {
    if (stream->source != nullptr) gst_app_src_set_callbacks(stream->source, &callbacks, this, nullptr);
  }
}

BinkSource::~BinkSource() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (feeder_.joinable()) feeder_.join();
  for (Stream* stream : {&pictures_, &sound_}) {
    if (stream->held != nullptr) gst_buffer_unref(stream->held);
    if (stream->source != nullptr) gst_object_unref(stream->source);
  }
}

void BinkSource::Start() {
  if (!feeder_.joinable()) feeder_ = std::thread([this] { Feed(); });
}

BinkSource::Stream* BinkSource::StreamOf(GstAppSrc* source) {
  return source == pictures_.source ? &pictures_ : source == sound_.source ? &sound_ : nullptr;
}

gboolean BinkSource::OnSeekData(GstAppSrc* source, guint64 offset, gpointer self) {
  auto* bink = static_cast<BinkSource*>(self);
  {
    std::lock_guard lock(bink->mutex_);
    Stream* stream = bink->StreamOf(source);
    if (stream == nullptr) return FALSE;
    stream->seekPending = true;
    stream->seekTarget = offset;
    stream->flushing = true;
  }
  bink->wake_.notify_all();
  return TRUE;
}

void BinkSource::OnNeedData(GstAppSrc* source, guint /*length*/, gpointer self) {
  auto* bink = static_cast<BinkSource*>(self);
  {
    // Also orders the wake after a waiting feeder's look at the level.
    std::lock_guard lock(bink->mutex_);
    if (Stream* stream = bink->StreamOf(source)) stream->flushing = false;
  }
  bink->wake_.notify_all();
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

void BinkSource::TakeSeeks() {
  for (Stream* stream : {&pictures_, &sound_}) {
    if (stream->source == nullptr || !stream->seekPending) continue;
    stream->seekPending = false;
    if (stream->held != nullptr) gst_buffer_unref(stream->held);
    stream->held = nullptr;
    // The sound starts with the pictures' keyframe too: the decoder's first
    // block, without the overlap of one before it, lies before the target.
    stream->next = movie_->KeyframeAtOrBefore(movie_->FrameAt(static_cast<int64_t>(stream->seekTarget)));
    stream->ended = false;
    if (stream == &pictures_) {
      movie_->RestartPictures();
    } else {
      movie_->RestartSound();
      stream->soundAt = movie_->SoundBefore(stream->next, heard_);
    }
  }
}

BinkSource::Stream* BinkSource::Behind() {
  const bool pictures = !pictures_.ended;
  const bool sound = sound_.source != nullptr && !sound_.ended;
  if (pictures && sound) return sound_.next < pictures_.next ? &sound_ : &pictures_;
  return pictures ? &pictures_ : sound ? &sound_ : nullptr;
}

bool BinkSource::Decode(Stream& stream) {
  const uint32_t frame = stream.next;
  if (&stream == &pictures_) {
    BinkPicture picture;
    stream.held = movie_->DecodePicture(frame, &picture) ? PictureBuffer(picture, frame) : nullptr;
    return stream.held != nullptr;
  }
  samples_.clear();
  const int64_t start = movie_->SoundBefore(frame, heard_);
  if (!movie_->DecodeSound(frame, heard_, &samples_)) {
    // A damaged packet is heard as the silence of its announced length, so
    // that the sound goes on in time (and the sink prerolls).
    const int64_t length = movie_->SoundBefore(frame + 1, heard_) - start;
    samples_.assign(
        static_cast<size_t>(std::max<int64_t>(length, 0)) * static_cast<size_t>(movie_->channels(heard_)), 0.0F);
  }
  if (samples_.empty()) return false;
  // The packets announce where their sound lies; a damaged announcement
  // gives way to the count of what was decoded.
  stream.soundAt = std::max(stream.soundAt, start);
  stream.held = SoundBuffer(samples_, stream.soundAt);
  stream.soundAt += static_cast<int64_t>(samples_.size()) / movie_->channels(heard_);
  return stream.held != nullptr;
}

bool BinkSource::Push(Stream& stream, std::unique_lock<std::mutex>& lock) {
  const auto seekCame = [&] { return pictures_.seekPending || sound_.seekPending; };
  wake_.wait(lock, [&] {
    return stopping_ || seekCame() ||
           (!stream.flushing && gst_app_src_get_current_level_bytes(stream.source) < stream.room);
  });
  if (stopping_ || seekCame()) return false;
  GstBuffer* buffer = std::exchange(stream.held, nullptr);
  gst_app_src_push_buffer(stream.source, buffer);  // refused only while flushing or ended: a seek follows
  return true;
}

// Feeds the stream that is behind in time, frame after frame; a source's
// seek starts its own stream again; each source is ended after the last
// frame, and the feeder waits when both are, for a seek or the stop.
void BinkSource::Feed() {
  pthread_setname_np(pthread_self(), "bink feeder");
  std::unique_lock lock(mutex_);
  for (;;) {
    if (stopping_) return;
    TakeSeeks();
    Stream* stream = Behind();
    if (stream == nullptr) {
      wake_.wait(lock, [&] { return stopping_ || pictures_.seekPending || sound_.seekPending; });
      continue;
    }
    if (stream->held == nullptr) {
      // Decoding needs no lock: the callbacks touch only the flags.
      lock.unlock();
      const bool decoded = Decode(*stream);
      lock.lock();
      if (!decoded) ++stream->next;
    }
    if (stream->held != nullptr && Push(*stream, lock)) ++stream->next;
    if (stream->held == nullptr && !stream->seekPending && stream->next >= movie_->frameCount()) {
      gst_app_src_end_of_stream(stream->source);
      stream->ended = true;
    }
  }
}

}  // namespace miravo::video
