#include "engine/plugin_host.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/byte_order.h"

extern char** environ;

namespace miravo::engine {

std::unique_ptr<PluginHost> PluginHost::Start(const HostCommand& command, std::string* error) {
  if (command.argv.empty()) {
    *error = "no plug-in host to start";
    return nullptr;
  }
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
    *error = "no socket for the plug-in host: " + std::generic_category().message(errno);
    return nullptr;
  }
  // The host's end becomes its standard input and output; ours stays ours.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pair[1], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, pair[1], STDOUT_FILENO);
  if (!command.workingFolder.empty())
    posix_spawn_file_actions_addchdir_np(&actions, command.workingFolder.c_str());
  std::vector<char*> argv;
  for (const std::string& a : command.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // The player's environment, with the command's variables in place of
  // the same names.
  std::vector<char*> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view entry(*e);
    const std::string_view name = entry.substr(0, entry.find('=') + 1);
    const bool replaced = std::any_of(command.environment.begin(), command.environment.end(),
                                      [&](const std::string& v) { return v.starts_with(name); });
    if (!replaced) env.push_back(*e);
  }
  for (const std::string& v : command.environment) env.push_back(const_cast<char*>(v.c_str()));
  env.push_back(nullptr);
  // The host leads a process group of its own. Wine may run a Windows
  // host as a second process beside the one we start (a 64-bit program
  // under the 32-bit loader is started by "start.exe /exec"); that process
  // stays in the group, so ending the group ends it at once, where waiting
  // for Wine to end it would leave a hung plug-in running for a while.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  const std::string& program = command.argv[0];
  pid_t pid = -1;
  // posix_spawnp: "wine" is looked up on the PATH, a host given by its
  // path is started as it is.
  const int spawned = posix_spawnp(&pid, program.c_str(), &actions, &attributes, argv.data(), env.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  close(pair[1]);
  if (spawned != 0) {
    close(pair[0]);
    *error = "the plug-in host " + program + " does not start: " + std::generic_category().message(spawned);
    return nullptr;
  }
  std::unique_ptr<PluginHost> host(new PluginHost);
  host->socket_ = pair[0];
  host->pid_ = pid;
  return host;
}

PluginHost::~PluginHost() {
  if (alive()) Close();
  Kill();
}

bool PluginHost::Send(const std::vector<uint8_t>& frame) { return SendBytes(frame.data(), frame.size()); }

std::optional<plugin::Frame> PluginHost::Receive(std::chrono::milliseconds timeout) {
  const auto until = Clock::now() + timeout;
  uint8_t buffer[64 * 1024];
  while (alive()) {
    if (auto frame = reader_.Next()) return frame;
    if (reader_.broken()) break;
    const size_t n = ReceiveSome(buffer, sizeof buffer, until);
    if (n == 0) break;
    reader_.Add({buffer, n});
  }
  // Too late, gone, or nonsense: the host is of no more use.
  Kill();
  return std::nullopt;
}

std::optional<plugin::Description> PluginHost::Describe(std::chrono::milliseconds timeout) {
  if (!Send(plugin::EncodeDescribe())) return std::nullopt;
  const std::optional<plugin::Frame> frame = Receive(timeout);
  std::optional<plugin::Description> description = frame ? plugin::DecodeDescribed(*frame) : std::nullopt;
  if (frame && !description) Kill();
  return description;
}

plugin::OpenResult PluginHost::Open(const std::string& path, const plugin::SoundInfo& requested,
                                    std::chrono::milliseconds timeout) {
  if (!Send(plugin::EncodeOpen(path, requested))) return {};
  const std::optional<plugin::Frame> frame = Receive(timeout);
  const std::optional<plugin::OpenResult> result = frame ? plugin::DecodeOpened(*frame) : std::nullopt;
  if (frame && !result) Kill();
  return result.value_or(plugin::OpenResult{});
}

size_t PluginHost::Render(uint8_t* out, uint32_t atLeast, uint32_t unit, std::chrono::milliseconds timeout) {
  // The feeder's path: no frame objects, the PCM read straight into `out`.
  if (atLeast == 0 || unit == 0 || uint64_t{atLeast} + unit - 1 > plugin::kMaxRender || !alive()) return 0;
  const uint32_t bytes = atLeast + unit - 1;  // the most the answer may bring
  if (reader_.buffered() != 0) {              // an answer nobody asked for
    Kill();
    return 0;
  }
  const auto until = Clock::now() + timeout;
  std::array<uint8_t, plugin::kRenderFrameBytes> request{};
  plugin::EncodeRender(atLeast, unit, request);
  if (!SendBytes(request.data(), request.size())) return 0;
  // The length first: a frame that cannot be the answer is refused before
  // waiting for more of it.
  uint8_t head[plugin::kFrameHeadBytes];
  if (!ReceiveBytes(head, 4, until)) return 0;
  const uint32_t length = platform::LittleEndian32(head);
  if (length == 0 || length - 1 > bytes) {
    Kill();  // more than was asked for, or no frame at all: not a host we can trust
    return 0;
  }
  if (!ReceiveBytes(head + 4, 1, until)) return 0;
  if (head[4] != static_cast<uint8_t>(plugin::Type::kRendered)) {
    Kill();
    return 0;
  }
  if (!ReceiveBytes(out, length - 1, until)) return 0;
  return length - 1;
}

bool PluginHost::SendBytes(const uint8_t* data, size_t size) {
  size_t sent = 0;
  while (alive() && sent < size) {
    // MSG_NOSIGNAL: a host that is gone is an error here, not a signal.
    const ssize_t n = send(socket_, data + sent, size - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      Kill();
      return false;
    }
    sent += static_cast<size_t>(n);
  }
  return alive();
}

size_t PluginHost::ReceiveSome(uint8_t* data, size_t size, Clock::time_point until) {
  while (alive()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    if (left < 0) return 0;
    pollfd p{socket_, POLLIN, 0};
    const int ready = poll(&p, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return 0;
    const ssize_t n = recv(socket_, data, size, 0);
    if (n < 0 && errno == EINTR) continue;
    return n > 0 ? static_cast<size_t>(n) : 0;
  }
  return 0;
}

bool PluginHost::ReceiveBytes(uint8_t* data, size_t size, Clock::time_point until) {
  size_t got = 0;
  while (got < size) {
    const size_t n = ReceiveSome(data + got, size - got, until);
    if (n == 0) break;
    got += n;
  }
  if (got == size) return true;
  Kill();  // too late, gone, or cut short
  return false;
}

bool PluginHost::SetPosition(uint32_t milliseconds, std::chrono::milliseconds timeout) {
  if (!Send(plugin::EncodeSetPosition(milliseconds))) return false;
  const std::optional<plugin::Frame> frame = Receive(timeout);
  return frame && frame->type == plugin::Type::kDone;
}

void PluginHost::Close(std::chrono::milliseconds timeout) {
  if (Send(plugin::EncodeClose())) Receive(timeout);
  Kill();
}

void PluginHost::Kill() {
  if (socket_ >= 0) {
    close(socket_);
    socket_ = -1;
  }
  if (pid_ > 0) {
    // A host that has closed ends by itself; one that hangs is ended. The
    // group is ended before the host is reaped: until then its number
    // cannot name another group.
    bool ended = false;
    for (int i = 0; i < 50 && !ended; ++i) {
      siginfo_t info{};
      ended =
          waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid_;
      if (!ended && i == 10) kill(-pid_, SIGKILL);
      if (!ended) usleep(2000);
    }
    kill(-pid_, SIGKILL);  // what is left of the group: Wine's second process
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }
}

}  // namespace miravo::engine
