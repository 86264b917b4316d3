// Plays a generated 44.1 kHz stereo Ogg file through the real engine and SDL
// output for a while and reports the process's CPU time as a share of one
// core, and how much audio the device took against the wall clock (1.0 means
// the driver ran in real time).
//
//   SDL_AUDIODRIVER=dummy miravo-bench-playback-cpu [SECONDS]
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "engine/playback_control.h"
#include "platform/ring_buffer.h"
#include "platform/sdl_sound_device.h"
#include "tools/testdata/ogg_writer.h"
#include "tools/bench/quiet_window.h"
#include "tools/testdata/tone.h"

namespace {

using namespace miravo;

double CpuSeconds() {
  rusage use{};
  getrusage(RUSAGE_SELF, &use);
  return use.ru_utime.tv_sec + use.ru_stime.tv_sec + (use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
  const auto dir = std::filesystem::temp_directory_path() / "miravo-bench-cpu";
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "play.ogg").string();
  testdata::OggSpec spec;
  spec.comments = {"LOOPSTART=0", "LOOPLENGTH=441000"};
  if (!testdata::WriteOggVorbis(path, testdata::Melody(5, 441000, 2, 44100, 11025), spec)) return 1;

  bench::QuietWindow window;
  platform::SdlSoundDevice device;
  engine::PlaybackEngine player(device, window);
  if (!player.stream().OpenAudioDevice(44100).empty()) {
    std::fprintf(stderr, "no sound device\n");
    return 1;
  }
  player.state.PlayTarget = std::u16string(path.begin(), path.end());
  player.state.RequestedKind = engine::kind::kOggFile;
  player.StartPlayback();
  if (player.state.playing != 1) return 1;

  const double cpu0 = CpuSeconds();
  const auto wall0 = std::chrono::steady_clock::now();
  auto* ring = static_cast<platform::RingBuffer*>(player.stream().streamBuffer());
  const uint64_t played0 = ring->PlayedBytes();
  while (std::chrono::steady_clock::now() - wall0 < std::chrono::duration<double>(seconds)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(17));
    player.StatusTick();  // what the status timer does for the engine
  }
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
  const double cpu = CpuSeconds() - cpu0;
  const double audio = (ring->PlayedBytes() - played0) / (44100.0 * 4);
  player.StopPlayback();
  std::filesystem::remove_all(dir);
  std::printf("CPU time / wall time: %.2f%% of one core over %.1f s (goal < 3%%)\n", 100.0 * cpu / wall, wall);
  std::printf("audio taken by the device / wall time: %.3f\n", audio / wall);
  return 0;
}
