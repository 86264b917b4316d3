// The real program, headless, in a sandbox of its own: what reached the
// sound device, what a second start does to the running one, and the
// settings file written at the end.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "tests/support/ogg_fixtures.h"
#include "tests/support/player_process.h"
#include "tests/support/temp_dir.h"

namespace miravo {
namespace {

using namespace std::chrono_literals;
using test::FindSamples;

constexpr auto kQuick = 5s;

bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout = 10s) {
  return test::WaitFor(done, timeout);
}

// The part of a decoded file a test looks for: samples from its first sound on.
std::vector<int16_t> Signature(const std::vector<int16_t>& decoded, size_t samples = 256) {
  size_t first = 0;
  while (first < decoded.size() && decoded[first] == 0) ++first;
  return {decoded.begin() + static_cast<std::ptrdiff_t>(first),
          decoded.begin() + static_cast<std::ptrdiff_t>(std::min(decoded.size(), first + samples))};
}

bool AllZeroFrom(const std::vector<int16_t>& v, size_t from) {
  for (size_t i = from; i < v.size(); ++i) {
    if (v[i] != 0) return false;
  }
  return true;
}

TEST(PlayerProcess, FileOnTheCommandLineReachesTheDeviceWholeAfterTheLeadIn) {
  const auto f = test::MakeOggFixture("e2e.ogg", 44100, 2, 44100, {"TITLE=e2e", "ARTIST=x"});
  ASSERT_FALSE(f.decoded.empty());
  test::TempDir dir;
  test::PlayerSandbox player(dir.path(), MIRAVO_PLAYER);
  const pid_t pid = player.Start({f.path});
  ASSERT_GT(pid, 0);
  const auto signature = Signature(f.decoded);
  size_t at = std::string::npos;
  ASSERT_TRUE(WaitFor([&] {
    const auto heard = player.Heard();
    at = FindSamples(heard, signature);
    return at != std::string::npos && heard.size() > at + f.decoded.size() + 44100;
  })) << player.Stderr();
  kill(pid, SIGTERM);
  EXPECT_EQ(test::PlayerSandbox::Wait(pid, kQuick), 0);

  const auto heard = player.Heard();
  size_t fileLead = 0;
  while (f.decoded[fileLead] == 0) ++fileLead;
  const size_t start = at - fileLead;  // where the file's first sample landed
  EXPECT_GE(start * 2, 65536u) << "every track starts with 65,536 bytes of silence";
  for (size_t i = 0; i < f.decoded.size(); ++i) ASSERT_EQ(heard[start + i], f.decoded[i]) << i;
  EXPECT_TRUE(AllZeroFrom(heard, start + f.decoded.size())) << "nothing may follow the end";
  EXPECT_EQ(std::filesystem::file_size(player.programFolder() / "Quillonu.dat"), 53444u)
      << "SIGTERM closes the window and the settings are written";
}

TEST(PlayerProcess, SecondStartsHandTheirCommandToTheRunningInstance) {
  const auto a = test::MakeOggFixture("a-loop.ogg", 88200, 2, 44100, {"LOOPSTART=0", "LOOPLENGTH=88200"});
  const auto b = test::MakeOggFixture("b-other-track.ogg", 88200, 2, 44100, {"LOOPSTART=0", "LOOPLENGTH=88200"});
  test::TempDir dir;
  test::PlayerSandbox player(dir.path(), MIRAVO_PLAYER);
  const pid_t first = player.Start({a.path});
  ASSERT_GT(first, 0);
  ASSERT_TRUE(WaitFor([&] { return FindSamples(player.Heard(), Signature(a.decoded)) != std::string::npos; }))
      << player.Stderr();

  auto second = [&](std::vector<std::string> args) {
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(player.Run(args, kQuick), 0) << (args.empty() ? "(nothing)" : args[0]);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 3s) << "a second start ends at once";
  };
  // Sound after `mark` (past what may still sit in the driver's buffers)?
  auto soundAfter = [&](size_t mark) {
    return WaitFor([&] { return !AllZeroFrom(player.Heard(), mark + 16384); }, 3s);
  };
  auto silentAfter = [&](size_t mark) {
    std::this_thread::sleep_for(600ms);
    const auto heard = player.Heard();
    return heard.size() > mark + 32768 && AllZeroFrom(heard, mark + 16384);
  };

  second({"*2"});  // pause
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(silentAfter(player.Heard().size())) << "paused";
  second({"*2"});  // resume
  EXPECT_TRUE(soundAfter(player.Heard().size())) << "resumed";
  second({"*9"});  // stored, nothing else happens
  EXPECT_TRUE(soundAfter(player.Heard().size())) << "still playing after *9";
  second({});      // nothing to hand over

  const size_t beforeB = player.Heard().size();
  second({"\"" + b.path + "\""});  // a quoted path plays that file
  EXPECT_TRUE(WaitFor([&] { return FindSamples(player.Heard(), Signature(b.decoded), beforeB) != std::string::npos; }))
      << "the second file never reached the device";

  second({"*3"});  // stop
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(silentAfter(player.Heard().size())) << "stopped";

  kill(first, SIGTERM);
  EXPECT_EQ(test::PlayerSandbox::Wait(first, kQuick), 0);
}

TEST(PlayerProcess, HelpAndVersionAnswerWithoutTouchingARunningInstance) {
  test::TempDir dir;
  test::PlayerSandbox player(dir.path(), MIRAVO_PLAYER);
  EXPECT_EQ(player.Run({"--help"}, kQuick), 0);
  EXPECT_EQ(player.Run({"--version"}, kQuick), 0);
  EXPECT_FALSE(std::filesystem::exists(player.programFolder() / "Quillonu.dat"));
}

TEST(PlayerProcess, MissingFileLeavesTheProgramRunning) {
  test::TempDir dir;
  test::PlayerSandbox player(dir.path(), MIRAVO_PLAYER);
  const pid_t pid = player.Start({(dir.path() / "none.ogg").string()}, "dummy");
  ASSERT_GT(pid, 0);
  std::this_thread::sleep_for(1500ms);
  ASSERT_EQ(kill(pid, 0), 0) << "the program must still run";
  kill(pid, SIGTERM);
  EXPECT_EQ(test::PlayerSandbox::Wait(pid, kQuick), 0);
}

}  // namespace
}  // namespace miravo
