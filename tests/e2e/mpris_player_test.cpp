// The real program's media controls as the desktop uses them: the program
// runs headless on a D-Bus daemon of the test's own, and playerctl reads and
// moves the position of the MP3 file it plays.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "settings/settings_record.h"
#include "tests/engine/mpeg_reference.h"
#include "tests/support/player_process.h"
#include "tests/support/temp_dir.h"
#include "tools/testdata/avi_writer.h"
#include "tools/testdata/mp3_writer.h"
#include "tools/testdata/tone.h"

namespace miravo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string ReadAll(const fs::path& file) {
  std::ifstream in(file);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

std::string Trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

// A session bus for one test: dbus-daemon in a folder of its own.
class SessionBus {
 public:
  explicit SessionBus(const fs::path& folder) : folder_(folder) {
    fs::create_directories(folder_);
    pid_ = test::SpawnProgram({"/usr/bin/dbus-daemon", "--session", "--nofork", "--print-address=1"},
                              {"PATH=/usr/bin:/bin"}, folder_ / "address", folder_ / "daemon.err", false);
    if (pid_ > 0) {
      test::WaitFor([&] { return ReadAll(folder_ / "address").find('\n') != std::string::npos; }, 5s);
      address_ = Trimmed(ReadAll(folder_ / "address"));
    }
  }
  ~SessionBus() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      test::PlayerSandbox::Wait(pid_, 5s);
    }
  }
  const std::string& address() const { return address_; }

  // playerctl's output for `args` on this bus, trimmed; nothing when it fails.
  std::optional<std::string> Playerctl(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"/usr/bin/playerctl", "--player=miravo"};
    argv.insert(argv.end(), args.begin(), args.end());
    const fs::path out = folder_ / "playerctl.out";
    const pid_t pid = test::SpawnProgram(argv, {"DBUS_SESSION_BUS_ADDRESS=" + address_, "PATH=/usr/bin:/bin"}, out,
                                         folder_ / "playerctl.err", false);
    if (pid < 0 || test::PlayerSandbox::Wait(pid, 5s) != 0) return std::nullopt;
    return Trimmed(ReadAll(out));
  }
  // Starts the program in `player` on this bus (the test's own environment
  // is left as it was).
  pid_t StartPlayer(test::PlayerSandbox& player, const std::vector<std::string>& args, const std::string& driver) {
    const char* previous = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const std::optional<std::string> saved = previous ? std::optional<std::string>(previous) : std::nullopt;
    setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(),
           1);  // NOLINT(concurrency-mt-unsafe): tests run one at a time
    const pid_t pid = player.Start(args, driver);
    saved ? setenv("DBUS_SESSION_BUS_ADDRESS", saved->c_str(), 1) : unsetenv("DBUS_SESSION_BUS_ADDRESS");
    return pid;
  }
  double Seconds(const std::vector<std::string>& args) {
    const auto out = Playerctl(args);
    return out ? std::atof(out->c_str()) : -1.0;
  }

 private:
  fs::path folder_;
  pid_t pid_ = -1;
  std::string address_;
};

TEST(MprisPlayerProcess, PlayerctlSeesTheMp3sSecondsAndMovesIt) {
  if (!fs::exists("/usr/bin/dbus-daemon") || !fs::exists("/usr/bin/playerctl")) {
    GTEST_SKIP() << "dbus-daemon or playerctl is not installed";
  }
  test::TempDir dir;
  SessionBus bus(dir.path() / "bus");
  ASSERT_FALSE(bus.address().empty());
  const auto mpeg = testdata::EncodeMp3(testdata::Tone(440, 44100 * 20, 2, 44100, 0.5), {});
  ASSERT_FALSE(mpeg.bytes.empty());
  const std::string path = test::WriteMpegFixture("twenty.mp3", mpeg.bytes);

  test::PlayerSandbox player(dir.path() / "sandbox", MIRAVO_PLAYER);
  const pid_t pid = bus.StartPlayer(player, {path}, "disk");
  ASSERT_GT(pid, 0);

  ASSERT_TRUE(test::WaitFor([&] { return bus.Playerctl({"status"}).value_or("") == "Playing"; }, 15s))
      << player.Stderr();
  EXPECT_NEAR(bus.Seconds({"metadata", "mpris:length"}) / 1e6, 20.0, 0.1);
  EXPECT_LT(bus.Seconds({"position"}), 8.0);

  ASSERT_TRUE(bus.Playerctl({"position", "12"}));  // SetPosition
  const double at = bus.Seconds({"position"});
  EXPECT_GE(at, 12.0 - 0.02);
  EXPECT_LE(at, 12.0 + 3.0) << "one ring ahead, and a little playing time";
  ASSERT_TRUE(bus.Playerctl({"position", "5-"}));  // Seek
  const double back = bus.Seconds({"position"});
  EXPECT_GE(back, 7.0 - 0.02);
  EXPECT_LE(back, at - 5.0 + 3.0);

  kill(pid, SIGTERM);
  EXPECT_EQ(test::PlayerSandbox::Wait(pid, 5s), 0);
}

