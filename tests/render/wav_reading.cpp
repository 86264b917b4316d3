/*
 * Loads the whole file into memory, checks the RIFF and WAVE tags, then walks the chunks from byte
 * 12. Chunks may come in any order, and unknown ones are skipped. A result needs both a format and
 * a data chunk; the loop stays empty when no usable one is stored.
 */
#include "tests/render/wav_reading.h"

#include <fstream>
#include <iterator>

namespace miravo::test {
namespace {

// The top byte is widened to unsigned first, because shifting it as an int could reach the sign
// bit.
uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
uint16_t Le16(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }

}  // namespace

std::optional<WavContents> ReadWavFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.size() < 12 || std::string(bytes.begin(), bytes.begin() + 4) != "RIFF" ||
      std::string(bytes.begin() + 8, bytes.begin() + 12) != "WAVE") {
    return std::nullopt;
  }
  WavContents wav;
  wav.riffSize = Le32(bytes, 4);
  wav.fileBytes = bytes.size();
  bool haveFormat = false, haveData = false;
  for (size_t at = 12; at + 8 <= bytes.size();) {
    const std::string id(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at) + 4);
    const uint32_t size = Le32(bytes, at + 4);
    // This bound keeps the reads below inside the buffer.
    if (at + 8 + size > bytes.size()) return std::nullopt;
    const size_t body = at + 8;
    if (id == "fmt " && size >= 16) {
      if (Le16(bytes, body) != 1) return std::nullopt;  // PCM only
      wav.channels = Le16(bytes, body + 2);
      wav.rate = static_cast<int>(Le32(bytes, body + 4));
      wav.bitsPerSample = Le16(bytes, body + 14);
      haveFormat = true;
    } else if (id == "data") {
      wav.samples.resize(size / 2);
      for (size_t i = 0; i < wav.samples.size(); ++i)
        wav.samples[i] = static_cast<int16_t>(Le16(bytes, body + 2 * i));
      haveData = true;
    } else if (id == "smpl" && size >= 36 + 24 && Le32(bytes, body + 28) >= 1) {
      wav.smplLoop = std::make_pair(Le32(bytes, body + 36 + 8), Le32(bytes, body + 36 + 12));
    }
    // Chunks start on even offsets: a 5-byte body at 20 puts the next header at 26.
    at = body + size + (size & 1);
  }
  if (!haveFormat || !haveData) return std::nullopt;
  return wav;
}

}  // namespace miravo::test
