// The fade every built-in source applies once per read.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/engine_state.h"

namespace miravo::engine {

constexpr float kFadeStep = -0.005f;  // 200 reads from full scale to silence

// Advances the fade by one read and scales `count` samples by gain * gain,
// truncating toward zero.
void ApplyFade(EngineState& state, int16_t* samples, size_t count);

}  // namespace miravo::engine
