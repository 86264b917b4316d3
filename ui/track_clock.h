// The one conversion of the engine's counters into time, shared by the status
// line, the desktop's media controls and the launcher's progress bar.
//
// The counters are in different units per source: `position` counts stream
// frames, but output bytes for MPEG audio; `totalBytes` holds bytes of PCM,
// but for MPEG audio the tag reader's length in units of 4 output bytes
// (stereo frames; two frames each for a mono file); the seek bar
// counts stream frames, but 400 output bytes (engine::kMpegSeekUnitBytes)
// for MPEG audio. Pure functions; any thread.
#pragma once

#include <cstdint>

#include "engine/source_kind.h"

namespace miravo::engine {
struct EngineState;
}

namespace miravo::ui {

struct TrackClock {
  engine::SourceKind kind = engine::kind::kNothing;
  int64_t totalBytes = 0;
  int32_t rate = 0, channels = 0;

  // Seconds of sound at `position` (the engine's counter).
  double PositionSeconds(int64_t position) const;
  // Seconds of the whole track; 0 when unknown.
  double LengthSeconds() const;
  // Seconds of one seek-bar unit; 0 when the format is unknown.
  double SeekUnitSeconds() const;
  // The seek-bar unit nearest to `seconds` (never negative).
  int64_t SeekUnitsAt(double seconds) const;
  // Position of length, 0 ... 1 (0 when the length is unknown).
  double Progress(int64_t position) const;
};

// The clock of the track the engine holds.
TrackClock ClockOf(const engine::EngineState& state);

}  // namespace miravo::ui
