// A Bink movie fed into a GStreamer pipeline: GStreamer reads no Bink, so
// our own container reader and libavcodec's decoders (video/bink_movie.*)
// decode it and appsrc elements hand the result on as if a demuxer and
// decoders had: one source of pictures (I420) and one of the heard audio
// track's sound (32-bit float, interleaved). The sources are seekable in
// time: a seek decodes again from the keyframe at or before the target and
// the sinks drop what lies before it. Pushes never block (the feeder waits
// for room itself), so a seek's callback never waits behind a full queue.
//
// Threads: the owner (the graph's caller) makes, starts and stops it; one
// feeding thread of its own decodes and pushes; the sources' seek callbacks
// come on GStreamer's threads and only set the target under the push lock.
#pragma once

#include <gst/app/gstappsrc.h>
#include <gst/gst.h>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "video/bink_movie.h"

namespace miravo::video {

class BinkSource {
 public:
  // Sources for `movie`; audio track `heard` carries the sound.
  BinkSource(std::unique_ptr<BinkMovie> movie, size_t heard);
  // Stops the feeding thread. The pipeline must be down to NULL first, so
  // that no push still waits for room.
  ~BinkSource();
  BinkSource(const BinkSource&) = delete;
  BinkSource& operator=(const BinkSource&) = delete;

  // The picture's source and the sound's (nullptr for a movie without
  // sound). Floating references: adding them to a bin takes them.
  GstElement* pictures() const { return GST_ELEMENT(pictures_); }
  GstElement* sound() const { return sound_ != nullptr ? GST_ELEMENT(sound_) : nullptr; }
  const BinkMovie& movie() const { return *movie_; }
  // Starts feeding (after the pipeline has been asked to pause).
  void Start();

 private:
  void Feed();
  // Waits for room in `source`, then pushes `buffer` (taken) unless a seek
  // or the stop came first; false when it did not go.
  // Sound the sound source was already given since its own seek is passed
  // over (true): the pipeline seeks each source apart and the feeder starts
  // again from the keyframe at each seek, so the second start would give
  // the sound twice. (Pictures before the target are dropped by the sink.)
  bool Push(GstAppSrc* source, GstBuffer* buffer, uint32_t frame);
  GstBuffer* PictureBuffer(const BinkPicture& picture, uint32_t frame) const;
  GstBuffer* SoundBuffer(const std::vector<float>& samples, int64_t startSample) const;
  static gboolean OnSeekData(GstAppSrc* source, guint64 offset, gpointer self);
  static void OnNeedData(GstAppSrc* source, guint length, gpointer self);

  std::unique_ptr<BinkMovie> movie_;  // the feeding thread's once started
  size_t heard_;
  GstAppSrc* pictures_ = nullptr;
  GstAppSrc* sound_ = nullptr;  // the heard track's source; nullptr without sound

  uint64_t pictureRoom_ = 0;  // bytes each source may hold before the feeder waits
  uint64_t soundRoom_ = 0;
  std::mutex mutex_;  // held over each push and by the sources' callbacks
  std::condition_variable wake_;
  bool seekPending_ = false;
  uint64_t seekTarget_ = 0;  // nanoseconds
  uint32_t soundNext_ = 0;   // the frame whose sound the sound source takes next; 0 at its seek
  bool stopping_ = false;
  std::thread feeder_;
};

}  // namespace miravo::video
