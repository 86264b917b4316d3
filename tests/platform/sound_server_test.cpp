// The SDL output on a real sound server: a PulseAudio daemon of the test's
// own, with a null sink, on a socket in a temporary folder. A change of rate
// opens the new device beside the old one, whose close (it takes SDL over a
// second on this server) goes on in the background: the new ring plays at
// once, the old one is silent from the switch on, and no closing thread is
// left behind.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "platform/sdl_sound_device.h"
#include "tests/support/player_process.h"
#include "tests/support/temp_dir.h"

namespace miravo::platform {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

class PulseServer {
 public:
  explicit PulseServer(const fs::path& folder) : socket_(folder / "native") {
    const std::string home = folder.string();
    pid_ = test::SpawnProgram(
        {"/usr/bin/pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit",
         "--disable-shm=true", "-L", "module-null-sink", "-L",
         "module-native-protocol-unix auth-anonymous=1 socket=" + socket_.string()},
        {"HOME=" + home, "XDG_RUNTIME_DIR=" + home, "PULSE_RUNTIME_PATH=" + home, "PATH=/usr/bin:/bin"},
        folder / "pulse.out", folder / "pulse.err", false);
    if (pid_ > 0) test::WaitFor([&] { return fs::exists(socket_); }, 10s);
  }
  ~PulseServer() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      test::PlayerSandbox::Wait(pid_, 5s);
    }
  }
  bool up() const { return pid_ > 0 && fs::exists(socket_); }
  std::string address() const { return "unix:" + socket_.string(); }

 private:
  fs::path socket_;
  pid_t pid_ = -1;
};

// Where the device has played `ring` to, after it has had time to take some.
uint32_t PlayedTo(SoundBuffer& ring) {
  uint32_t play = 0, write = 0;
  ring.GetCurrentPosition(&play, &write);
  return play;
}

bool Moves(SoundBuffer& ring) {
  const uint32_t before = PlayedTo(ring);
  return test::WaitFor([&] { return PlayedTo(ring) != before; }, 3s);
}

TEST(SoundServer, ARateChangePlaysTheNewRingWhileTheOldDeviceClosesBehind) {
  if (!fs::exists("/usr/bin/pulseaudio")) GTEST_SKIP() << "pulseaudio is not installed";
  test::TempDir dir;
  PulseServer server(dir.path());
  ASSERT_TRUE(server.up()) << "the test's PulseAudio did not start";
  setenv("SDL_AUDIODRIVER", "pulseaudio", 1);  // NOLINT(concurrency-mt-unsafe): no other thread uses SDL yet
  setenv("PULSE_SERVER", server.address().c_str(), 1);  // NOLINT(concurrency-mt-unsafe)

  SdlSoundDevice device;
  ASSERT_EQ(device.Open(22050), DeviceOpenResult::kOk);
  uint32_t error = 0;
  std::unique_ptr<SoundBuffer> first = device.CreateBuffer({2, 22050}, 65536, &error);
  ASSERT_NE(first, nullptr) << error;
  first->Play();
  ASSERT_TRUE(Moves(*first)) << "the server takes the first ring's sound";

  // The switch: a device at the new rate, and the old one going silent.
  ASSERT_EQ(device.Open(44100), DeviceOpenResult::kOk);
  EXPECT_EQ(device.ClosingDevices(), 1) << "the old device closes behind (it waits a whole period at least)";
  std::unique_ptr<SoundBuffer> second = device.CreateBuffer({2, 44100}, 65536, &error);
  ASSERT_NE(second, nullptr) << error;
  second->Play();
  EXPECT_TRUE(Moves(*second)) << "the new device plays its ring";
  const uint32_t stopped = PlayedTo(*first);
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(PlayedTo(*first), stopped) << "nothing takes the old ring any more";
  EXPECT_EQ(device.CreateBuffer({2, 22050}, 65536, &error), nullptr) << "a ring must be at the device's rate";

  // Back and forth; every closing thread ends, and the close waits for them.
  ASSERT_EQ(device.Open(22050), DeviceOpenResult::kOk);
  ASSERT_EQ(device.Open(48000), DeviceOpenResult::kOk);
  EXPECT_TRUE(test::WaitFor([&] { return device.ClosingDevices() == 0; }, 10s));
  device.Close();
  EXPECT_FALSE(device.IsOpen());
  unsetenv("PULSE_SERVER");  // NOLINT(concurrency-mt-unsafe)
}

}  // namespace
}  // namespace miravo::platform
