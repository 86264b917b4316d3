/*
 * Simulates playback by hand: ring bytes are taken only when Advance is called, and each Unlock
 * notes where the fill ended and wakes WaitFilledToCursor. Advancing and then waiting keeps a test
 * in step with the thread that fills the ring. The caller of CreateBuffer owns the ring; the
 * device keeps just a raw pointer, so it must outlive the rings it made.
 */
#include "platform/manual_sound_device.h"

namespace miravo::platform {

std::vector<uint8_t> ManualRing::Advance(size_t bytes) {
  if (!IsPlaying()) return {};
  std::vector<uint8_t> heard(bytes);
  Consume(heard.data(), bytes);
  return heard;
}

void ManualRing::Unlock(const Region& first, const Region& second) {
  RingBuffer::Unlock(first, second);
  std::lock_guard lock(mutex_);
  // The last region handed back ends where the fill ended.
  const Region& last = second.data ? second : first;
  // The modulo matches the cursor's own wrap: in a ring of 1000 bytes, a fill of 200 at 800 ends
  // at 0, not 1000.
  lastFillEnd_ = static_cast<uint32_t>((last.data - Storage() + last.bytes) % Size());
  ++unlocks_;
  filled_.notify_all();
}

bool ManualRing::WaitFilledToCursor(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  // The condition is tested before sleeping, so a fill that has already caught up returns true at
  // once.
  return filled_.wait_for(lock, timeout, [&] {
    uint32_t play = 0;
    GetCurrentPosition(&play, nullptr);
    return lastFillEnd_ == play;
  });
}

uint64_t ManualRing::Unlocks() const {
  std::lock_guard lock(mutex_);
  return unlocks_;
}

// Clears the device's pointer when the engine releases the ring.
class ManualSoundDevice::TrackedRing : public ManualRing {
 public:
  TrackedRing(ManualSoundDevice* owner, PcmFormat format, uint32_t bytes)
      : ManualRing(format, bytes), owner_(owner) {}
  ~TrackedRing() override {
    // An older ring released after a newer one was made must not clear the newer one's pointer.
    if (owner_->ring_ == this) owner_->ring_ = nullptr;
  }

 private:
  ManualSoundDevice* owner_;
};

DeviceOpenResult ManualSoundDevice::Open(int rate) {
  ++opens_;
  if (failOpenWith != DeviceOpenResult::kOk) {
    open_ = false;
    return failOpenWith;
  }
  open_ = true;
  rate_ = rate;
  return DeviceOpenResult::kOk;
}

void ManualSoundDevice::Close() {
  open_ = false;
  rate_ = 0;
}

std::unique_ptr<SoundBuffer> ManualSoundDevice::CreateBuffer(PcmFormat format, uint32_t bytes, uint32_t* error) {
  ++bufferAttempts;
  *error = kBufferErrorNone;
  if (failBuffersWith != kBufferErrorNone) {
    *error = failBuffersWith;
    return nullptr;
  }
  if (!open_) {
    *error = kBufferErrorUninitialized;
    return nullptr;
  }
  if (format.rate != rate_) {
    *error = kBufferErrorBadFormat;
    return nullptr;
  }
  auto ring = std::make_unique<TrackedRing>(this, format, bytes);
  ring_ = ring.get();
  return ring;
}

}  // namespace miravo::platform
