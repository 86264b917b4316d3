// The desktop's master volume on a real PulseAudio server of the test's own
// (null sinks, a private socket), through libpulse and through ALSA's pulse
// mixer plug-in; pactl plays the desktop's mixer beside it.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/master_volume.h"
#include "tests/support/temp_dir.h"

extern char** environ;

namespace miravo::platform {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

int ConnectUnix(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
  close(fd);
  return -1;
}

// A PulseAudio daemon with two null sinks, "first" (the default) and
// "second", that only this test talks to.
class PulseServer {
 public:
  PulseServer() {
    socket_ = dir_.File("native");
    const std::string home = dir_.path().string();
    const std::string protocol = "module-native-protocol-unix socket=" + socket_ + " auth-anonymous=1";
    std::vector<std::string> args = {"pulseaudio",
                                     "-n",
                                     "--daemonize=no",
                                     "--exit-idle-time=-1",
                                     "--disable-shm=yes",
                                     "--use-pid-file=no",
                                     "--system=false",
                                     "--log-target=stderr",
                                     "--log-level=error",
                                     "-L",
                                     "module-null-sink sink_name=first",
                                     "-L",
                                     "module-null-sink sink_name=second",
                                     "-L",
                                     protocol};
    // Its own home and runtime folders: nothing of a desktop session is touched.
    std::vector<std::string> env = {"HOME=" + home, "PULSE_RUNTIME_PATH=" + home + "/run",
                                    "XDG_RUNTIME_DIR=" + home, "XDG_CONFIG_HOME=" + home + "/config",
                                    "PATH=" + std::string(getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin")};
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    if (posix_spawnp(&pid_, "pulseaudio", nullptr, nullptr, argv.data(), envp.data()) != 0) {
      pid_ = -1;
      return;
    }
    for (auto until = Clock::now() + 10s; Clock::now() < until; std::this_thread::sleep_for(20ms)) {
      const int fd = ConnectUnix(socket_);
      if (fd >= 0) {
        close(fd);
        up_ = true;
        return;
      }
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) {  // it gave up
        pid_ = -1;
        return;
      }
    }
  }
  ~PulseServer() { Kill(); }

  void Kill() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

  bool up() const { return up_; }
  std::string server() const { return "unix:" + socket_; }

  // Runs pactl against this server; its standard output.
  std::string Pactl(const std::string& arguments) const {
    const std::string command = "PULSE_SERVER='" + server() + "' pactl " + arguments + " 2>&1";
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
      char buffer[256];
      while (fgets(buffer, sizeof buffer, pipe)) out += buffer;
      pclose(pipe);
    }
    return out;
  }

  // The raw volume of each channel of `sink` (65536 is 100 %), as pactl
  // prints it: "Volume: front-left: 32768 /  50% / ..., front-right: ...".
  std::vector<long> SinkVolume(const std::string& sink) const {
    const std::string out = Pactl("get-sink-volume " + sink);
    std::vector<long> channels;
    for (size_t at = out.find(": "); at != std::string::npos; at = out.find(": ", at + 2)) {
      if (std::isdigit(static_cast<unsigned char>(out[at + 2])))
        channels.push_back(std::strtol(out.c_str() + at + 2, nullptr, 10));
    }
    return channels;
  }

 private:
  test::TempDir dir_;
  std::string socket_;
  pid_t pid_ = -1;
  bool up_ = false;
};

// What a backend reported, from its own thread.
class Recorder {
 public:
  MasterVolumeEvents Events() {
    return {[this](double volume, uint64_t requests) {
              std::lock_guard lock(mutex_);
              changes_.push_back({volume, requests});
              changed_.notify_all();
            },
            [this] {
              std::lock_guard lock(mutex_);
              ++unavailable_;
              changed_.notify_all();
            }};
  }

