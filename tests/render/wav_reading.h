// Reads back the WAV files the renderer writes: the format, the PCM and the
// sampler loop, parsed chunk by chunk independently of the writer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace miravo::test {

struct WavContents {
  int channels = 0;
  int rate = 0;
  int bitsPerSample = 0;
  std::vector<int16_t> samples;                           // interleaved
  std::optional<std::pair<uint32_t, uint32_t>> smplLoop;  // start and last frame as stored
  uint32_t riffSize = 0;
  size_t fileBytes = 0;
};

// Nullopt when the file is missing or not a well-formed RIFF WAVE file.
std::optional<WavContents> ReadWavFile(const std::string& path);

}  // namespace miravo::test
