/*
 * Generates a melody, writes it as a tagged Ogg Vorbis file and returns it with the samples
 * decoded from that file.
 */
#include "tests/support/ogg_fixtures.h"

#include <memory>

#include "tests/support/temp_dir.h"
#include "tools/testdata/tone.h"

namespace miravo::test {

OggFixture MakeOggFixture(const std::string& name, size_t frames, int channels, int rate,
                          const std::vector<std::string>& comments) {
  static TempDir folder;  // removed when the test program ends
  // The seed is the length of the name, so "a.ogg" gives 5 and names of equal length share a seed.
  return WriteOggFixture(folder.File(name), static_cast<unsigned>(name.size()), frames, channels, rate, comments);
}

OggFixture WriteOggFixture(const std::filesystem::path& path, unsigned seed, size_t frames, int channels, int rate,
                           const std::vector<std::string>& comments) {
  OggFixture fixture;
  fixture.path = path.string();
  fixture.channels = channels;
  testdata::OggSpec spec;
  spec.channels = channels;
  spec.rate = rate;
  spec.comments = comments;
  const auto pcm = testdata::Melody(seed, frames, channels, rate, static_cast<size_t>(rate / 5));
  if (testdata::WriteOggVorbis(fixture.path, pcm, spec)) {
    // Vorbis is lossy, so the reference is the decoded file, not `pcm`; it stays empty when
    // writing fails.
    fixture.decoded = testdata::DecodeOggVorbis(fixture.path);
  }
  return fixture;
}

}  // namespace miravo::test
