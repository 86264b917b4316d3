// Sound output through SDL2's audio callback. The device is opened as 16-bit
// stereo at the requested rate; SDL converts to whatever the desktop's sound
// server wants. SDL_AUDIODRIVER=dummy and =disk work on machines without a
// sound card.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/sound_device.h"

namespace miravo::platform {

class SdlRing;

class SdlSoundDevice : public SoundDevice {
 public:
  SdlSoundDevice() = default;
  ~SdlSoundDevice() override;
  SdlSoundDevice(const SdlSoundDevice&) = delete;
  SdlSoundDevice& operator=(const SdlSoundDevice&) = delete;

  DeviceOpenResult Open(int rate) override;
  void Close() override;
  bool IsOpen() const override { return device_ != 0; }
  std::unique_ptr<SoundBuffer> CreateBuffer(PcmFormat format, uint32_t bytes, uint32_t* error) override;

 private:
  friend class SdlRing;
  static void Callback(void* self, uint8_t* stream, int len);
  void Attach(SdlRing* ring);
  void Detach(SdlRing* ring);

  uint32_t device_ = 0;
  bool subsystemUp_ = false;
  int rate_ = 0;
  // Changed only while SDL holds the device lock, read only by the callback.
  SdlRing* active_ = nullptr;
};

}  // namespace miravo::platform
