/*
 * Lets one process per user own a name and take messages from later ones over a Unix stream
 * socket. Claim decides ownership by a file lock and then listens; Serve accepts, reads without
 * blocking, runs the handler and drops late peers. HandToRunningInstance is the blocking client:
 * it sends a command line, waits for one answer byte and may add a play request. The handler may
 * call Serve again, so the peer table can change during any handler call.
 */
#include "platform/instance_channel.h"

#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace miravo::platform {

namespace {

// The terminating zero must fit too: with Linux's 108-byte sun_path the longest usable path is 107
// bytes.
bool FillAddress(const std::filesystem::path& path, sockaddr_un* address) {
  const std::string s = path.string();
  if (s.size() >= sizeof(address->sun_path)) return false;
  std::memset(address, 0, sizeof *address);
  address->sun_family = AF_UNIX;
  std::memcpy(address->sun_path, s.c_str(), s.size() + 1);
  return true;
}

// A stream send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a closed peer
// into an error return instead of a SIGPIPE that would end the process.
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

// Reads exactly `bytes`, waiting as long as it takes; false on end of stream or error.
bool ReadAll(int fd, void* data, size_t bytes) {
  auto* p = static_cast<uint8_t*>(data);
  while (bytes > 0) {
    const ssize_t n = recv(fd, p, bytes, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    bytes -= static_cast<size_t>(n);
  }
  return true;
}

// The header is two 32-bit numbers in host order, which suffices within one machine: the kind and
// the text's length in bytes. "*A" makes a 12-byte frame with length 4 and text bytes 2A 00 41 00.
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
  // lstat refuses a symbolic link planted under this name. Any group or other permission bit
  // disqualifies the folder: mode 0755 leaves 0055 after the mask.
  if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid() ||
      (st.st_mode & 0077) != 0) {
    return std::nullopt;
  }
  return folder;
}

