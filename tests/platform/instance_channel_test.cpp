// One instance per user and the hand-over of a second start's command line.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <thread>
#include <utility>
#include <vector>

#include "platform/instance_channel.h"
#include "tests/support/temp_dir.h"

namespace miravo::platform {
namespace {

using Received = std::vector<std::pair<InstanceMessage, std::u16string>>;

// Serves connections until `count` messages came in or a second passed.
Received Serve(InstanceServer& server, size_t count) {
  Received got;
  for (int round = 0; round < 100 && got.size() < count; ++round) {
    pollfd pfd{server.fd(), POLLIN, 0};
    if (poll(&pfd, 1, 10) > 0) {
      server.ServeOne([&](InstanceMessage kind, const std::u16string& text) { got.emplace_back(kind, text); });
    }
  }
  return got;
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
  for (const auto& frame : frames) {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, (dir.path() / "Brisalt").c_str());
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(write(fd, frame.data(), frame.size() * 4), static_cast<ssize_t>(frame.size() * 4));
    bool called = false;
    pollfd pfd{server->fd(), POLLIN, 0};
    ASSERT_GT(poll(&pfd, 1, 1000), 0);
    EXPECT_TRUE(server->ServeOne([&](InstanceMessage, const std::u16string&) { called = true; },
                                 std::chrono::milliseconds(50)));
    EXPECT_FALSE(called) << "frame kind " << frame[0] << " length " << frame[1];
    close(fd);
  }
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
