// The desktop's master volume: the volume of the default output device as
// the desktop's own mixer shows it, a scalar 0 … 1 (1 is 100 %, no boost).
//
// Backends: PulseAudio's default sink (PipeWire's pulse server too) and the
// ALSA mixer. Each talks to its server or card on a thread of its own, so a
// server that is slow or does not answer never holds the caller.
//
// Threads: construction, SetVolume and destruction happen on one thread (the
// UI thread) and return without waiting for the server. Events arrive on the
// backend's thread (or, for a failure found at once, during construction):
// the receiver hands them over to its own thread and returns; it never calls
// back into the backend from an event.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace miravo::platform {

struct MasterVolumeEvents {
  // The current volume: once when the backend has found its output, then
  // after every change, made by this program or by anyone else. `requests`
  // says how many SetVolume calls the value already includes (each applied
  // or replaced by a later one); a value with fewer requests than were made
  // is older than the last request and is best ignored.
  std::function<void(double volume, uint64_t requests)> changed;
  // No output could be reached, or it was lost (server gone, card removed).
  // Nothing else is reported after this.
  std::function<void()> unavailable;
};

class MasterVolume {
 public:
  // Stops the backend's thread. No event is reported once it has returned.
  virtual ~MasterVolume() = default;
  // "pulseaudio", "alsa": for logs and tests.
  virtual const char* Name() const = 0;
  // Asks for `volume` (clamped to 0 … 1) on the default output; the balance
  // between the channels is kept. Returns at once; when several requests are
  // pending the newest wins. Ignored until the first `changed`.
  virtual void SetVolume(double volume) = 0;
};

// PulseAudio's default sink, followed when the desktop chooses another.
// `server` is a PulseAudio server string ("unix:/path"); empty means the
// user's usual server. A server is never spawned.
std::unique_ptr<MasterVolume> OpenPulseMasterVolume(MasterVolumeEvents events, std::string server = {});

// The ALSA mixer of `card`: its "Master" element, else the first element
// with a playback volume.
std::unique_ptr<MasterVolume> OpenAlsaMasterVolume(MasterVolumeEvents events, std::string card = "default");

// ALSA elements with a dB scale wider than 24 dB are shown the way alsamixer
// shows them: the scalar follows loudness (10^(dB/60)), so 50 % sounds about
// half as loud, with the element's lowest setting at 0. Volumes in
// hundredths of a decibel; `minDb` may be the mute value (-9999999).
double AlsaScalarFromDb(long db, long minDb, long maxDb);
long AlsaDbFromScalar(double volume, long minDb, long maxDb);
// Narrower or unscaled elements are linear in their raw steps.
double AlsaScalarFromRaw(long raw, long min, long max);
long AlsaRawFromScalar(double volume, long min, long max);

}  // namespace miravo::platform
