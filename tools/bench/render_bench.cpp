// Whole-process speed of miravo-render against a bare decode of the same file
// into a WAV file (miravo-decode-reference), as output frames per second:
//  - an Ogg Vorbis track rendered with -l 2 against ov_read (goal >= 0.9);
//  - an MS-ADPCM game track (XANADU NEXT's ".dec", two minutes, its catalog
//    loop) rendered with -l 2 against the decoder alone (reported).
// Each command runs five times, alternating; the median wall time counts.
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tools/testdata/ms_adpcm_encoder.h"
#include "tools/testdata/ogg_writer.h"
#include "tools/testdata/tone.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

void WriteFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Runs `command` through the shell; its wall time in seconds (exits on failure).
double Time(const std::string& command) {
  const auto start = Clock::now();
  const int status = std::system(command.c_str());  // NOLINT(concurrency-mt-unsafe): one thread runs
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (status != 0) {
    std::fprintf(stderr, "failed (%d): %s\n", status, command.c_str());
    std::exit(1);  // NOLINT(concurrency-mt-unsafe): one thread runs
  }
  return seconds;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Frames of 16-bit PCM in a canonical WAV file (`channels` channels).
double WavFrames(const fs::path& wav, int channels) {
  return static_cast<double>(fs::file_size(wav) - 44) / (2.0 * channels);
}

struct Pair {
  double renderSeconds, referenceSeconds;
};

// Both write new files, as a render usually does: the outputs of the last
// run are removed first.
Pair Measure(const std::string& render, const std::string& reference, const std::vector<fs::path>& outputs) {
  std::vector<double> a, b;
  for (int i = 0; i < 5; ++i) {
    for (const auto& output : outputs) fs::remove(output);
    a.push_back(Time(render));
    b.push_back(Time(reference));
  }
  return {Median(a), Median(b)};
}

}  // namespace

int main() {
  using namespace miravo;
  const fs::path root = fs::temp_directory_path() / "miravo-bench-render";
  fs::remove_all(root);
  fs::create_directories(root);
  const std::string render = MIRAVO_RENDER, reference = MIRAVO_DECODE_REFERENCE;

  // Ogg: 60 s, a 40 s loop from 5 s: -l 2 writes 85 s and the fade.
  const fs::path ogg = root / "demo.ogg";
  testdata::OggSpec spec;
  spec.comments = {"LOOPSTART=220500", "LOOPLENGTH=1764000", "TITLE=bench"};
  if (!testdata::WriteOggVorbis(ogg.string(), testdata::Melody(3, size_t{60} * 44100, 2, 44100, 8820), spec))
    return 1;
  const Pair o = Measure(render + " --quiet -l 2 -o " + (root / "render.wav").string() + " " + ogg.string(),
                         reference + " ogg " + ogg.string() + " " + (root / "reference.wav").string(),
                         {root / "render.wav", root / "reference.wav"});
  const double oggRatio = (WavFrames(root / "render.wav", 2) / o.renderSeconds) /
                          (WavFrames(root / "reference.wav", 2) / o.referenceSeconds);

  // ADPCM: game 10 in an installation folder of its own.
  const fs::path game = root / "X_NEXT";
  const auto dec = testdata::EncodeMsAdpcmStream(testdata::Melody(5, size_t{125} * 44100, 2, 44100, 11025));
  WriteFile(game / "data" / "bgm" / "XANA003.dec", dec.bytes);
  const Pair d = Measure(
      render + " --quiet -l 2 --game 10 --folder " + game.string() + " -o " + (root / "render-dec.wav").string() +
          " XANA003.dec",
      reference + " dec " + (game / "data/bgm/XANA003.dec").string() + " " + (root / "reference-dec.wav").string(),
      {root / "render-dec.wav", root / "reference-dec.wav"});
  const double decRatio = (WavFrames(root / "render-dec.wav", 2) / d.renderSeconds) /
                          (WavFrames(root / "reference-dec.wav", 2) / d.referenceSeconds);

  std::printf(
      "ogg   render %.3f s (%.0f frames)  ov_read %.3f s (%.0f frames)  throughput ratio %.3f (goal >= 0.9)\n",
      o.renderSeconds, WavFrames(root / "render.wav", 2), o.referenceSeconds, WavFrames(root / "reference.wav", 2),
      oggRatio);
  std::printf("adpcm render %.3f s (%.0f frames)  decoder %.3f s (%.0f frames)  throughput ratio %.3f\n",
              d.renderSeconds, WavFrames(root / "render-dec.wav", 2), d.referenceSeconds,
              WavFrames(root / "reference-dec.wav", 2), decRatio);
  fs::remove_all(root);
  return 0;
}
