// The looping ring shared by every sound device backend. The device side
// calls Consume from its own thread; everything else may be called from the
// user-interface thread or the feeder.
//
// Consume never blocks, never allocates and takes no lock: it copies from the
// play cursor and moves the cursor on with a compare-and-swap, so that a
// SetCurrentPosition made at the same moment wins.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/sound_device.h"

namespace miravo::platform {

class RingBuffer : public SoundBuffer {
 public:
  RingBuffer(PcmFormat format, uint32_t bytes);

  uint32_t Size() const override { return size_; }
  PcmFormat Format() const override { return format_; }
  bool GetCurrentPosition(uint32_t* play, uint32_t* write) override;
  void Play() override;
  void Stop() override;
  bool IsPlaying() const override;
  void SetCurrentPosition(uint32_t offset) override;
  void SetVolume(int32_t hundredthsOfDb) override;
  int32_t Volume() const override;
  bool Lock(uint32_t offset, uint32_t bytes, Region* first, Region* second) override;
  void Unlock(const Region& first, const Region& second) override;

  // Device thread. Copies `bytes` bytes (a whole number of frames) from the
  // play cursor into `out` with the volume applied and advances the cursor.
  // When the ring is stopped `out` gets silence and the cursor stays.
  // Returns the number of ring bytes taken.
  size_t Consume(uint8_t* out, size_t bytes);

  // Ring bytes the device has taken since the ring was made.
  uint64_t PlayedBytes() const { return played_.load(std::memory_order_acquire); }

 protected:
  const uint8_t* Storage() const { return bytes_.get(); }

 private:
  const PcmFormat format_;
  const uint32_t size_;
  std::unique_ptr<uint8_t[]> bytes_;
  std::atomic<uint32_t> cursor_{0};
  std::atomic<bool> playing_{false};
  std::atomic<int32_t> volume_{0};
  std::atomic<float> gain_{1.0f};
  std::atomic<uint64_t> played_{0};
  // Bumped by Unlock; Consume reads it first so that it sees what was written.
  std::atomic<uint64_t> published_{0};
};

}  // namespace miravo::platform
