#include "ui/track_clock.h"

#include <algorithm>
#include <cmath>

#include "engine/engine_state.h"
#include "engine/playback_control.h"

namespace miravo::ui {

namespace {

bool IsMpeg(engine::SourceKind kind) { return kind == engine::kind::kMpegFile; }

}  // namespace

double TrackClock::PositionSeconds(int64_t position) const {
  if (rate <= 0 || channels <= 0) return 0.0;
  // MPEG audio counts output bytes of the stream's own format.
  const double perSecond = IsMpeg(kind) ? double{2} * channels * rate : double(rate);
  return double(position) / perSecond;
}

double TrackClock::LengthSeconds() const {
  if (rate <= 0 || channels <= 0) return 0.0;
  // MPEG audio's length is in units of 4 output bytes (a mono file's unit holds two frames).
  const double perSecond = IsMpeg(kind) ? double(channels) * rate / 2 : double{2} * channels * rate;
  return std::max(0.0, double(totalBytes) / perSecond);
}

double TrackClock::SeekUnitSeconds() const {
  return PositionSeconds(IsMpeg(kind) ? engine::kMpegSeekUnitBytes : 1);
}

int64_t TrackClock::SeekUnitsAt(double seconds) const {
  const double unit = SeekUnitSeconds();
  if (!(unit > 0) || !(seconds > 0)) return 0;
  return std::llround(std::min(seconds / unit, 9.0e15));
}

double TrackClock::Progress(int64_t position) const {
  const double length = LengthSeconds();
  return length > 0 ? std::clamp(PositionSeconds(position) / length, 0.0, 1.0) : 0.0;
}

TrackClock ClockOf(const engine::EngineState& state) {
  return {state.CurrentKind, state.totalBytes.load(), state.rate.load(), state.channels.load()};
}

}  // namespace miravo::ui
