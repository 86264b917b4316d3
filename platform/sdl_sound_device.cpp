#include "platform/sdl_sound_device.h"

#include <SDL.h>

#include <cstring>

#include "platform/ring_buffer.h"

namespace miravo::platform {

// The ring the callback plays from; it unhooks itself when released.
class SdlRing : public RingBuffer {
 public:
  SdlRing(SdlSoundDevice* owner, PcmFormat format, uint32_t bytes) : RingBuffer(format, bytes), owner_(owner) {}
  ~SdlRing() override {
    if (owner_) owner_->Detach(this);
  }
  void Orphan() { owner_ = nullptr; }

 private:
  SdlSoundDevice* owner_;
};

SdlSoundDevice::~SdlSoundDevice() { Close(); }

DeviceOpenResult SdlSoundDevice::Open(int rate) {
  Close();
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return DeviceOpenResult::kNoDevice;
  subsystemUp_ = true;
  SDL_AudioSpec want{};
  want.freq = rate;
  want.format = AUDIO_S16LSB;
  want.channels = 2;
  want.samples = 1024;
  want.callback = &SdlSoundDevice::Callback;
  want.userdata = this;
  SDL_AudioSpec have{};
  // No changes allowed: SDL converts our format to the hardware's itself.
  device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (device_ == 0) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    subsystemUp_ = false;
    return DeviceOpenResult::kNoPrimaryBuffer;
  }
  rate_ = rate;
  SDL_PauseAudioDevice(device_, 0);
  return DeviceOpenResult::kOk;
}

void SdlSoundDevice::Close() {
  if (device_ != 0) {
    SDL_LockAudioDevice(device_);
    if (active_) active_->Orphan();
    active_ = nullptr;
    SDL_UnlockAudioDevice(device_);
    SDL_CloseAudioDevice(device_);
    device_ = 0;
  }
  if (subsystemUp_) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    subsystemUp_ = false;
  }
  rate_ = 0;
}

std::unique_ptr<SoundBuffer> SdlSoundDevice::CreateBuffer(PcmFormat format, uint32_t bytes, uint32_t* error) {
  *error = kBufferErrorNone;
  if (device_ == 0) {
    *error = kBufferErrorUninitialized;
    return nullptr;
  }
  if (format.rate != rate_ || (format.channels != 1 && format.channels != 2)) {
    *error = kBufferErrorBadFormat;
    return nullptr;
  }
  if (bytes == 0 || bytes % 4 != 0) {
    *error = kBufferErrorInvalidParam;
    return nullptr;
  }
  auto ring = std::make_unique<SdlRing>(this, format, bytes);
  Attach(ring.get());
  return ring;
}

void SdlSoundDevice::Attach(SdlRing* ring) {
  SDL_LockAudioDevice(device_);
  if (active_) active_->Orphan();
  active_ = ring;
  SDL_UnlockAudioDevice(device_);
}

void SdlSoundDevice::Detach(SdlRing* ring) {
  if (device_ == 0) return;
  SDL_LockAudioDevice(device_);
  if (active_ == ring) active_ = nullptr;
  SDL_UnlockAudioDevice(device_);
}

// Runs on SDL's audio thread: copy from the ring and nothing else.
void SdlSoundDevice::Callback(void* self, uint8_t* stream, int len) {
  auto* device = static_cast<SdlSoundDevice*>(self);
  SdlRing* ring = device->active_;
  if (!ring) {
    std::memset(stream, 0, static_cast<size_t>(len));
    return;
  }
  if (ring->Format().channels == 2) {
    ring->Consume(stream, static_cast<size_t>(len));
    return;
  }
  // A mono ring: take half as many bytes into the front of the block, then
  // spread each sample to both channels, working backwards in place.
  const size_t frames = static_cast<size_t>(len) / 4;
  ring->Consume(stream, frames * 2);
  auto* samples = reinterpret_cast<int16_t*>(stream);
  for (size_t i = frames; i-- > 0;) {
    const int16_t s = samples[i];
    samples[2 * i] = s;
    samples[2 * i + 1] = s;
  }
}

}  // namespace miravo::platform
