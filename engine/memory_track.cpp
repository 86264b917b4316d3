/*
 * Handles the loader's side of a track's PCM buffer: Allocate and MarkAllocationFailed first empty
 * the track, then Publish raises the count of final bytes up to the capacity.
 */
#include "engine/memory_track.h"

#include <new>

namespace miravo::engine {

bool MemoryTrack::Allocate(size_t bytes) {
  pcm_.reset();
  capacity_ = 0;
  publishedBytes_.store(0, std::memory_order_relaxed);
  // A request for zero bytes returns false without raising allocationFailed().
  if (bytes == 0) return false;
  pcm_.reset(static_cast<uint8_t*>(std::calloc(bytes, 1)));
  if (!pcm_) {
    allocationFailed_.store(true, std::memory_order_release);
    return false;
  }
  capacity_ = bytes;
  return true;
}

void MemoryTrack::MarkAllocationFailed() {
  pcm_.reset();
  capacity_ = 0;
  publishedBytes_.store(0, std::memory_order_relaxed);
  totalBytes.store(0, std::memory_order_relaxed);
  allocationFailed_.store(true, std::memory_order_release);
}

void MemoryTrack::Publish(int64_t bytes) {
  if (bytes > static_cast<int64_t>(capacity_)) bytes = static_cast<int64_t>(capacity_);
  // A smaller count is ignored. The release store makes the PCM written before it visible to
  // whoever loads the count with acquire.
  if (bytes > publishedBytes_.load(std::memory_order_relaxed)) {
    publishedBytes_.store(bytes, std::memory_order_release);
  }
}

}  // namespace miravo::engine