  // Waits for a report of `volume` (to within a step of the 16-bit scale)
  // that includes at least `requests` requests.
  bool WaitForVolume(double volume, uint64_t requests = 0, std::chrono::milliseconds timeout = 5s) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] {
      for (const auto& c : changes_) {
        if (std::abs(c.volume - volume) < 0.0005 && c.requests >= requests) return true;
      }
      return false;
    });
  }
  bool WaitUnavailable(std::chrono::milliseconds timeout = 5s) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return unavailable_ > 0; });
  }
  size_t changes() {
    std::lock_guard lock(mutex_);
    return changes_.size();
  }
  int unavailable() {
    std::lock_guard lock(mutex_);
    return unavailable_;
  }
  double last() {
    std::lock_guard lock(mutex_);
    return changes_.empty() ? -1 : changes_.back().volume;
  }

  struct Change {
    double volume;
    uint64_t requests;
  };
  std::vector<Change> all() {
    std::lock_guard lock(mutex_);
    return changes_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Change> changes_;
  int unavailable_ = 0;
};

// Raw volumes equal to within the rounding of percentages and of scaling.
::testing::AssertionResult SameVolumes(const std::vector<long>& got, const std::vector<long>& want) {
  bool same = got.size() == want.size();
  for (size_t i = 0; same && i < got.size(); ++i) same = std::abs(got[i] - want[i]) <= 2;
  if (same) return ::testing::AssertionSuccess();
  auto text = [](const std::vector<long>& v) {
    std::string t;
    for (long x : v) t += std::to_string(x) + " ";
    return t;
  };
  return ::testing::AssertionFailure() << "got " << text(got) << "want " << text(want);
}

// Sends a burst of requests numbered from `first` and checks that every
// report claiming to include request k shows request k's volume: a report
// from before a request must never pass for one from after it.
void BurstKeepsReportsInOrder(MasterVolume& volume, Recorder& events, uint64_t first) {
  const std::vector<double> burst = {0.1, 0.9, 0.2, 0.8, 0.3, 0.7, 0.4, 0.6};
  for (double v : burst) volume.SetVolume(v);
  ASSERT_TRUE(events.WaitForVolume(burst.back(), first + burst.size() - 1)) << "last " << events.last();
  for (const auto& change : events.all()) {
    if (change.requests < first) continue;
    const double asked = burst[change.requests - first];
    EXPECT_NEAR(change.volume, asked, 0.0005) << "report counted " << change.requests << " requests";
  }
}

#define REQUIRE_SERVER(server) \
  if (!(server).up()) GTEST_SKIP() << "no pulseaudio daemon could be started here"

TEST(PulseMasterVolume, ReadsSetsAndFollowsTheDefaultSink) {
  PulseServer server;
  REQUIRE_SERVER(server);
  server.Pactl("set-sink-volume first 80%");
  Recorder events;
  auto volume = OpenPulseMasterVolume(events.Events(), server.server());
  ASSERT_TRUE(events.WaitForVolume(0.8)) << "the default sink's volume on connecting, last " << events.last();

  volume->SetVolume(0.5);
  ASSERT_TRUE(events.WaitForVolume(0.5, 1));
  EXPECT_TRUE(SameVolumes(server.SinkVolume("first"), {32768, 32768}));

  server.Pactl("set-sink-volume first 30%");
  EXPECT_TRUE(events.WaitForVolume(0.3, 1)) << "a change made elsewhere is reported, last " << events.last();

  // The desktop moves its output to another sink with its own volume and
  // balance: the volume follows it, and a new volume keeps the balance.
  server.Pactl("set-sink-volume second 70% 35%");
  server.Pactl("set-default-sink second");
  ASSERT_TRUE(events.WaitForVolume(0.7, 1)) << "the loudest channel of the new default, last " << events.last();
  volume->SetVolume(0.5);
  ASSERT_TRUE(events.WaitForVolume(0.5, 2));
  EXPECT_TRUE(SameVolumes(server.SinkVolume("second"), {32768, 16384}));
  EXPECT_TRUE(SameVolumes(server.SinkVolume("first"), {19661, 19661})) << "the old default is left alone";

  volume->SetVolume(7.0);  // beyond 100 %: no boost
  ASSERT_TRUE(events.WaitForVolume(1.0, 3));
  EXPECT_TRUE(SameVolumes(server.SinkVolume("second"), {65536, 32768}));
  BurstKeepsReportsInOrder(*volume, events, 4);
  EXPECT_EQ(events.unavailable(), 0);
}

