// One instance per user and the hand-over of a second start's command line.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

#include "platform/instance_channel.h"
#include "tests/support/temp_dir.h"

namespace miravo::platform {
namespace {

using Received = std::vector<std::pair<InstanceMessage, std::u16string>>;

using namespace std::chrono_literals;

// Serves as the program's event loop does (when the server's descriptor is
// readable, or every 10 ms for the deadlines) until `done` holds or `limit`
// has passed. Fails the test when one call takes longer than 100 ms (unless
// its handler itself is slow).
void ServeUntil(InstanceServer& server, const InstanceServer::Handler& handler, const std::function<bool()>& done,
                std::chrono::milliseconds limit = 1s, bool timed = true) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done() && std::chrono::steady_clock::now() < end) {
    pollfd pfd{server.fd(), POLLIN, 0};
    poll(&pfd, 1, 10);
    const auto t0 = std::chrono::steady_clock::now();
    server.Serve(handler);
    if (timed) {
      EXPECT_LT(std::chrono::steady_clock::now() - t0, 100ms) << "Serve must never wait for a peer";
    }
  }
}

// Serves connections until `count` messages came in or a second passed.
Received Serve(InstanceServer& server, size_t count) {
  Received got;
  ServeUntil(
      server, [&](InstanceMessage kind, const std::u16string& text) { got.emplace_back(kind, text); },
      [&] { return got.size() >= count; });
  return got;
}

int ConnectTo(const std::filesystem::path& socketPath) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, socketPath.c_str());
  EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  return fd;
}

// True when the other end has closed `fd` (a read gives the end of the stream).
bool ClosedByServer(int fd) {
  char c;
  pollfd pfd{fd, POLLIN, 0};
  return poll(&pfd, 1, 0) == 1 && recv(fd, &c, 1, MSG_DONTWAIT) == 0;
}

