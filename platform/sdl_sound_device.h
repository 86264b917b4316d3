// Sound output through SDL2's audio callback. The device is opened as 16-bit
// stereo at the requested rate; SDL converts to whatever the desktop's sound
// server wants. SDL_AUDIODRIVER=dummy and =disk work on machines without a
// sound card.
//
// A change of rate opens a new device. Closing SDL's device waits for its
// audio thread, which on a sound server (PulseAudio, PipeWire) can take
// seconds: there the new device is opened beside the old one and the old one
// is closed on a thread of its own, silent meanwhile, so the start goes on at
// once. Other drivers (one device at a time, or the disk driver whose file is
// the device) close first and open after.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/sound_device.h"

namespace miravo::platform {

class SdlRing;

class SdlSoundDevice : public SoundDevice {
 public:
  SdlSoundDevice() = default;
  // Waits for every device still closing.
  ~SdlSoundDevice() override;
  SdlSoundDevice(const SdlSoundDevice&) = delete;
  SdlSoundDevice& operator=(const SdlSoundDevice&) = delete;

  DeviceOpenResult Open(int rate) override;
  void Close() override;
  bool IsOpen() const override { return current_ != nullptr; }
  std::unique_ptr<SoundBuffer> CreateBuffer(PcmFormat format, uint32_t bytes, uint32_t* error) override;

  // Devices handed to their closing threads that have not finished closing.
  int ClosingDevices() const;

 private:
  friend class SdlRing;
  // One opened SDL device and what its callback plays. Lives until the
  // device is closed (the callback's user data points to it).
  struct Opened {
    uint32_t id = 0;
    // Changed only while SDL holds the device lock, read only by the callback.
    SdlRing* active = nullptr;
  };
  struct Closing {
    std::thread thread;
    std::shared_ptr<bool> done;  // written under closingMutex_
  };

  static void Callback(void* opened, uint8_t* stream, int len);
  std::unique_ptr<Opened> OpenDevice(int rate);
  // Silences `opened` and closes it here, or on a thread of its own.
  void Retire(std::unique_ptr<Opened> opened, bool inBackground);
  void JoinClosed(bool all);
  void Attach(SdlRing* ring);
  void Detach(SdlRing* ring);

  std::unique_ptr<Opened> current_;
  bool subsystemUp_ = false;
  int rate_ = 0;
  mutable std::mutex closingMutex_;
  std::vector<Closing> closing_;
};

}  // namespace miravo::platform
