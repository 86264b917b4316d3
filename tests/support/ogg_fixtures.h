// Tagged Ogg Vorbis files for the engine tests, made once per process.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tools/testdata/ogg_writer.h"

namespace miravo::test {

struct OggFixture {
  std::string path;
  std::vector<int16_t> decoded;  // what libvorbisfile makes of the whole file
  int channels = 2;
};

// Writes `frames` frames of a melody with the given comments into the
// process's fixture folder (kept for the whole run) and decodes it back.
OggFixture MakeOggFixture(const std::string& name, size_t frames, int channels, int rate,
                          const std::vector<std::string>& comments);

// The same at `path`, with the melody `seed` picks (one per file that a test
// must tell apart by ear).
OggFixture WriteOggFixture(const std::filesystem::path& path, unsigned seed, size_t frames, int channels, int rate,
                           const std::vector<std::string>& comments);

}  // namespace miravo::test
