// The PCM of a game track held in memory (MemoryTrack), played with its loop
// on the feeder thread.
//
// Units: memoryOffset counts bytes into the track, position frames of 4
// bytes; both live in the engine state. Reads never touch bytes the loader
// has not published yet: what lies beyond is delivered as silence, as is
// anything between the end of the buffer and a loop end or totalBytes
// beyond it. A track played once ends at the track's own totalBytes.
#pragma once

#include <cstdint>

#include "engine/audio_source.h"
#include "engine/engine_state.h"
#include "engine/feeder_flags.h"
#include "engine/memory_track.h"
#include "engine/stream_header.h"

namespace miravo::engine {

// The engine state a loaded track describes: its length, rate and stereo
// frames, and its loop (negative values cannot describe one: the track then
// plays once).
void DescribeLoadedTrack(const MemoryTrack& track, EngineState& state);

// UI thread, while the track plays: takes the track's length into the
// engine state when the loader has changed it (coded data decoded whole ends
// where its data does, not at the estimate). True when it changed.
bool FollowLoadedLength(const MemoryTrack& track, EngineState& state);

class MemorySource : public AudioSource {
 public:
  static constexpr uint32_t kFrameBytes = 4;

  MemorySource(EngineState& state, FeederFlags& flags) : state_(state), flags_(flags) {}

  // UI thread, before the loader starts: plays `track` (not owned; it must
  // outlive the next Close) and describes the stream by the engine's current
  // channels and rate.
  void Open(MemoryTrack* track);
  // UI thread, once no feeder runs.
  void Close();
  bool IsOpen() const { return track_ != nullptr; }
  const StreamHeader& header() const { return header_; }

  // MemoryRead: delivers up to `bytes` bytes (whole frames) at memoryOffset
  // and returns how many: fewer at the loop end, or at the end of a track
  // played once. Applies the fade.
  uint32_t Read(uint8_t* destination, uint32_t bytes) final;  // final: Fill calls it directly
  void Fill(uint8_t* staging, uint32_t offset, uint32_t first, uint32_t second) override;
  // While the loader runs: the published bytes ahead of the next read, so the
  // feeder never turns bytes still being decoded into silence.
  uint32_t ReadyBytes() const override;
  // MemorySeek: memoryOffset := frame × 4, position := frame. The feeder is
  // held or not running.
  void Seek(int64_t frame);

 private:
  // Copies [offset, offset + bytes) of the track, silence where nothing is
  // published.
  void CopyOut(uint8_t* destination, int64_t offset, uint32_t bytes) const;

  EngineState& state_;
  FeederFlags& flags_;
  MemoryTrack* track_ = nullptr;
  StreamHeader header_{};
};

}  // namespace miravo::engine
