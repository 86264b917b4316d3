#include "platform/sdl_sound_device.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <string_view>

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

namespace {

// Sound servers mix any number of streams: a new device can open beside the
// one that is closing.
bool DriverTakesSeveralDevices() {
  const char* driver = SDL_GetCurrentAudioDriver();
  if (driver == nullptr) return false;
  const std::string_view name(driver);
  return name == "pulseaudio" || name == "pipewire";
}

}  // namespace

SdlSoundDevice::~SdlSoundDevice() { Close(); }

std::unique_ptr<SdlSoundDevice::Opened> SdlSoundDevice::OpenDevice(int rate) {
  auto opened = std::make_unique<Opened>();
  SDL_AudioSpec want{};
  want.freq = rate;
  want.format = AUDIO_S16LSB;
  want.channels = 2;
  want.samples = 1024;
  want.callback = &SdlSoundDevice::Callback;
  want.userdata = opened.get();
  SDL_AudioSpec have{};
  // No changes allowed: SDL converts our format to the hardware's itself.
  opened->id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (opened->id == 0) return nullptr;
  SDL_PauseAudioDevice(opened->id, 0);
  return opened;
}

DeviceOpenResult SdlSoundDevice::Open(int rate) {
  JoinClosed(false);
  if (current_ && DriverTakesSeveralDevices()) {
    if (std::unique_ptr<Opened> next = OpenDevice(rate)) {
      Retire(std::move(current_), true);
      current_ = std::move(next);
      rate_ = rate;
      return DeviceOpenResult::kOk;
    }
  }
  Close();
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return DeviceOpenResult::kNoDevice;
  subsystemUp_ = true;
  current_ = OpenDevice(rate);
  if (!current_) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    subsystemUp_ = false;
    return DeviceOpenResult::kNoPrimaryBuffer;
  }
  rate_ = rate;
  return DeviceOpenResult::kOk;
}

void SdlSoundDevice::Retire(std::unique_ptr<Opened> opened, bool inBackground) {
  // From here the device plays silence; its ring no longer knows it.
  SDL_LockAudioDevice(opened->id);
  if (opened->active) opened->active->Orphan();
  opened->active = nullptr;
  SDL_UnlockAudioDevice(opened->id);
  if (!inBackground) {
    SDL_CloseAudioDevice(opened->id);
    return;
  }
  auto done = std::make_shared<bool>(false);
  std::thread closer([this, device = std::shared_ptr<Opened>(std::move(opened)), done] {
    SDL_CloseAudioDevice(device->id);
    std::lock_guard lock(closingMutex_);
    *done = true;
  });
  std::lock_guard lock(closingMutex_);
  closing_.push_back({std::move(closer), std::move(done)});
}

void SdlSoundDevice::JoinClosed(bool all) {
  std::vector<Closing> finished;
  {
    std::lock_guard lock(closingMutex_);
    auto split =
        std::partition(closing_.begin(), closing_.end(), [&](const Closing& c) { return !all && !*c.done; });
    std::move(split, closing_.end(), std::back_inserter(finished));
    closing_.erase(split, closing_.end());
  }
  for (Closing& c : finished) c.thread.join();
}

int SdlSoundDevice::ClosingDevices() const {
  std::lock_guard lock(closingMutex_);
  return static_cast<int>(
      std::count_if(closing_.begin(), closing_.end(), [](const Closing& c) { return !*c.done; }));
}

void SdlSoundDevice::Close() {
  if (current_) Retire(std::move(current_), false);
  // SDL's audio may only be shut down once no device is closing any more.
  JoinClosed(true);
  if (subsystemUp_) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    subsystemUp_ = false;
  }
  rate_ = 0;
}

std::unique_ptr<SoundBuffer> SdlSoundDevice::CreateBuffer(PcmFormat format, uint32_t bytes, uint32_t* error) {
  *error = kBufferErrorNone;
  if (!current_) {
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
  SDL_LockAudioDevice(current_->id);
  if (current_->active) current_->active->Orphan();
  current_->active = ring;
  SDL_UnlockAudioDevice(current_->id);
}

void SdlSoundDevice::Detach(SdlRing* ring) {
  if (!current_) return;
  SDL_LockAudioDevice(current_->id);
  if (current_->active == ring) current_->active = nullptr;
  SDL_UnlockAudioDevice(current_->id);
}

// Runs on SDL's audio thread: copy from the ring and nothing else.
void SdlSoundDevice::Callback(void* opened, uint8_t* stream, int len) {
  SdlRing* ring = static_cast<Opened*>(opened)->active;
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
