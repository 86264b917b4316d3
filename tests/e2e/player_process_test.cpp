// The real program, headless, in a sandbox of its own: what reached the
// sound device, what a second start does to the running one, and the
// settings file written at the end.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "app/play_request.h"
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
  second({});  // nothing to hand over

  const size_t beforeB = player.Heard().size();
  second({"\"" + b.path + "\""});  // a quoted path plays that file
  EXPECT_TRUE(WaitFor([&] {
    return FindSamples(player.Heard(), Signature(b.decoded), beforeB) != std::string::npos;
  })) << "the second file never reached the device";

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

TEST(PlayerProcess, ARelativeWinePrefixIsSaidAtStartAndThePlayerRuns) {
  test::TempDir dir;
  test::PlayerSandbox player(dir.path(), MIRAVO_PLAYER);
  // The player inherits the variable; the runner's own comes back after.
  const char* own = std::getenv("WINEPREFIX");  // NOLINT(concurrency-mt-unsafe): no other thread runs
  const std::optional<std::string> kept = own ? std::optional<std::string>(own) : std::nullopt;
  setenv("WINEPREFIX", "games/prefix", 1);  // NOLINT(concurrency-mt-unsafe)
  const pid_t pid = player.Start({});
  if (kept) {
    setenv("WINEPREFIX", kept->c_str(), 1);  // NOLINT(concurrency-mt-unsafe)
  } else {
    unsetenv("WINEPREFIX");  // NOLINT(concurrency-mt-unsafe)
  }
  ASSERT_GT(pid, 0);
  EXPECT_TRUE(WaitFor([&] {
    return player.Stderr().find("miravo: WINEPREFIX \"games/prefix\" is not an absolute path") !=
           std::string::npos;
  })) << player.Stderr();
  std::this_thread::sleep_for(1500ms);  // on to its window and its handlers
  ASSERT_EQ(kill(pid, 0), 0) << "the program must still run";
  kill(pid, SIGTERM);
  EXPECT_EQ(test::PlayerSandbox::Wait(pid, kQuick), 0);
}

// A name in Shift-JIS, as files unpacked from a Japanese archive have it:
// "空の軌跡.ogg", not valid UTF-8.
const std::string kShiftJisName = "\x8b\xf3\x82\xcc\x8b\x4f\x90\xd5.ogg";

TEST(PlayerProcess, FilesPlayByTheSendersFolderAndByTheBytesOfTheirNames) {
  const auto a = test::MakeOggFixture("names-a.ogg", 88200, 2, 44100, {"LOOPSTART=0", "LOOPLENGTH=88200"});
  const auto b = test::MakeOggFixture("names-b.ogg", 88200, 2, 44100, {"LOOPSTART=0", "LOOPLENGTH=88200"});
  const auto c = test::MakeOggFixture("names-c.ogg", 88200, 2, 44100, {"LOOPSTART=0", "LOOPLENGTH=88200"});
  test::TempDir dir;
  const auto music = dir.path() / "music";
  std::filesystem::create_directories(music / "sub");
  std::filesystem::copy_file(b.path, music / "b.ogg");
  std::filesystem::copy_file(c.path, music / "sub" / kShiftJisName);
  std::filesystem::copy_file(a.path, music / ("first-" + kShiftJisName));

  test::PlayerSandbox player(dir.path(), MIRAVO_PLAYER);
  // The first start: a relative Shift-JIS name from the terminal's folder.
  player.SetWorkingFolder(music);
  const pid_t first = player.Start({"first-" + kShiftJisName});
  ASSERT_GT(first, 0);
  ASSERT_TRUE(WaitFor([&] { return FindSamples(player.Heard(), Signature(a.decoded)) != std::string::npos; }))
      << "a Shift-JIS name on the first start never played\n"
      << player.Stderr();

  // Second starts from a folder the running instance has never seen.
  struct Case {
    std::filesystem::path folder;
    std::string argument;
    const test::OggFixture& expected;
  };
  const Case cases[] = {
      {music, "b.ogg", b},                            // relative to the sender
      {music / "sub", kShiftJisName, c},              // relative and not UTF-8
      {music, "./b.ogg", b},                          // a relative form with "."
      {music / "sub", "../sub/" + kShiftJisName, c},  // and with ".."
  };
  for (const Case& k : cases) {
    const size_t before = player.Heard().size();
    player.SetWorkingFolder(k.folder);
    EXPECT_EQ(player.Run({k.argument}, kQuick), 0);
    EXPECT_TRUE(WaitFor([&] {
      return FindSamples(player.Heard(), Signature(k.expected.decoded), before) != std::string::npos;
    })) << k.argument
        << " sent from " << k.folder << " never played";
  }
  kill(first, SIGTERM);
  EXPECT_EQ(test::PlayerSandbox::Wait(first, kQuick), 0);
}