TEST(PulseMasterVolume, NoServerOrALostOneIsReported) {
  test::TempDir nowhere;
  Recorder missing;
  auto none = OpenPulseMasterVolume(missing.Events(), "unix:" + nowhere.File("no-socket"));
  EXPECT_TRUE(missing.WaitUnavailable(2s));
  none->SetVolume(0.5);  // harmless
  EXPECT_EQ(missing.changes(), 0u);

  PulseServer server;
  REQUIRE_SERVER(server);
  Recorder events;
  auto volume = OpenPulseMasterVolume(events.Events(), server.server());
  ASSERT_TRUE(events.WaitForVolume(1.0));
  server.Kill();
  EXPECT_TRUE(events.WaitUnavailable());
  volume->SetVolume(0.5);
  volume.reset();
  EXPECT_EQ(events.unavailable(), 1);
}

// A server that takes connections but never answers: its socket listens
// and nobody accepts.
class SilentServer {
 public:
  explicit SilentServer(const std::string& path) : path_(path) {
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    listening_ = bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && listen(fd_, 16) == 0;
  }
  ~SilentServer() { Close(); }
  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  bool listening() const { return listening_; }

 private:
  std::string path_;
  int fd_ = -1;
  bool listening_ = false;
};

// A call that does not wait for the server returns well within this on a
// loaded machine; one that waits takes libpulse's 30 s time-out, or forever.
constexpr auto kNoWait = 150ms;

template <typename F>
std::chrono::milliseconds Timed(F&& f) {
  const auto start = Clock::now();
  f();
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
}

TEST(PulseMasterVolume, NeverWaitsForAServerThatDoesNotAnswer) {
  test::TempDir dir;
  SilentServer silent(dir.File("silent"));
  ASSERT_TRUE(silent.listening());
  Recorder events;
  std::unique_ptr<MasterVolume> volume;
  EXPECT_LT(Timed([&] { volume = OpenPulseMasterVolume(events.Events(), "unix:" + dir.File("silent")); }),
            kNoWait);
  std::this_thread::sleep_for(100ms);
  ASSERT_EQ(events.unavailable(), 0) << "the connection waits for the server's answer";
  EXPECT_LT(Timed([&] { volume->SetVolume(0.5); }), kNoWait);
  EXPECT_LT(Timed([&] { volume.reset(); }), kNoWait);
  EXPECT_EQ(events.changes(), 0u);

  // ALSA's pulse plug-in waits for that server inside the mixer's open: the
  // backend is let go, silenced, without waiting for it.
  setenv("PULSE_SERVER", ("unix:" + dir.File("silent")).c_str(), 1);
  Recorder alsaEvents;
  EXPECT_LT(Timed([&] { volume = OpenAlsaMasterVolume(alsaEvents.Events(), "pulse"); }), kNoWait);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(alsaEvents.unavailable(), 0) << "the mixer's open waits for the server";
  EXPECT_LT(Timed([&] { volume->SetVolume(0.5); }), kNoWait);
  EXPECT_LT(Timed([&] { volume.reset(); }), kNoWait);
  // The server goes: the worker that was let go fails, stays silent and ends.
  silent.Close();
  std::this_thread::sleep_for(300ms);
  unsetenv("PULSE_SERVER");
  EXPECT_EQ(alsaEvents.changes(), 0u);
  EXPECT_EQ(alsaEvents.unavailable(), 0);
}

