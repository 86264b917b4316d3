// A sound device without a clock of its own: the test moves the play cursor
// by hand and gets back exactly the bytes that were "heard". It lets tests
// drive the real feeder thread deterministically.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/ring_buffer.h"
#include "platform/sound_device.h"

namespace miravo::platform {

class ManualRing : public RingBuffer {
 public:
  ManualRing(PcmFormat format, uint32_t bytes) : RingBuffer(format, bytes) {}

  // Lets the "device" take `bytes` bytes. Returns what it heard: nothing
  // while the ring is stopped.
  std::vector<uint8_t> Advance(size_t bytes);

  void Unlock(const Region& first, const Region& second) override;

  // Waits until a fill has ended exactly at the play cursor (the feeder has
  // caught up with everything heard so far).
  bool WaitFilledToCursor(std::chrono::milliseconds timeout);
  uint64_t Unlocks() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable filled_;
  uint32_t lastFillEnd_ = UINT32_MAX;
  uint64_t unlocks_ = 0;
};

class ManualSoundDevice : public SoundDevice {
 public:
  DeviceOpenResult Open(int rate) override;
  void Close() override;
  bool IsOpen() const override { return open_; }
  std::unique_ptr<SoundBuffer> CreateBuffer(PcmFormat format, uint32_t bytes, uint32_t* error) override;

  // The most recently created ring, alive until the engine releases it.
  ManualRing* ring() const { return ring_; }
  int openedRate() const { return rate_; }
  int opens() const { return opens_; }

  // Failure injection.
  DeviceOpenResult failOpenWith = DeviceOpenResult::kOk;
  uint32_t failBuffersWith = kBufferErrorNone;
  int bufferAttempts = 0;

 private:
  class TrackedRing;
  bool open_ = false;
  int rate_ = 0;
  int opens_ = 0;
  ManualRing* ring_ = nullptr;
};

}  // namespace miravo::platform
