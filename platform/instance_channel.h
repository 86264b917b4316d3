// One running instance per user, and the channel through which a second
// start hands its command line to it.
//
// The name is held by an exclusive lock on "<name>.lock" in the user's
// runtime folder; beside it the running instance listens on the local socket
// "<name>". Only peers running as the same user are served. A message is a
// kind, a byte length and that many bytes of UTF-16LE text; the running
// instance answers a command line with one byte once it has handled it, so
// the sender can wait for that.
//
// The running instance reads its peers without ever blocking: each peer has
// one deadline for its whole message, so a silent or slow peer costs the
// user-interface thread nothing and is cut off when its time is up.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace miravo::platform {

enum class InstanceMessage : uint32_t { kCommandLine = 1, kPlayRequest = 2 };

// Longer messages are refused unread.
constexpr uint32_t kMaxInstanceMessageBytes = 64 * 1024;

// $XDG_RUNTIME_DIR when set, else a private folder /tmp/miravo-<uid> (mode
// 0700, ours). Nothing when neither can be had safely.
std::optional<std::filesystem::path> UserRuntimeFolder(const char* xdgRuntimeDir);

// True when the process on the other end of `socket` runs as `uid`.
bool PeerRunsAs(int socket, uid_t uid);

class InstanceServer {
 public:
  using Handler = std::function<void(InstanceMessage kind, const std::u16string& text)>;
  using Clock = std::chrono::steady_clock;

  // Time a peer has for a whole message, from its connection or from our
  // answer to its previous message.
  static constexpr std::chrono::milliseconds kPeerDeadline{2000};
  // Peers served at once; more are refused as they connect.
  static constexpr size_t kMaxPeers = 16;

  ~InstanceServer();
  InstanceServer(const InstanceServer&) = delete;
  InstanceServer& operator=(const InstanceServer&) = delete;

  // Takes the name in `folder`. Returns nullptr when another instance holds
  // it (`*taken` true) or when the folder cannot be used (`*taken` false).
  static std::unique_ptr<InstanceServer> Claim(const std::filesystem::path& folder, const std::string& name,
                                               bool* taken);

  // Readable when a peer connects or a connected peer has sent something.
  int fd() const { return poller_; }

  // Never blocks: accepts waiting peers, reads what each has sent so far,
  // calls `handler` for every whole message, and ends the connections of
  // peers of another user, of malformed or over-long messages (refused
  // before their text is read), of peers that hung up and of peers past
  // their deadline. May be called again from inside `handler` (a modal
  // dialog runs an event loop): the peer being handled waits until the
  // handler returns, and its time does not run meanwhile.
  void Serve(const Handler& handler);

  // When Serve must run again to cut off a peer; nothing while none waits.
  std::optional<Clock::time_point> NextDeadline() const;
  // Connections open now.
  size_t PeerCount() const { return peers_.size(); }
  // For tests: a shorter time for peers that connect from now on.
  void SetPeerDeadline(std::chrono::milliseconds deadline) { peerDeadline_ = deadline; }

 private:
  struct Peer {
    std::vector<uint8_t> received;  // the message being read, header first
    Clock::time_point deadline;
    bool busy = false;  // its message is being handled
  };
  enum class ReadResult { kWhole, kWaiting, kDrop };
  InstanceServer() = default;
  void AcceptWaiting();
  // Reads what the peer has sent of its message, without blocking.
  ReadResult ReadAvailable(int peerFd, Peer& peer);
  // Hands the peer's whole message to `handler` and answers a command line;
  // false when the peer is to be dropped.
  bool HandleWholeMessage(int peerFd, const Handler& handler);
  void Drop(int peerFd);
  void Watch(int peerFd, bool on);

  int lockFd_ = -1;
  int listener_ = -1;
  int poller_ = -1;  // epoll set of the listener and the peers
  std::filesystem::path socketPath_;
  std::chrono::milliseconds peerDeadline_ = kPeerDeadline;
  std::unordered_map<int, Peer> peers_;
};

// Second instance: sends `text`, waits until the running instance has handled
// it, then, unless the text begins with "*", asks it to play. False when no
// instance answered.
bool HandToRunningInstance(const std::filesystem::path& folder, const std::string& name, std::u16string_view text);

}  // namespace miravo::platform
