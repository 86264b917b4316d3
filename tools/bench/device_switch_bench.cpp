// A change of rate on the sound device, on the sound server the desktop runs
// (PulseAudio or PipeWire's PulseAudio service; SDL_AUDIODRIVER=pulseaudio):
// how long Open(new rate) holds the caller up when the old device closes
// behind it, against closing first and opening after. Prints the ratio.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "platform/sdl_sound_device.h"

namespace {

using Clock = std::chrono::steady_clock;

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main() {
  setenv("SDL_AUDIODRIVER", "pulseaudio", 0);  // NOLINT(concurrency-mt-unsafe): no other thread runs yet
  using miravo::platform::DeviceOpenResult;
  miravo::platform::SdlSoundDevice device;
  if (device.Open(44100) != DeviceOpenResult::kOk) {
    std::fprintf(stderr, "no sound server answered (start one, or set PULSE_SERVER)\n");
    return 1;
  }
  std::vector<double> behind, inTurn;
  const int rates[] = {22050, 44100};
  // Each device plays a while first, as a track does before the next one.
  for (int round = 0; round < 6; ++round) {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto t0 = Clock::now();
    device.Open(rates[round % 2]);
    behind.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
  }
  for (int round = 0; round < 6; ++round) {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto t0 = Clock::now();
    device.Close();
    device.Open(rates[round % 2]);
    inTurn.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
  }
  device.Close();
  const double a = Median(behind), b = Median(inTurn);
  std::printf(
      "rate change on %s: %.1f ms with the old device closing behind, %.1f ms closing it first; ratio %.3f\n",
      "the sound server", a * 1e3, b * 1e3, a / b);
  return 0;
}
