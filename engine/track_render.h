// A track pulled through the engine's own sources as fast as they decode,
// instead of by the sound device: the same reads, loop jumps and fade that
// reach the ring, minus the ring's leading silence. Used by the command-line
// renderer and by tests that want a whole track's output at once.
//
//   TrackRenderer renderer;
//   if (!renderer.OpenOgg(path)) ...
//   renderer.Render({.loops = 2}, [&](std::span<const uint8_t> pcm) { ... });
//
// Single-threaded: a renderer is used by one thread from open to the end.
// A file that cannot be opened writes nothing to standard error: the caller
// says what is wrong.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "engine/engine_state.h"
#include "engine/feeder_flags.h"
#include "engine/memory_source.h"
#include "engine/memory_track.h"
#include "engine/mpeg_source.h"
#include "engine/ogg_source.h"

namespace miravo::engine {

// What a renderer knows of its open track. Frames count one sample per
// channel; loop values 0 and 0 mean the track plays once.
struct TrackFacts {
  int32_t rate = 0;
  int32_t channels = 0;
  int32_t loopStart = 0;
  int32_t loopLength = 0;
  int64_t totalFrames = 0;
  std::u16string title;  // the stream's own title, empty when it has none
};

struct RenderPlan {
  // Loop jumps heard before the end (at least 1).
  int loops = 2;
  // After the last jump: fade out over 200 reads (true), or stop right at
  // the jump (false).
  bool fade = true;
};

class TrackRenderer {
 public:
  // Bytes of one read: 4,096 frames of 16-bit stereo. Every read advances a
  // running fade by one step, so the fade's shape depends on this size.
  static constexpr uint32_t kReadBytes = 16384;

  TrackRenderer();
  ~TrackRenderer();
  TrackRenderer(const TrackRenderer&) = delete;
  TrackRenderer& operator=(const TrackRenderer&) = delete;

  // An Ogg Vorbis file with its loop tags; false when it cannot be opened.
  bool OpenOgg(const std::string& path);
  // An MPEG audio file (played once, as the player does without its
  // playlist's loop option); false when it cannot be read or holds no frame.
  bool OpenMpeg(const std::string& path, int32_t mp3Gain);
  // A game track the loader has finished (loaderDone); false without PCM.
  bool OpenMemory(std::unique_ptr<MemoryTrack> track);

  const TrackFacts& facts() const { return facts_; }
  // Output frames the plan produces (without running it). An estimate for
  // MPEG files, whose length comes from their headers.
  int64_t PlannedFrames(const RenderPlan& plan) const;

  // Pulls the whole render through `sink` in pieces of at most kReadBytes.
  // `sink` returns false to stop early (a write failed). Returns the frames
  // delivered. The renderer plays its track once; open again to render again.
  using Sink = std::function<bool(std::span<const uint8_t> pcm)>;
  int64_t Render(const RenderPlan& plan, const Sink& sink);

 private:
  int64_t RenderPlayOnce(const Sink& sink);
  int64_t RenderLooping(const RenderPlan& plan, const Sink& sink);
  uint32_t FrameBytes() const { return static_cast<uint32_t>(facts_.channels) * 2; }
  // The frame position of the open source's loop-aware reads.
  int64_t Position() const;

  EngineState state_;
  FeederFlags flags_;
  MpegOptions mpegOptions_;
  OggSource ogg_{state_, flags_};
  MemorySource memory_{state_, flags_};
  MpegSource mpeg_{state_, flags_, mpegOptions_};
  std::unique_ptr<MemoryTrack> track_;
  AudioSource* source_ = nullptr;
  TrackFacts facts_;
};

}  // namespace miravo::engine