// ALSA's pulse plug-in gives the ALSA backend a real mixer ("Master") whose
// changes come and go through the test's server.
class AlsaOnPulse : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!server.up()) GTEST_SKIP() << "no pulseaudio daemon could be started here";
    setenv("PULSE_SERVER", server.server().c_str(), 1);
  }
  void TearDown() override { unsetenv("PULSE_SERVER"); }

  PulseServer server;
};

TEST_F(AlsaOnPulse, DrivesTheMasterElementAndFollowsOutsideChanges) {
  server.Pactl("set-sink-volume first 80%");
  Recorder events;
  auto volume = OpenAlsaMasterVolume(events.Events(), "pulse");
  if (events.WaitUnavailable(300ms)) GTEST_SKIP() << "ALSA has no pulse mixer plug-in here";
  ASSERT_TRUE(events.WaitForVolume(0.8)) << "last " << events.last();

  volume->SetVolume(0.5);
  ASSERT_TRUE(events.WaitForVolume(0.5, 1)) << "last " << events.last();
  EXPECT_TRUE(SameVolumes(server.SinkVolume("first"), {32768, 32768}));

  server.Pactl("set-sink-volume first 30%");
  EXPECT_TRUE(events.WaitForVolume(0.3, 1)) << "a change made elsewhere is reported, last " << events.last();

  // Many requests in a row: the newest wins.
  BurstKeepsReportsInOrder(*volume, events, 2);
  EXPECT_TRUE(SameVolumes(server.SinkVolume("first"), {39322, 39322}));
  EXPECT_EQ(events.unavailable(), 0);

  EXPECT_LT(Timed([&] { volume.reset(); }), kNoWait);
}

TEST(AlsaMasterVolume, ACardThatIsNotThereIsReported) {
  Recorder events;
  auto volume = OpenAlsaMasterVolume(events.Events(), "hw:97");
  EXPECT_TRUE(events.WaitUnavailable(2s));
  volume->SetVolume(0.5);
  volume.reset();
  EXPECT_EQ(events.changes(), 0u);
}

// Elements with a wide dB scale follow loudness, as alsamixer shows them.
TEST(AlsaMasterVolume, DbScalesMapAsTheDesktopMixerShowsThem) {
  struct Case {
    long minDb, maxDb, db;
    double scalar;
  };
  const long mute = -9999999;  // SND_CTL_TLV_DB_GAIN_MUTE
  for (const Case& c : std::vector<Case>{
           {-6000, 0, 0, 1.0},           // the top is 100 %
           {-6000, 0, -6000, 0.0},       // the element's floor is 0 %
           {-6000, 0, -2000, 0.404621},  // (10^(-1/3) - 0.1) / 0.9
           {-6350, 0, -600, 0.774623},   // a typical codec's -6 dB
           {mute, 0, -6000, 0.1},        // a muting floor: 10^(dB/60) as it stands
           {mute, 600, 0, 0.794328},     // 0 dB of a scale that boosts to +6 dB
       }) {
    EXPECT_NEAR(AlsaScalarFromDb(c.db, c.minDb, c.maxDb), c.scalar, 1e-5) << c.minDb << " " << c.db;
    EXPECT_NEAR(AlsaDbFromScalar(c.scalar, c.minDb, c.maxDb), c.db, 1) << c.minDb << " " << c.scalar;
  }
  EXPECT_EQ(AlsaDbFromScalar(0.0, mute, 0), mute) << "0 % mutes when the scale can";
  EXPECT_EQ(AlsaDbFromScalar(2.0, -6000, 0), 0) << "clamped to the top";
  // Raw steps of a narrow element: linear, rounded to the nearest step.
  EXPECT_EQ(AlsaRawFromScalar(0.5, 0, 31), 16);
  EXPECT_EQ(AlsaRawFromScalar(-1.0, 5, 31), 5);
  EXPECT_DOUBLE_EQ(AlsaScalarFromRaw(16, 0, 32), 0.5);
  EXPECT_DOUBLE_EQ(AlsaScalarFromRaw(0, 0, 0), 1.0) << "an element without a range";
}

}  // namespace
}  // namespace miravo::platform
