// What every built-in source does at the end of each read, after its own
// gain stages: one step of the fade over the read's samples, and the count
// of the bytes delivered.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/engine_state.h"

namespace miravo::engine {

constexpr float kFadeStep = -0.005f;  // 200 reads from full scale to silence

// OutputBytes counts up to here (where a WAV file of the output would reach
// its format's size limit) and then stays.
constexpr uint32_t kOutputBytesLimit = 0x7FFF0000;

// Feeder thread, once per read of `bytes` bytes of 16-bit PCM at `pcm`:
// advances the fade by one read and scales the samples by gain * gain
// (truncating toward zero), then adds `bytes` to OutputBytes.
// A file saved of what is heard (save to WAV) gets the first `saved` of
// them (all by default: a source whose tail may be written over by its next
// read saves only what it decoded).
void FinishRead(EngineState& state, uint8_t* pcm, uint32_t bytes, uint32_t saved);
inline void FinishRead(EngineState& state, uint8_t* pcm, uint32_t bytes) { FinishRead(state, pcm, bytes, bytes); }

}  // namespace miravo::engine
