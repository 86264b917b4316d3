/*
 * Keeps the sound in one circular block of bytes that a writer fills through Lock and Unlock while
 * Consume copies it out at the play cursor. The threads share only atomics: Unlock publishes the
 * written bytes, and the cursor, playing flag and gain are read afresh by each Consume. Nothing
 * here compares the writer's offset with the cursor, so the writer must keep clear of the part
 * being played.
 */
#include "platform/ring_buffer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace miravo::platform {

float VolumeToGain(int32_t hundredthsOfDb) {
  if (hundredthsOfDb <= kVolumeSilence) return 0.0f;
  if (hundredthsOfDb >= 0) return 1.0f;
  // Hundredths of a decibel over 2000 is dB / 20, the amplitude rule: -600 gives 10^-0.3, about
  // 0.5.
  return static_cast<float>(std::pow(10.0, hundredthsOfDb / 2000.0));
}

RingBuffer::RingBuffer(PcmFormat format, uint32_t bytes)
    : format_(format), size_(bytes), bytes_(new uint8_t[bytes]()) {}

bool RingBuffer::GetCurrentPosition(uint32_t* play, uint32_t* write) {
  const uint32_t cursor = cursor_.load(std::memory_order_acquire);
  if (play) *play = cursor;
  if (write) *write = cursor;
  return true;
}

void RingBuffer::Play() { playing_.store(true, std::memory_order_release); }
void RingBuffer::Stop() { playing_.store(false, std::memory_order_release); }
bool RingBuffer::IsPlaying() const { return playing_.load(std::memory_order_acquire); }

void RingBuffer::SetCurrentPosition(uint32_t offset) { cursor_.store(offset % size_, std::memory_order_release); }

void RingBuffer::SetVolume(int32_t hundredthsOfDb) {
  hundredthsOfDb = std::clamp<int32_t>(hundredthsOfDb, kVolumeSilence, 0);
  volume_.store(hundredthsOfDb, std::memory_order_relaxed);
  gain_.store(VolumeToGain(hundredthsOfDb), std::memory_order_release);
}

int32_t RingBuffer::Volume() const { return volume_.load(std::memory_order_relaxed); }

bool RingBuffer::Lock(uint32_t offset, uint32_t bytes, Region* first, Region* second) {
  if (offset >= size_ || bytes == 0 || bytes > size_) return false;
  // A request past the end is split: with 1000 bytes, 300 at offset 900 become 100 at 900 and 200
  // at 0.
  const uint32_t head = std::min(bytes, size_ - offset);
  *first = Region{bytes_.get() + offset, head};
  *second = head < bytes ? Region{bytes_.get(), bytes - head} : Region{};
  return true;
}

void RingBuffer::Unlock(const Region&, const Region&) { published_.fetch_add(1, std::memory_order_release); }

size_t RingBuffer::Consume(uint8_t* out, size_t bytes) {
  (void)published_.load(std::memory_order_acquire);
  if (!playing_.load(std::memory_order_acquire)) {
    std::memset(out, 0, bytes);
    return 0;
  }
  uint32_t start = cursor_.load(std::memory_order_acquire);
  size_t done = 0;
  uint32_t at = start;
  while (done < bytes) {
    // Each pass stops at the ring's end, so a request longer than the ring goes round again.
    const size_t n = std::min<size_t>(bytes - done, size_ - at);
    std::memcpy(out + done, bytes_.get() + at, n);
    done += n;
    at = static_cast<uint32_t>((at + n) % size_);
  }
  const float gain = gain_.load(std::memory_order_acquire);
  // Silence still uses up ring bytes: the cursor moves on as at any other volume.
  if (gain == 0.0f) {
    std::memset(out, 0, bytes);
  } else if (gain != 1.0f) {
    auto* samples = reinterpret_cast<int16_t*>(out);
    for (size_t i = 0; i < bytes / 2; ++i) {
      // Samples are 16-bit, and a gain below 1 cannot push them out of range.
      samples[i] = static_cast<int16_t>(std::lrint(samples[i] * gain));
    }
  }
  // A position set while we copied wins over our advance.
  cursor_.compare_exchange_strong(start, at, std::memory_order_acq_rel);
  // Counted even when the cursor swap above loses to a new position, since the bytes were taken.
  played_.fetch_add(bytes, std::memory_order_acq_rel);
  return bytes;
}

}  // namespace miravo::platform
