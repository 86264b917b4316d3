/*
 * Finishes a source's read in one pass: one fade step scales the samples in place, the WAV
 * capture, if set, gets them, and the bytes are counted. Fading comes first so that the capture
 * receives the scaled samples.
 */
#include "engine/fade.h"

#include <algorithm>

#include "engine/wav_capture.h"

namespace miravo::engine {

namespace {

void ApplyFade(EngineState& state, int16_t* samples, size_t count) {
  float gain = state.gain.load(std::memory_order_relaxed);
  float step = state.gainStep.load(std::memory_order_relaxed);
  gain += step;
  // Clearing the shared step too keeps later reads at zero; a gain running on below zero would
  // grow loud again once squared.
  if (gain < 0.0001f) {
    gain = 0.0f;
    step = 0.0f;
    state.gainStep.store(step, std::memory_order_relaxed);
  }
  state.gain.store(gain, std::memory_order_relaxed);
  const float factor = gain * gain;
  if (factor == 1.0f) return;  // the common case: nothing to scale
  for (size_t i = 0; i < count; ++i) {
    // A gain of 0.5 gives factor 0.25: -1001 becomes -250.
    samples[i] = static_cast<int16_t>(static_cast<float>(samples[i]) * factor);
  }
}

void CountOutput(EngineState& state, uint32_t bytes) {
  const uint32_t counted = state.OutputBytes.load(std::memory_order_relaxed);
  // Tested before adding, so the last addition may pass the limit.
  if (counted < kOutputBytesLimit) state.OutputBytes.store(counted + bytes, std::memory_order_relaxed);
}

}  // namespace

void FinishRead(EngineState& state, uint8_t* pcm, uint32_t bytes, uint32_t saved) {
  ApplyFade(state, reinterpret_cast<int16_t*>(pcm), bytes / 2);
  // Saved as heard, up to what a WAV file holds.
  if (WavCapture* capture = state.wavCapture.load(std::memory_order_acquire);
      capture != nullptr && state.OutputBytes.load(std::memory_order_relaxed) < kOutputBytesLimit) {
    capture->Push(pcm, std::min(saved, bytes));
  }
  CountOutput(state, bytes);
}

}  // namespace miravo::engine