TEST(InstanceChannel, OnlyOneInstanceHoldsTheNameUntilItEnds) {
  test::TempDir dir;
  bool taken = true;
  auto first = InstanceServer::Claim(dir.path(), "Brisalt", &taken);
  ASSERT_NE(first, nullptr);
  EXPECT_FALSE(taken);
  EXPECT_EQ(InstanceServer::Claim(dir.path(), "Brisalt", &taken), nullptr);
  EXPECT_TRUE(taken);
  struct stat st {};
  ASSERT_EQ(stat((dir.path() / "Brisalt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0077, 0u) << "the socket is private to its user";
  first.reset();
  EXPECT_NE(InstanceServer::Claim(dir.path(), "Brisalt", &taken), nullptr);
}

TEST(InstanceChannel, SecondStartHandsOverTextThenPlayRequestOrOnlyACommand) {
  struct Case {
    std::u16string text;
    Received expected;
  };
  const std::vector<Case> cases = {
      {u"\"/music/空の軌跡.ogg\"",
       {{InstanceMessage::kCommandLine, u"\"/music/空の軌跡.ogg\""}, {InstanceMessage::kPlayRequest, u""}}},
      {u"*2", {{InstanceMessage::kCommandLine, u"*2"}}},
      {u"*9", {{InstanceMessage::kCommandLine, u"*9"}}},
  };
  test::TempDir dir;
  bool taken = false;
  auto server = InstanceServer::Claim(dir.path(), "Brisalt", &taken);
  ASSERT_NE(server, nullptr);
  for (const Case& c : cases) {
    bool handed = false;
    std::thread second([&] { handed = HandToRunningInstance(dir.path(), "Brisalt", c.text); });
    const Received got = Serve(*server, c.expected.size());
    second.join();
    EXPECT_TRUE(handed);
    EXPECT_EQ(got, c.expected);
  }
}

TEST(InstanceChannel, NoRunningInstanceMeansTheHandOverFails) {
  test::TempDir dir;
  EXPECT_FALSE(HandToRunningInstance(dir.path(), "Brisalt", u"*1"));
}

TEST(InstanceChannel, MalformedOrOverlongMessagesAreDroppedUnread) {
  test::TempDir dir;
  bool taken = false;
  auto server = InstanceServer::Claim(dir.path(), "Brisalt", &taken);
  ASSERT_NE(server, nullptr);
  const std::vector<std::vector<uint32_t>> frames = {
      {1, kMaxInstanceMessageBytes + 2},  // too long: refused before reading
      {7, 4, 0x00410041},                 // unknown kind
      {1, 3, 0x00410041},                 // odd length
      {1, 8, 0x00410041},                 // shorter than declared, then silence
  };
  server->SetPeerDeadline(50ms);
  for (const auto& frame : frames) {
    const int fd = ConnectTo(dir.path() / "Brisalt");
    ASSERT_EQ(write(fd, frame.data(), frame.size() * 4), static_cast<ssize_t>(frame.size() * 4));
    bool called = false;
    ServeUntil(
        *server, [&](InstanceMessage, const std::u16string&) { called = true; },
        [&] { return ClosedByServer(fd); });
    EXPECT_TRUE(ClosedByServer(fd)) << "frame kind " << frame[0] << " length " << frame[1];
    EXPECT_FALSE(called) << "frame kind " << frame[0] << " length " << frame[1];
    EXPECT_EQ(server->PeerCount(), 0u);
    close(fd);
  }
}

TEST(InstanceChannel, SlowPeersAreCutOffAtTheirDeadlineWhileOthersAreServedAtOnce) {
  test::TempDir dir;
  bool taken = false;
  auto server = InstanceServer::Claim(dir.path(), "Brisalt", &taken);
  ASSERT_NE(server, nullptr);
  server->SetPeerDeadline(400ms);
  const auto socketPath = dir.path() / "Brisalt";
  // A peer that never sends, one that sends half a header, and one that
  // trickles a whole message a byte at a time but too slowly for its deadline.
  const int silent = ConnectTo(socketPath);
  const int half = ConnectTo(socketPath);
  const uint8_t halfHeader[] = {1, 0, 0};
  ASSERT_EQ(write(half, halfHeader, sizeof halfHeader), 3);
  const int trickling = ConnectTo(socketPath);
  const auto connected = std::chrono::steady_clock::now();
  std::thread trickle([&] {
    const uint8_t frame[] = {1, 0, 0, 0, 4, 0, 0, 0, '*', 0, '2', 0};
    for (const uint8_t byte : frame) {
      if (send(trickling, &byte, 1, MSG_NOSIGNAL) != 1) return;
      std::this_thread::sleep_for(60ms);  // 12 bytes take 720 ms
    }
  });

  Received got;
  const auto record = [&](InstanceMessage kind, const std::u16string& text) { got.emplace_back(kind, text); };
  // A good peer connecting after them is served at once.
  bool handed = false;
  std::thread second([&] { handed = HandToRunningInstance(dir.path(), "Brisalt", u"*3"); });
  ServeUntil(*server, record, [&] { return !got.empty(); });
  EXPECT_LT(std::chrono::steady_clock::now() - connected, 300ms) << "the good peer waited behind the slow ones";
  second.join();
  EXPECT_TRUE(handed);
  EXPECT_EQ(got, (Received{{InstanceMessage::kCommandLine, u"*3"}}));
  ASSERT_TRUE(server->NextDeadline().has_value()) << "the slow peers are waited for, with a deadline";
  EXPECT_LE(*server->NextDeadline(), connected + 400ms + 50ms);

  // The slow ones are cut off at their one deadline, the trickling one too.
  ServeUntil(
      *server, record, [&] { return server->PeerCount() == 0; }, 2s);
  const auto cut = std::chrono::steady_clock::now() - connected;
  EXPECT_GE(cut, 400ms);
  EXPECT_LT(cut, 650ms) << "one deadline per connection, not one per read";
  EXPECT_EQ(got.size(), 1u) << "the trickling message came too late to count";
  for (const int fd : {silent, half, trickling}) EXPECT_TRUE(ClosedByServer(fd));
  EXPECT_FALSE(server->NextDeadline().has_value());
  trickle.join();
  for (const int fd : {silent, half, trickling}) close(fd);
}

TEST(InstanceChannel, AHandlerThatRunsAnEventLoopLetsOtherPeersBeServed) {
  test::TempDir dir;
  bool taken = false;
  auto server = InstanceServer::Claim(dir.path(), "Brisalt", &taken);
  ASSERT_NE(server, nullptr);
  server->SetPeerDeadline(200ms);
  Received got;
  bool inner = false;
  std::thread innerSender;
  // "*5" opens a modal dialog: the handler serves the channel itself for a
  // while, longer than the deadline, and the first sender keeps waiting.
  const InstanceServer::Handler handler = [&](InstanceMessage kind, const std::u16string& text) {
    got.emplace_back(kind, text);
    if (text != u"*5") return;
    innerSender = std::thread([&] { inner = HandToRunningInstance(dir.path(), "Brisalt", u"/a/b.ogg"); });
    ServeUntil(
        *server, handler, [&] { return got.size() >= 3; }, 2s);
    std::this_thread::sleep_for(300ms);
  };
  bool outer = false;
  std::thread outerSender([&] { outer = HandToRunningInstance(dir.path(), "Brisalt", u"*5"); });
  ServeUntil(
      *server, handler, [&] { return got.size() >= 3 && server->PeerCount() == 0; }, 3s, false);
  outerSender.join();
  innerSender.join();
  EXPECT_TRUE(outer) << "the peer whose command was being handled got its answer";
  EXPECT_TRUE(inner);
  EXPECT_EQ(got, (Received{{InstanceMessage::kCommandLine, u"*5"},
                           {InstanceMessage::kCommandLine, u"/a/b.ogg"},
                           {InstanceMessage::kPlayRequest, u""}}));
}

TEST(InstanceChannel, PeersBeyondTheLimitAreRefused) {
  test::TempDir dir;
  bool taken = false;
  auto server = InstanceServer::Claim(dir.path(), "Brisalt", &taken);
  ASSERT_NE(server, nullptr);
  std::vector<int> peers;
  const auto nothing = [](InstanceMessage, const std::u16string&) {};
  for (size_t i = 0; i < InstanceServer::kMaxPeers + 4; ++i) {
    peers.push_back(ConnectTo(dir.path() / "Brisalt"));
    server->Serve(nothing);  // accepted one by one: the listen queue stays short
  }
  ServeUntil(*server, nothing, [&] { return ClosedByServer(peers.back()); });
  EXPECT_EQ(server->PeerCount(), InstanceServer::kMaxPeers);
  EXPECT_FALSE(ClosedByServer(peers.front()));
  EXPECT_TRUE(ClosedByServer(peers.back()));
  for (const int fd : peers) close(fd);
}

TEST(InstanceChannel, CredentialCheckAcceptsOnlyTheSameUser) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  EXPECT_TRUE(PeerRunsAs(pair[0], getuid()));
  EXPECT_FALSE(PeerRunsAs(pair[0], getuid() + 1));
  close(pair[0]);
  close(pair[1]);
  EXPECT_FALSE(PeerRunsAs(-1, getuid())) << "no peer, no trust";
}

TEST(InstanceChannel, RuntimeFolderIsXdgOrAPrivateFolderOfOurs) {
  EXPECT_EQ(UserRuntimeFolder("/run/user/1000"), std::filesystem::path("/run/user/1000"));
  const auto fallback = UserRuntimeFolder(nullptr);
  ASSERT_TRUE(fallback.has_value());
  struct stat st {};
  ASSERT_EQ(stat(fallback->c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, getuid());
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(UserRuntimeFolder("relative/path"), fallback) << "a relative value is not trusted";
}

}  // namespace
}  // namespace miravo::platform
