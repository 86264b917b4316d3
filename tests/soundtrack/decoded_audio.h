// Exported files read back with the reference decoders, libFLAC and
// libvorbisfile, never with the player's own code: the PCM, the format and
// the Vorbis comments.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace miravo::test {

struct DecodedAudio {
  int rate = 0;
  int channels = 0;
  std::vector<int16_t> samples;                 // interleaved
  std::map<std::string, std::string> comments;  // upper-cased names; a repeated name keeps its last value
  int64_t Frames() const { return channels > 0 ? static_cast<int64_t>(samples.size()) / channels : 0; }
};

// Nullopt when the file does not decode from start to end.
std::optional<DecodedAudio> DecodeFlacFile(const std::filesystem::path& path);
std::optional<DecodedAudio> DecodeOggFile(const std::filesystem::path& path);

// The ratio of signal to error of `decoded` against `reference`, in dB, over
// their common length (+inf when they are equal).
double SignalToErrorDb(const std::vector<int16_t>& reference, const std::vector<int16_t>& decoded);

}  // namespace miravo::test
