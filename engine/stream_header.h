// The 44-byte canonical WAV header describing the stream that plays; it heads
// a WAV file saved from the output.
#pragma once

#include <array>
#include <cstdint>

namespace miravo::engine {

using StreamHeader = std::array<uint8_t, 44>;

// PCM, 16 bits; the RIFF size field holds 36 and the data size 0 until the
// saved file is finished.
StreamHeader BuildStreamHeader(int channels, int rate);

}  // namespace miravo::engine
