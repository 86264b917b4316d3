#include "engine/plugin_host.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <vector>

extern char** environ;

namespace miravo::engine {

namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

std::unique_ptr<PluginHost> PluginHost::Start(const std::string& hostProgram, const std::string& library,
                                              std::string* error) {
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
  std::vector<char*> argv = {const_cast<char*>(hostProgram.c_str()), const_cast<char*>(library.c_str()), nullptr};
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, hostProgram.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pair[1]);
  if (spawned != 0) {
    close(pair[0]);
    *error = "the plug-in host " + hostProgram + " does not start: " + std::generic_category().message(spawned);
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

bool PluginHost::Send(const std::vector<uint8_t>& frame) {
  size_t sent = 0;
  while (alive() && sent < frame.size()) {
    // MSG_NOSIGNAL: a host that is gone is an error here, not a signal.
    const ssize_t n = send(socket_, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      Kill();
      return false;
    }
    sent += static_cast<size_t>(n);
  }
  return alive();
}

std::optional<plugin::Frame> PluginHost::Receive(std::chrono::milliseconds timeout) {
  const auto until = Clock::now() + timeout;
  uint8_t buffer[64 * 1024];
  while (alive()) {
    if (auto frame = reader_.Next()) return frame;
    if (reader_.broken()) break;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    if (left < 0) break;
    pollfd p{socket_, POLLIN, 0};
    const int ready = poll(&p, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    const ssize_t n = recv(socket_, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    reader_.Add({buffer, static_cast<size_t>(n)});
  }
  // Too late, gone, or nonsense: the host is of no more use.
  Kill();
  return std::nullopt;
}

std::optional<plugin::SoundInfo> PluginHost::Open(const std::string& path, const plugin::SoundInfo& requested,
                                                  std::chrono::milliseconds timeout) {
  if (!Send(plugin::EncodeOpen(path, requested))) return std::nullopt;
  const std::optional<plugin::Frame> frame = Receive(timeout);
  const std::optional<plugin::OpenResult> result = frame ? plugin::DecodeOpened(*frame) : std::nullopt;
  if (frame && !result) Kill();
  if (!result || !result->ok) return std::nullopt;
  return result->info;
}

size_t PluginHost::Render(uint8_t* out, uint32_t bytes, std::chrono::milliseconds timeout) {
  bytes = std::min(bytes, plugin::kMaxRender);
  if (bytes == 0 || !Send(plugin::EncodeRender(bytes))) return 0;
  const std::optional<plugin::Frame> frame = Receive(timeout);
  if (!frame) return 0;
  if (frame->type != plugin::Type::kRendered || frame->body.size() > bytes) {
    Kill();  // more than was asked for, or another answer: not a host we can trust
    return 0;
  }
  if (!frame->body.empty()) std::memcpy(out, frame->body.data(), frame->body.size());
  return frame->body.size();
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
    // A host that has closed ends by itself; one that hangs is ended.
    int status = 0;
    for (int i = 0; i < 50; ++i) {
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return;
      }
      if (i == 10) kill(pid_, SIGKILL);
      usleep(2000);
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }
}

}  // namespace miravo::engine
