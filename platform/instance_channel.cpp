#include "platform/instance_channel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace miravo::platform {

namespace {

bool FillAddress(const std::filesystem::path& path, sockaddr_un* address) {
  const std::string s = path.string();
  if (s.size() >= sizeof(address->sun_path)) return false;
  std::memset(address, 0, sizeof *address);
  address->sun_family = AF_UNIX;
  std::memcpy(address->sun_path, s.c_str(), s.size() + 1);
  return true;
}

bool WriteAll(int fd, const void* data, size_t bytes) {
  const auto* p = static_cast<const uint8_t*>(data);
  while (bytes > 0) {
    const ssize_t n = send(fd, p, bytes, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    bytes -= static_cast<size_t>(n);
  }
  return true;
}

// Reads exactly `bytes`; false on end of stream, error or an idle time-out.
bool ReadAll(int fd, void* data, size_t bytes, int timeoutMs) {
  auto* p = static_cast<uint8_t*>(data);
  while (bytes > 0) {
    if (timeoutMs >= 0) {
      pollfd pfd{fd, POLLIN, 0};
      const int ready = poll(&pfd, 1, timeoutMs);
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) return false;
    }
    const ssize_t n = recv(fd, p, bytes, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    bytes -= static_cast<size_t>(n);
  }
  return true;
}

bool SendMessage(int fd, InstanceMessage kind, std::u16string_view text) {
  std::vector<uint8_t> frame(8 + text.size() * 2);
  const uint32_t header[2] = {static_cast<uint32_t>(kind), static_cast<uint32_t>(text.size() * 2)};
  std::memcpy(frame.data(), header, 8);
  for (size_t i = 0; i < text.size(); ++i) {  // little-endian whatever the host
    frame[8 + 2 * i] = static_cast<uint8_t>(text[i]);
    frame[9 + 2 * i] = static_cast<uint8_t>(text[i] >> 8);
  }
  return WriteAll(fd, frame.data(), frame.size());
}

}  // namespace

std::optional<std::filesystem::path> UserRuntimeFolder(const char* xdgRuntimeDir) {
  if (xdgRuntimeDir && xdgRuntimeDir[0] == '/') return std::filesystem::path(xdgRuntimeDir);
  const std::filesystem::path folder = "/tmp/miravo-" + std::to_string(getuid());
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
  // Someone else may have made it first: use it only when it is ours and private.
  struct stat st {};
  if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid() ||
      (st.st_mode & 0077) != 0) {
    return std::nullopt;
  }
  return folder;
}

bool PeerRunsAs(int socket, uid_t uid) {
  ucred credentials{};
  socklen_t length = sizeof credentials;
  if (getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return false;
  return length == sizeof credentials && credentials.uid == uid;
}

InstanceServer::~InstanceServer() {
  if (listener_ >= 0) {
    close(listener_);
    unlink(socketPath_.c_str());
  }
  if (lockFd_ >= 0) close(lockFd_);  // releases the name
}

std::unique_ptr<InstanceServer> InstanceServer::Claim(const std::filesystem::path& folder,
                                                      const std::string& name, bool* taken) {
  *taken = false;
  std::unique_ptr<InstanceServer> server(new InstanceServer);
  const std::filesystem::path lockPath = folder / (name + ".lock");
  server->lockFd_ = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (server->lockFd_ < 0) return nullptr;
  if (flock(server->lockFd_, LOCK_EX | LOCK_NB) != 0) {
    *taken = errno == EWOULDBLOCK;
    return nullptr;
  }
  // The name is ours: a socket file left by a crashed instance goes.
  server->socketPath_ = folder / name;
  sockaddr_un address{};
  if (!FillAddress(server->socketPath_, &address)) return nullptr;
  unlink(server->socketPath_.c_str());
  server->listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (server->listener_ < 0) return nullptr;
  const mode_t old = umask(0077);
  const bool bound =
      bind(server->listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  umask(old);
  if (!bound || listen(server->listener_, 8) != 0) return nullptr;
  return server;
}

bool InstanceServer::ServeOne(const Handler& handler, std::chrono::milliseconds idle) {
  const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
  if (client < 0) return false;
  if (PeerRunsAs(client, getuid())) {
    for (;;) {
      uint32_t header[2];
      if (!ReadAll(client, header, sizeof header, static_cast<int>(idle.count()))) break;
      const uint32_t kind = header[0], bytes = header[1];
      if ((kind != 1 && kind != 2) || bytes > kMaxInstanceMessageBytes || bytes % 2 != 0) break;
      std::vector<uint8_t> payload(bytes);
      if (!ReadAll(client, payload.data(), bytes, static_cast<int>(idle.count()))) break;
      std::u16string text(bytes / 2, u'\0');
      for (size_t i = 0; i < text.size(); ++i) {
        text[i] = static_cast<char16_t>(payload[2 * i] | payload[2 * i + 1] << 8);
      }
      // The text ends at its first zero, as a C string would.
      text.resize(std::u16string_view(text.c_str()).size());
      handler(static_cast<InstanceMessage>(kind), text);
      if (kind == 1) {
        const uint8_t done = 1;
        if (!WriteAll(client, &done, 1)) break;
      }
    }
  }
  close(client);
  return true;
}

bool HandToRunningInstance(const std::filesystem::path& folder, const std::string& name,
                           std::u16string_view text) {
  sockaddr_un address{};
  if (!FillAddress(folder / name, &address)) return false;
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            PeerRunsAs(fd, getuid()) && SendMessage(fd, InstanceMessage::kCommandLine, text);
  uint8_t done = 0;
  // Handled means answered: a modal dialog opened by the command keeps us here.
  ok = ok && ReadAll(fd, &done, 1, -1) && done == 1;
  if (ok && (text.empty() || text[0] != u'*')) ok = SendMessage(fd, InstanceMessage::kPlayRequest, {});
  close(fd);
  return ok;
}

}  // namespace miravo::platform
