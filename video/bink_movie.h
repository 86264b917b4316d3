// A Bink movie decoded with libavcodec's Bink decoders: the file mapped into
// memory, split by our own container reader (video/bink_container.h), each
// frame's picture and the chosen audio track's sound decoded on request.
// No GStreamer and no windows: the feeding of a graph is video/bink_source.*.
//
// Threads: one at a time (the graph's feeding thread).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "video/bink_container.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace miravo::video {

// A decoded picture: 8-bit Y, U and V planes, U and V at half width and
// height. Valid until the next decode.
struct BinkPicture {
  const uint8_t* plane[3] = {nullptr, nullptr, nullptr};
  int stride[3] = {0, 0, 0};
  int width = 0;
  int height = 0;
};

class BinkMovie {
 public:
  // nullptr with `error` set when the file cannot be read as a Bink movie or
  // no installed decoder takes it.
  static std::unique_ptr<BinkMovie> Open(const std::string& path, std::string* error);
  ~BinkMovie();
  BinkMovie(const BinkMovie&) = delete;
  BinkMovie& operator=(const BinkMovie&) = delete;

  const BinkHeader& header() const { return header_; }
  uint32_t frameCount() const { return header_.frameCount; }
  // Start of frame `index` and the length of the whole movie, in nanoseconds.
  int64_t FrameTime(uint32_t index) const;
  int64_t FrameDuration() const { return FrameTime(1); }
  int64_t Duration() const { return FrameTime(header_.frameCount); }
  // The frame shown at `ns` (the last one past the end).
  uint32_t FrameAt(int64_t ns) const;
  // The keyframe a decode must start from to reach frame `index`.
  uint32_t KeyframeAtOrBefore(uint32_t index) const;
  int channels(size_t track) const { return header_.audio[track].stereo() ? 2 : 1; }
  int rate(size_t track) const { return header_.audio[track].sampleRate; }
  // An installed decoder opened for the track.
  bool CanDecodeSound(size_t track) const { return track < audio_.size() && audio_[track] != nullptr; }

  // Forgets what the picture decoder holds: the next picture must come from
  // a keyframe.
  void RestartPictures();
  // Forgets what the sound decoders hold (the overlap of their last block).
  void RestartSound();
  // Decodes frame `index`'s picture. False when its packet gives none.
  bool DecodePicture(uint32_t index, BinkPicture* picture);
  // Decodes audio track `track`'s packet of frame `index` and appends its
  // samples, interleaved floats, to `samples` (nothing for a frame without
  // sound). False when the packet is damaged.
  bool DecodeSound(uint32_t index, size_t track, std::vector<float>* samples);
  // The samples of track `track` (per channel) before frame `index`, from the
  // sizes its packets announce.
  int64_t SoundBefore(uint32_t index, size_t track) const;

 private:
  BinkMovie() = default;
  bool Send(AVCodecContext* context, std::span<const uint8_t> data);

  struct Mapping {
    void* data = nullptr;
    size_t size = 0;
    ~Mapping();
  };
  Mapping file_;
  std::span<const uint8_t> bytes_;
  BinkHeader header_;
  AVCodecContext* video_ = nullptr;
  std::vector<AVCodecContext*> audio_;             // one per track (nullptr when its decoder would not open)
  std::vector<std::vector<int64_t>> soundBefore_;  // per track: frameCount + 1 running sample counts
  AVPacket* packet_ = nullptr;
  AVFrame* frame_ = nullptr;
};

}  // namespace miravo::video
