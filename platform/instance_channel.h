// One running instance per user, and the channel through which a second
// start hands its command line to it.
//
// The name is held by an exclusive lock on "<name>.lock" in the user's
// runtime folder; beside it the running instance listens on the local socket
// "<name>". Only peers running as the same user are served. A message is a
// kind, a byte length and that many bytes of UTF-16LE text; the running
// instance answers a command line with one byte once it has handled it, so
// the sender can wait for that.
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

  ~InstanceServer();
  InstanceServer(const InstanceServer&) = delete;
  InstanceServer& operator=(const InstanceServer&) = delete;

  // Takes the name in `folder`. Returns nullptr when another instance holds
  // it (`*taken` true) or when the folder cannot be used (`*taken` false).
  static std::unique_ptr<InstanceServer> Claim(const std::filesystem::path& folder,
                                               const std::string& name, bool* taken);

  // The listening socket: readable when a second instance connects.
  int fd() const { return listener_; }

  // Accepts one waiting connection and serves it to its end, calling
  // `handler` for each message. A peer of another user, a malformed or
  // over-long message, or silence longer than `idle` ends the connection.
  // Returns false when nothing was waiting.
  bool ServeOne(const Handler& handler,
                std::chrono::milliseconds idle = std::chrono::milliseconds(2000));

 private:
  InstanceServer() = default;
  int lockFd_ = -1;
  int listener_ = -1;
  std::filesystem::path socketPath_;
};

// Second instance: sends `text`, waits until the running instance has handled
// it, then, unless the text begins with "*", asks it to play. False when no
// instance answered.
bool HandToRunningInstance(const std::filesystem::path& folder, const std::string& name,
                           std::u16string_view text);

}  // namespace miravo::platform
