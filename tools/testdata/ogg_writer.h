// Writes Ogg Vorbis files with chosen comments (loop tags, titles), and
// decodes them whole for comparison.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace miravo::testdata {

struct OggSpec {
  int channels = 2;
  int rate = 44100;
  float quality = 0.2f;
  std::vector<std::string> comments;  // "NAME=value", written as given
};

// Encodes interleaved 16-bit PCM; returns false when the file cannot be written.
bool WriteOggVorbis(const std::string& path, const std::vector<int16_t>& pcm, const OggSpec& spec);

// The whole file as libvorbisfile decodes it (16-bit interleaved); empty on failure.
std::vector<int16_t> DecodeOggVorbis(const std::string& path);

}  // namespace miravo::testdata
