// The count of what the built-in sources deliver: every read adds the bytes
// it handed over, after its gain stages, for the status display's elapsed
// output time. The count stops at the size a WAV file of the output could
// reach, and starts again at 0 with every track.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/engine_state.h"

namespace miravo::engine {

constexpr uint32_t kOutputBytesLimit = 0x7FFF0000;

// Feeder thread, once per read.
inline void CountOutput(EngineState& state, uint32_t bytes) {
  const uint32_t counted = state.OutputBytes.load(std::memory_order_relaxed);
  if (counted < kOutputBytesLimit) state.OutputBytes.store(counted + bytes, std::memory_order_relaxed);
}

}  // namespace miravo::engine