TEST(PlayerProcess, ASilentOrTricklingPeerNeitherDelaysOthersNorStaysConnected) {
  const auto a = test::MakeOggFixture("peer-a.ogg", 88200, 2, 44100, {"LOOPSTART=0", "LOOPLENGTH=88200"});
  test::TempDir dir;
  test::PlayerSandbox player(dir.path(), MIRAVO_PLAYER);
  const pid_t first = player.Start({a.path});
  ASSERT_GT(first, 0);
  ASSERT_TRUE(WaitFor([&] { return FindSamples(player.Heard(), Signature(a.decoded)) != std::string::npos; }))
      << player.Stderr();

  auto connectPeer = [&] {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, (player.runtimeFolder() / "Brisalt").c_str());
    EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    return fd;
  };
  // One peer sends nothing, one sends a byte of a command line every 1.9 s.
  const int silent = connectPeer();
  const int trickling = connectPeer();
  const auto connected = std::chrono::steady_clock::now();
  std::atomic<bool> dropped{false};
  std::chrono::steady_clock::duration droppedAfter{};
  std::thread trickle([&] {
    const uint8_t frame[] = {1, 0, 0, 0, 4, 0, 0, 0, '*', 0, '2', 0};
    for (const uint8_t byte : frame) {
      pollfd pfd{trickling, POLLIN, 0};
      if (poll(&pfd, 1, 1900) > 0) break;  // the instance closed the connection
      if (send(trickling, &byte, 1, MSG_NOSIGNAL) != 1) break;
    }
    pollfd pfd{trickling, POLLIN, 0};
    if (poll(&pfd, 1, 0) > 0) {
      char c;
      if (recv(trickling, &c, 1, MSG_DONTWAIT) == 0) {
        droppedAfter = std::chrono::steady_clock::now() - connected;
        dropped = true;
      }
    }
  });

  // Meanwhile an ordinary second start is served at once, both times.
  for (int i = 0; i < 2; ++i) {
    std::this_thread::sleep_for(300ms);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(player.Run({"*2"}, kQuick), 0);
    // A start of the program takes well under a second; behind a slow peer
    // it used to wait for tens of seconds. The margin is for loaded machines.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 4000ms) << "a second start waited behind a slow peer";
  }
  trickle.join();
  EXPECT_TRUE(dropped.load()) << "the trickling peer must be cut off";
  // The deadline is 2 s; a deadline per read kept this peer for 19 s.
  EXPECT_LT(droppedAfter, 8000ms) << "one deadline per connection, not one per read";
  // The silent peer's deadline ends about when the trickling one's does,
  // but the instance may close it a moment later.
  char c;
  pollfd pfd{silent, POLLIN, 0};
  EXPECT_EQ(poll(&pfd, 1, 3000), 1);
  EXPECT_LT(std::chrono::steady_clock::now() - connected, 8000ms) << "one deadline per connection";
  EXPECT_EQ(recv(silent, &c, 1, MSG_DONTWAIT), 0) << "the silent peer is cut off too";
  close(silent);
  close(trickling);

  kill(first, SIGTERM);
  EXPECT_EQ(test::PlayerSandbox::Wait(first, kQuick), 0);
}

TEST(PlayerProcess, HelpNamesEveryKindOfFileItPlays) {
  test::TempDir dir;
  test::PlayerSandbox player(dir.path(), MIRAVO_PLAYER);
  ASSERT_EQ(player.Run({"--help"}, kQuick), 0);
  const std::string help = player.Stderr();  // standard output goes to the same file
  for (const std::string extension : {".ogg", ".mp3", ".mp2", ".mp1", ".rmp"}) {
    // Only extensions the dispatcher really plays may be named.
    ASSERT_TRUE(app::BuiltInFileKind(std::u16string(extension.begin(), extension.end())).has_value());
    EXPECT_NE(help.find(extension), std::string::npos) << extension << " missing from:\n" << help;
  }
  EXPECT_NE(help.find("Ogg Vorbis"), std::string::npos) << help;
  EXPECT_NE(help.find("MPEG audio"), std::string::npos) << help;
}

}  // namespace
}  // namespace miravo
