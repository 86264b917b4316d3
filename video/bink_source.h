// A Bink movie fed into a GStreamer pipeline: GStreamer reads no Bink, so
// our own container reader and libavcodec's decoders (video/bink_movie.*)
// decode it and appsrc elements hand the result on as if a demuxer and
// decoders had: one source of pictures (I420) and one of the heard audio
// track's sound (32-bit float, interleaved). The sources are seekable in
// time, each on its own: a pipeline seeks each source apart, and a source's
// seek restarts only its own stream, from the keyframe at or before the
// target (the sinks drop what lies before it). Pushes never block (the
// feeder waits for room itself), so a seek's callback never waits behind a
// full queue.
//
// Threads: the owner (the graph's caller) makes, starts and stops it; one
// feeding thread of its own decodes and pushes; the sources' callbacks come
// on GStreamer's threads and only set flags under the lock.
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
  GstElement* pictures() const { return GST_ELEMENT(pictures_.source); }
  GstElement* sound() const { return sound_.source != nullptr ? GST_ELEMENT(sound_.source) : nullptr; }
  const BinkMovie& movie() const { return *movie_; }
  // Starts feeding (after the pipeline has been asked to pause).
  void Start();

 private:
  // One source and where its stream stands. The fields the callbacks set
  // are under the lock; the rest are the feeder's.
  struct Stream {
    GstAppSrc* source = nullptr;
    uint64_t room = 0;  // bytes the source may hold before the feeder waits
    // Set by the source's seek.
    bool seekPending = false;
    uint64_t seekTarget = 0;  // nanoseconds
    // A source empties its queue only after its seek callback has returned,
    // so what is pushed before then would be lost. Its streaming thread asks
    // for data once the seek is done: pushes to it wait for that ask.
    bool flushing = false;
    // The feeder's.
    uint32_t next = 0;          // the frame decoded next
    bool ended = false;         // the end was given; a seek starts it again
    GstBuffer* held = nullptr;  // decoded, not yet pushed
    int64_t soundAt = 0;        // the sound's next sample place, per channel
  };

  void Feed();
  // Applies the seeks that came since the last look (under the lock).
  void TakeSeeks();
  // The stream to feed next: the one behind in time; nullptr when both ended.
  Stream* Behind();
  // Decodes `stream`'s next frame into its held buffer; false when the frame
  // gives nothing to push (its frame is passed over).
  bool Decode(Stream& stream);
  // Waits for room, then pushes the held buffer; false when a seek or the
  // stop came first (the buffer stays held unless its own seek came).
  bool Push(Stream& stream, std::unique_lock<std::mutex>& lock);
  Stream* StreamOf(GstAppSrc* source);
  GstBuffer* PictureBuffer(const BinkPicture& picture, uint32_t frame) const;
  GstBuffer* SoundBuffer(const std::vector<float>& samples, int64_t startSample) const;
  static gboolean OnSeekData(GstAppSrc* source, guint64 offset, gpointer self);
  static void OnNeedData(GstAppSrc* source, guint length, gpointer self);

  std::unique_ptr<BinkMovie> movie_;  // the feeding thread's once started
  size_t heard_;
  Stream pictures_;
  Stream sound_;                // no source without sound
  std::vector<float> samples_;  // the feeder's decoding room

  std::mutex mutex_;  // held over each push and by the sources' callbacks
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread feeder_;
};

}  // namespace miravo::video
