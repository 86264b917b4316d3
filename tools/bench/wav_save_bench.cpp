// Save to WAV while playing: the feeder's CPU time for filling a looping
// Ogg track with the saving on, against the same fills without it, and the
// longest single fill with it (against one fill period). The writer thread's
// own time is reported apart: it is not the feeder's.
//   miravo-bench-wav-save [SECONDS]
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "engine/engine_state.h"
#include "engine/feeder_flags.h"
#include "engine/ogg_source.h"
#include "engine/stream_header.h"
#include "engine/wav_capture.h"
#include "tools/testdata/ogg_writer.h"
#include "tools/testdata/tone.h"

namespace {

using namespace miravo;

double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

struct Run {
  double cpu = 0;
  double worstFill = 0;
};

// Fills 16 KiB regions, as the feeder does, for `seconds` of sound, at ten
// times real time (the writer is meant to keep up with the sound, not with
// a feeder that never waits).
Run Fill(const std::string& path, double seconds, engine::WavCapture* capture) {
  engine::EngineState state;
  engine::FeederFlags flags;
  engine::OggSource source(state, flags);
  if (source.Open(path) < 0) std::abort();
  source.ReadLoopTags();
  state.playToEnd = 0;
  state.wavCapture = capture;
  std::vector<uint8_t> staging(163840 + 32768);
  constexpr uint32_t kRegion = 16384;
  const auto regions = static_cast<uint64_t>(seconds * 176400 / kRegion);
  Run run;
  const double t0 = ThreadCpuSeconds();
  const auto start = std::chrono::steady_clock::now();
  const auto period = std::chrono::duration<double>(double{kRegion} / 176400 / 10);
  for (uint64_t i = 0; i < regions; ++i) {
    std::this_thread::sleep_until(start +
                                  std::chrono::duration_cast<std::chrono::steady_clock::duration>(period * i));
    const auto f0 = std::chrono::steady_clock::now();
    source.Fill(staging.data(), static_cast<uint32_t>((i * kRegion) % 163840), kRegion, 0);
    run.worstFill =
        std::max(run.worstFill, std::chrono::duration<double>(std::chrono::steady_clock::now() - f0).count());
    state.OutputBytes = 0;  // never at the WAV limit
  }
  run.cpu = ThreadCpuSeconds() - t0;
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 60.0;
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "miravo-bench-wav-save";
  std::filesystem::create_directories(folder);
  const std::string ogg = (folder / "loop.ogg").string();
  testdata::OggSpec spec;
  spec.comments = {"LOOPSTART=44100", "LOOPLENGTH=441000"};
  if (!testdata::WriteOggVorbis(ogg, testdata::Melody(1, size_t{44100} * 20, 2, 44100, 4410), spec)) return 1;

  Fill(ogg, 5, nullptr);  // warm caches
  const Run plain = Fill(ogg, seconds, nullptr);
  engine::WavCapture capture;
  std::string error;
  if (!capture.Begin(folder / "loop.wav", engine::BuildStreamHeader(2, 44100), 163840, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  const Run saving = Fill(ogg, seconds, &capture);
  const engine::WavCapture::Result result = capture.Finish();
  std::filesystem::remove_all(folder);
  std::printf("%.0f s of sound in 16 KiB fills at 10x real time, saved: %s (%.1f MB)%s%s\n", seconds,
              result.saved ? "yes" : "no", static_cast<double>(result.dataBytes) / 1e6,
              result.error.empty() ? "" : ", stopped: ", result.error.c_str());
  std::printf("feeder CPU without saving: %8.3f ms per second of sound\n", 1000 * plain.cpu / seconds);
  std::printf("feeder CPU with saving:    %8.3f ms per second of sound\n", 1000 * saving.cpu / seconds);
  std::printf("longest fill with saving: %.3f ms, %.4f of one fill period (110 ms)\n", 1000 * saving.worstFill,
              saving.worstFill / 0.110);
  std::printf("with / without: %.3f\n", saving.cpu / plain.cpu);
  return 0;
}