// The kernel recorded these credentials when the connection was made, so the peer cannot choose
// what they say.
bool PeerRunsAs(int socket, uid_t uid) {
  ucred credentials{};
  socklen_t length = sizeof credentials;
  if (getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return false;
  return length == sizeof credentials && credentials.uid == uid;
}

// Also runs on a half-built server when Claim fails, hence the checks for negative descriptors.
// The socket file goes while the lock is still held; afterwards, a new owner's socket could be the
// one removed.
InstanceServer::~InstanceServer() {
  for (const auto& [peerFd, peer] : peers_) close(peerFd);
  if (poller_ >= 0) close(poller_);
  if (listener_ >= 0) {
    close(listener_);
    unlink(socketPath_.c_str());
  }
  if (lockFd_ >= 0) close(lockFd_);  // releases the name
}

std::unique_ptr<InstanceServer> InstanceServer::Claim(const std::filesystem::path& folder, const std::string& name,
                                                      bool* taken) {
  *taken = false;
  std::unique_ptr<InstanceServer> server(new InstanceServer);
  const std::filesystem::path lockPath = folder / (name + ".lock");
  server->lockFd_ = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (server->lockFd_ < 0) return nullptr;
  // The kernel releases this lock when its holder dies, so a crash never blocks the name. The lock
  // file itself stays on disk: deleting it could let two processes lock different files of the
  // same name.
  if (flock(server->lockFd_, LOCK_EX | LOCK_NB) != 0) {
    *taken = errno == EWOULDBLOCK;
    return nullptr;
  }
  // The name is ours: a socket file left by a crashed instance goes.
  server->socketPath_ = folder / name;
  sockaddr_un address{};
  if (!FillAddress(server->socketPath_, &address)) return nullptr;
  // bind fails on an existing file, even a dead one. Removing it is right only with the lock held.
  unlink(server->socketPath_.c_str());
  server->listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (server->listener_ < 0) return nullptr;
  // The mask is process-wide, so it is restored whether or not bind succeeds.
  const mode_t old = umask(0077);
  const bool bound = bind(server->listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  umask(old);
  if (!bound || listen(server->listener_, 8) != 0) return nullptr;
  server->poller_ = epoll_create1(EPOLL_CLOEXEC);
  if (server->poller_ < 0) return nullptr;
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.fd = server->listener_;
  if (epoll_ctl(server->poller_, EPOLL_CTL_ADD, server->listener_, &event) != 0) return nullptr;
  return server;
}

void InstanceServer::Watch(int peerFd, bool on) {
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.fd = peerFd;
  epoll_ctl(poller_, on ? EPOLL_CTL_ADD : EPOLL_CTL_DEL, peerFd, &event);
}

// Erasing invalidates references to this peer, so callers must not touch one afterwards.
void InstanceServer::Drop(int peerFd) {
  Watch(peerFd, false);
  close(peerFd);
  peers_.erase(peerFd);
}

void InstanceServer::AcceptWaiting() {
  for (;;) {
    const int peerFd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (peerFd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;  // EAGAIN: none left
    }
    if (!PeerRunsAs(peerFd, getuid()) || peers_.size() >= kMaxPeers) {
      close(peerFd);
      continue;
    }
    // Partial data does not extend this deadline; only a handled message renews it.
    peers_[peerFd].deadline = Clock::now() + peerDeadline_;
    Watch(peerFd, true);
  }
}

// Works in up to two stages: for a two-unit text `want` is 8, then 12. An empty text is whole
// after the header alone.
InstanceServer::ReadResult InstanceServer::ReadAvailable(int peerFd, Peer& peer) {
  for (;;) {
    // Exactly what the message still lacks: its header, then its text, so
    // nothing of a following message is read and a refused length never is.
    size_t want = 8;
    if (peer.received.size() >= 8) {
      uint32_t header[2];
      std::memcpy(header, peer.received.data(), 8);
      const uint32_t kind = header[0], bytes = header[1];
      // Checked before the buffer grows, so a bad length never causes an allocation.
      if ((kind != 1 && kind != 2) || bytes > kMaxInstanceMessageBytes || bytes % 2 != 0) return ReadResult::kDrop;
      want = 8 + size_t{bytes};
    }
    const size_t had = peer.received.size();
    if (had == want) return ReadResult::kWhole;
    peer.received.resize(want);
    const ssize_t n = recv(peerFd, peer.received.data() + had, want - had, MSG_DONTWAIT);
    // Shrinks back to what really arrived, because the size is the progress count: 8 bytes held
    // and 3 of 4 received leave 11.
    peer.received.resize(had + static_cast<size_t>(std::max<ssize_t>(n, 0)));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return ReadResult::kWaiting;
    if (n <= 0) return ReadResult::kDrop;  // hung up, or broken
  }
}

// Needs a peer for which ReadAvailable returned kWhole. False means the answer could not be sent,
// and Serve then drops the peer.
bool InstanceServer::HandleWholeMessage(int peerFd, const Handler& handler) {
  Peer& peer = peers_.at(peerFd);
  uint32_t header[2];
  std::memcpy(header, peer.received.data(), 8);
  std::u16string text(header[1] / 2, u'\0');
  for (size_t i = 0; i < text.size(); ++i) {
    text[i] = static_cast<char16_t>(peer.received[8 + 2 * i] | peer.received[9 + 2 * i] << 8);
  }
  // The text ends at its first zero, as a C string would.
  text.resize(std::u16string_view(text.c_str()).size());
  // Emptied before the handler runs, so the next read starts at a new header.
  peer.received.clear();
  const auto kind = static_cast<InstanceMessage>(header[0]);

  // While the handler runs (a modal dialog may keep it for long), this
  // peer's events wait and its time does not run.
  peer.busy = true;
  Watch(peerFd, false);
  handler(kind, text);
  Peer& after = peers_.at(peerFd);  // nested calls skip a busy peer: it is still there
  after.busy = false;
  after.deadline = Clock::now() + peerDeadline_;
  Watch(peerFd, true);
  if (kind == InstanceMessage::kCommandLine) {
    const uint8_t done = 1;
    if (send(peerFd, &done, 1, MSG_NOSIGNAL | MSG_DONTWAIT) != 1) return false;
  }
  return true;
}

void InstanceServer::Serve(const Handler& handler) {
  AcceptWaiting();
  // Iterates over a copy of the descriptors, since handlers and Drop can change peers_ meanwhile.
  std::vector<int> open;
  for (const auto& [peerFd, peer] : peers_) open.push_back(peerFd);
  for (const int peerFd : open) {
    for (;;) {
      // A nested call from a handler may have served or dropped this peer.
      const auto it = peers_.find(peerFd);
      if (it == peers_.end() || it->second.busy) break;
      const ReadResult read = ReadAvailable(peerFd, it->second);
      if (read == ReadResult::kWaiting) break;
      if (read == ReadResult::kDrop || !HandleWholeMessage(peerFd, handler)) {
        Drop(peerFd);
        break;
      }
    }
  }
  // Expiry comes after reading, so a message that has already arrived is handled even if its
  // deadline just passed.
  const auto now = Clock::now();
  std::vector<int> late;
  for (const auto& [peerFd, peer] : peers_) {
    if (!peer.busy && peer.deadline <= now) late.push_back(peerFd);
  }
  for (const int peerFd : late) Drop(peerFd);
}

// Busy peers are left out, as their time stands still; with no other peer there is no deadline.
std::optional<InstanceServer::Clock::time_point> InstanceServer::NextDeadline() const {
  std::optional<Clock::time_point> next;
  for (const auto& [peerFd, peer] : peers_) {
    if (!peer.busy && (!next || peer.deadline < *next)) next = peer.deadline;
  }
  return next;
}

bool HandToRunningInstance(const std::filesystem::path& folder, const std::string& name,
                           std::u16string_view text) {
  sockaddr_un address{};
  if (!FillAddress(folder / name, &address)) return false;
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // The server's user is checked before any text is sent to it.
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && PeerRunsAs(fd, getuid()) &&
            SendMessage(fd, InstanceMessage::kCommandLine, text);
  uint8_t done = 0;
  // Handled means answered: a modal dialog opened by the command keeps us here.
  ok = ok && ReadAll(fd, &done, 1) && done == 1;
  // A text such as "*x" stops at the command line; "a.mid" or an empty one adds a play request.
  // That one gets no answer, so true means only that it was sent.
  if (ok && (text.empty() || text[0] != u'*')) ok = SendMessage(fd, InstanceMessage::kPlayRequest, {});
  close(fd);
  return ok;
}

}  // namespace miravo::platform