// A video (kind -2) in the real program: the desktop sees it play with its
// length, moves it, and pauses it, all on the media graph.
TEST(MprisPlayerProcess, PlayerctlPlaysMovesAndPausesAVideo) {
  if (!fs::exists("/usr/bin/dbus-daemon") || !fs::exists("/usr/bin/playerctl")) {
    GTEST_SKIP() << "dbus-daemon or playerctl is not installed";
  }
  test::TempDir dir;
  SessionBus bus(dir.path() / "bus");
  ASSERT_FALSE(bus.address().empty());
  testdata::AviSpec spec;
  spec.frames = 60;  // 6 s at 10 frames a second
  const fs::path path = dir.path() / "clip.avi";
  {
    const std::vector<uint8_t> bytes = testdata::AviFile(spec);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

  test::PlayerSandbox player(dir.path() / "sandbox", MIRAVO_PLAYER);
  const pid_t pid = bus.StartPlayer(player, {path.string()}, "dummy");
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(test::WaitFor([&] { return bus.Playerctl({"status"}).value_or("") == "Playing"; }, 15s))
      << player.Stderr();
  EXPECT_EQ(bus.Playerctl({"metadata", "xesam:title"}).value_or(""), "clip.avi");
  EXPECT_NEAR(bus.Seconds({"metadata", "mpris:length"}) / 1e6, 6.0, 0.15);
  ASSERT_TRUE(test::WaitFor([&] { return bus.Seconds({"position"}) > 0.2; }, 10s)) << "the video never ran";

  ASSERT_TRUE(bus.Playerctl({"position", "4"}));  // SetPosition
  const double at = bus.Seconds({"position"});
  EXPECT_GE(at, 4.0 - 0.15);
  EXPECT_LE(at, 4.0 + 1.0);

  ASSERT_TRUE(bus.Playerctl({"pause"}));
  ASSERT_TRUE(test::WaitFor([&] { return bus.Playerctl({"status"}).value_or("") == "Paused"; }, 5s));
  const double paused = bus.Seconds({"position"});
  std::this_thread::sleep_for(400ms);
  EXPECT_NEAR(bus.Seconds({"position"}), paused, 0.05) << "a paused video stands still";

  kill(pid, SIGTERM);
  EXPECT_EQ(test::PlayerSandbox::Wait(pid, 5s), 0);
}

// The order of multi-game play as the desktop's shuffle: playerctl turns it
// over in the running program, which keeps the choice in its settings at exit;
// with the mode not running there is no next track to skip to.
TEST(MprisPlayerProcess, PlayerctlShufflesTheMultiGameOrderAndTheProgramKeepsIt) {
  if (!fs::exists("/usr/bin/dbus-daemon") || !fs::exists("/usr/bin/playerctl")) {
    GTEST_SKIP() << "dbus-daemon or playerctl is not installed";
  }
  test::TempDir dir;
  SessionBus bus(dir.path() / "bus");
  ASSERT_FALSE(bus.address().empty());
  test::PlayerSandbox player(dir.path() / "sandbox", MIRAVO_PLAYER);
  const pid_t pid = bus.StartPlayer(player, {}, "dummy");
  ASSERT_GT(pid, 0);

  ASSERT_TRUE(test::WaitFor([&] { return bus.Playerctl({"shuffle"}).has_value(); }, 15s)) << player.Stderr();
  const bool randomFirst = settings::DefaultSettings().multiPlaySequential == 0;
  EXPECT_EQ(bus.Playerctl({"shuffle"}).value_or(""), randomFirst ? "On" : "Off") << "a new program's order";
  ASSERT_TRUE(bus.Playerctl({"shuffle", randomFirst ? "Off" : "On"}));
  EXPECT_EQ(bus.Playerctl({"shuffle"}).value_or(""), randomFirst ? "Off" : "On");
  EXPECT_FALSE(bus.Playerctl({"next"})) << "nothing to skip to while the mode does not run";

  kill(pid, SIGTERM);
  ASSERT_EQ(test::PlayerSandbox::Wait(pid, 5s), 0);
  settings::SettingsRecord record = settings::DefaultSettings();
  ASSERT_TRUE(settings::LoadSettings(player.programFolder(), record));
  EXPECT_EQ(record.multiPlaySequential, randomFirst ? 1 : 0);
}

}  // namespace
}  // namespace miravo
