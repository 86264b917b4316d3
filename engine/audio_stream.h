// The output stream: one looping ring on the sound device, a staging mirror
// of it, and the feeder thread that keeps it filled.
//
// The feeder writes behind the write cursor: bytes written at ring offset x
// are heard one full turn later, so the ring is a fixed delay line of
// RingBytes. Each cycle the feeder waits (at most wakePeriod), asks how far
// the cursor moved since the last fill, has the source decode exactly that
// many bytes into staging, and copies them into the ring.
//
// Threads: every method runs on the user-interface thread; the feeder runs
// its own loop and talks to the UI only through `flags` and `wakeEvent`.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "engine/audio_source.h"
#include "engine/engine_window.h"
#include "engine/feeder_flags.h"
#include "engine/source_kind.h"
#include "platform/auto_reset_event.h"
#include "platform/sound_device.h"

namespace miravo::engine {

struct FeederTiming {
  std::chrono::milliseconds wakePeriod{60};  // longest wait between fills
  std::chrono::milliseconds fillSettle{50};  // pause between taking a region and copying into it
};

// Told on the feeder thread when a track has been played to its end and
// output has stopped.
class FeederListener {
 public:
  virtual ~FeederListener() = default;
  virtual void OnTrackEnded() = 0;
};

class AudioStream {
 public:
  static constexpr uint32_t RingBytes = 0x28000;  // 163,840
  static constexpr uint32_t GuardBytes = 32768;   // analyzer reads past the ring end
  static constexpr uint32_t StagingBytes = 196608;
  static constexpr uint32_t FirstFillOffset = 65536;
  static constexpr uint32_t MpegFirstFillOffset = 32768;
  static constexpr int kCreateAttempts = 10;

  AudioStream(platform::SoundDevice& device, EngineWindow& window, FeederTiming timing = {});
  ~AudioStream();
  AudioStream(const AudioStream&) = delete;
  AudioStream& operator=(const AudioStream&) = delete;

  // Opens the default output at `rate`; "" on success, else the message of
  // the step that failed (the caller shows it).
  std::u16string OpenAudioDevice(int rate);
  void CloseAudioDevice();

  // Makes a silent ring for the source's format; reopens the device when the
  // rate changes or `reopenDevice` asks for it. On failure shows the messages
  // and returns false.
  bool CreateStream(int channels, int rate, bool reopenDevice);
  // Starts output from the ring's position and a feeder for `kind`.
  void StartFeeder(SourceKind kind, AudioSource* source, FeederListener* listener);
  // Ends the feeder (waiting, with window events running) and releases the
  // ring. `stopOutputFirst` stops the ring before the wait; otherwise it is
  // only expected to be silent already.
  void RequestStop(bool stopOutputFirst = true);
  void PauseOutput();
  void ResumeOutput();
  // A seek made while paused: the refill lands at ring offset 0, so the
  // resume must start there.
  void ResumeAtRingStart() { savedPlayCursor_ = 0; }
  // Keeps the feeder away from the source until the matching release; the
  // wait lets window events run. Holds nest.
  void HoldFeeder();
  void ReleaseFeeder();
  void ReleaseStreamBuffer();
  void ClearStaging();

  void SetVolume(int32_t hundredthsOfDb);
  bool HasStreamBuffer() const { return streamBuffer_ != nullptr; }
  bool FeederRunning() const { return flags.feederDone.load() == 0; }
  int deviceRate() const { return deviceRate_; }
  platform::SoundBuffer* streamBuffer() const { return streamBuffer_.get(); }

  // For the spectrum analyzer: the play cursor (the last good one when the
  // query fails), and staging with the guard area refreshed so that a read of
  // GuardBytes from the cursor never crosses the ring's end.
  uint32_t AnalyzerPlayCursor();
  const uint8_t* StagingForAnalyzer();
  uint8_t* staging() { return staging_.get(); }

  FeederFlags flags;
  platform::AutoResetEvent wakeEvent;

  // Save to WAV: where the capture of the playing track is found (null
  // while none is); the feeder takes back from it what the output drops
  // unheard at a seek or a stop.
  void SetWavCapture(const std::atomic<class WavCapture*>* slot) { wavCapture_ = slot; }

 private:
  void FeederThread(SourceKind kind, AudioSource* source, FeederListener* listener);
  // Copies staging[from, from + first) and staging[0, second) into the ring.
  void CopyToRing(uint32_t from, uint32_t first, uint32_t second);
  void JoinFeeder();
  void WaitPumping(const std::atomic<int32_t>& flag, int32_t value);

  platform::SoundDevice& device_;
  EngineWindow& window_;
  const FeederTiming timing_;
  std::unique_ptr<platform::SoundBuffer> streamBuffer_;
  std::unique_ptr<uint8_t[]> staging_;
  const std::atomic<class WavCapture*>* wavCapture_ = nullptr;
  int deviceRate_ = 0;
  uint32_t savedPlayCursor_ = 0;
  uint32_t lastAnalyzerCursor_ = 0;
  int holdDepth_ = 0;
  std::thread feeder_;
};

}  // namespace miravo::engine
