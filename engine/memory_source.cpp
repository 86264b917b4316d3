/*
 * Plays a track held in memory, even while a loader is still adding to it. Fill passes both ring
 * regions to FillWithLoops, which calls Read for data and Seek for each jump to the loop start;
 * both methods keep the byte offset and the frame position in EngineState in step. Open builds its
 * header from the channels and rate in that state, so they must be set before it.
 */
#include "engine/memory_source.h"

#include <algorithm>
#include <cstring>

#include "engine/fade.h"
#include "engine/loop_fill.h"

namespace miravo::engine {

void DescribeLoadedTrack(const MemoryTrack& track, EngineState& state) {
  state.totalBytes = std::max(0, track.totalBytes.load(std::memory_order_acquire));
  state.rate = track.rate;
  state.channels = 2;
  state.loopStart = track.loopStart;
  state.loopLength = track.loopLength;
  // One negative value drops the whole loop: start -1 with length 5000 becomes 0, 0, which means
  // no loop.
  if (state.loopStart < 0 || state.loopLength < 0) state.loopStart = 0, state.loopLength = 0;
}

// Returns true only when the length differs from the stored one, so repeated calls on a settled
// track report no change.
bool FollowLoadedLength(const MemoryTrack& track, EngineState& state) {
  const int32_t total = std::max(0, track.totalBytes.load(std::memory_order_acquire));
  if (total == state.totalBytes.load(std::memory_order_relaxed)) return false;
  state.totalBytes = total;
  return true;
}

void MemorySource::Open(MemoryTrack* track) {
  track_ = track;
  header_ = BuildStreamHeader(state_.channels, state_.rate);
}

void MemorySource::Close() {
  track_ = nullptr;
  header_ = StreamHeader{};
}

void MemorySource::CopyOut(uint8_t* destination, int64_t offset, uint32_t bytes) const {
  // Bytes past the published length or the buffer's capacity are not touched; the caller gets
  // silence in their place, and Read still advances over them.
  const int64_t readable =
      track_ ? std::min<int64_t>(track_->published(), static_cast<int64_t>(track_->capacity())) : 0;
  int64_t copied = 0;
  if (offset >= 0 && offset < readable) {
    copied = std::min<int64_t>(bytes, readable - offset);
    std::memcpy(destination, track_->data() + offset, static_cast<size_t>(copied));
  }
  std::memset(destination + copied, 0, bytes - static_cast<size_t>(copied));
}

uint32_t MemorySource::Read(uint8_t* destination, uint32_t bytes) {
  if (!track_) return 0;
  const int64_t offset = state_.memoryOffset.load(std::memory_order_relaxed);
  const int64_t position = state_.position.load(std::memory_order_relaxed);
  int64_t want = bytes - bytes % kFrameBytes;
  if (state_.playToEnd.load(std::memory_order_relaxed) == 0) {
    // Stop exactly at the loop end.
    const int64_t loopEnd = (int64_t{state_.loopStart} + state_.loopLength) * kFrameBytes;
    // With a loop of 500 frames from frame 1000, a request for 300 frames at frame 1400 yields
    // 100. At frame 1500 it yields 0, and FillWithLoops then jumps back.
    if (loopEnd < offset + want) want = std::max<int64_t>(0, loopEnd - offset);
  } else {
    // The track's own length: once the loader has decoded it whole, that is
    // what it decoded, which the engine state learns only at its next tick.
    const int64_t total = std::max(0, track_->totalBytes.load(std::memory_order_acquire));
    // Past the end, nothing is delivered and the fade stands still; exactly at the end, the clamp
    // gives 0 but FinishRead still advances the fade.
    if (total / kFrameBytes < position) return 0;
    want = std::clamp<int64_t>(total - offset, 0, want);
    want -= want % kFrameBytes;
  }
  const uint32_t n = static_cast<uint32_t>(want);
  CopyOut(destination, offset, n);
  FinishRead(state_, destination, n);
  state_.memoryOffset.store(offset + n, std::memory_order_relaxed);
  state_.position.store(position + n / kFrameBytes, std::memory_order_relaxed);
  return n;
}

void MemorySource::Fill(uint8_t* staging, uint32_t offset, uint32_t first, uint32_t second) {
  FillWithLoops(
      state_, flags_, kFrameBytes, staging, offset, first, second,
      [this](uint8_t* destination, uint32_t bytes) { return Read(destination, bytes); },
      [this](int64_t frame) { Seek(frame); });
}

uint32_t MemorySource::ReadyBytes() const {
  // The maximum means no limit: without a running loader there is nothing to wait for.
  if (!track_ || state_.loaderDone.load(std::memory_order_acquire) != 0) return UINT32_MAX;
  int64_t next = state_.memoryOffset.load(std::memory_order_relaxed);
  if (state_.playToEnd.load(std::memory_order_relaxed) == 0) {
    // At the loop end the next read starts again at the loop start.
    const int64_t loopStart = int64_t{state_.loopStart.load(std::memory_order_relaxed)} * kFrameBytes;
    const int64_t loopEnd = loopStart + int64_t{state_.loopLength.load(std::memory_order_relaxed)} * kFrameBytes;
    if (next >= loopEnd) next = loopStart;
  }
  const int64_t ready = std::min<int64_t>(track_->published(), static_cast<int64_t>(track_->capacity())) - next;
  // Negative when the read offset is ahead of the loader, hence the clamp to 0.
  return static_cast<uint32_t>(std::clamp<int64_t>(ready - ready % kFrameBytes, 0, UINT32_MAX));
}

void MemorySource::Seek(int64_t frame) {
  state_.memoryOffset.store(frame * kFrameBytes, std::memory_order_relaxed);
  state_.position.store(frame, std::memory_order_relaxed);
}

}  // namespace miravo::engine
