// The player's side of a plug-in host: starts miravo-kpi-host for one
// plug-in library, talks to it over a socket pair (engine/plugin_protocol.h)
// and never waits for it longer than the caller allows. A host that crashes,
// hangs or answers nonsense is ended, and every later call answers as a
// plug-in at its end does (no sound, no handle).
//
// Threads: one at a time (the UI thread for open, seek and close, the feeder
// for renders, never together, as the engine holds the feeder meanwhile).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/plugin_protocol.h"
#include "engine/plugin_source.h"

namespace miravo::engine {

// How a host is started for one plug-in: the program and its arguments
// (argv[0] is the program; "wine", the Windows host and the library for a
// Windows plug-in), the folder it runs in (empty: the player's), and
// variables added to the player's environment ("WINEPREFIX=…").
struct HostCommand {
  std::vector<std::string> argv;
  std::string workingFolder;
  std::vector<std::string> environment;
};

class PluginHost {
 public:
  // Starts the host; nullptr with `error` set when it cannot start.
  static std::unique_ptr<PluginHost> Start(const HostCommand& command, std::string* error);
  // The native host for `library`, in the player's folder.
  static std::unique_ptr<PluginHost> Start(const std::string& hostProgram, const std::string& library,
                                           std::string* error) {
    return Start(HostCommand{{hostProgram, library}, {}, {}}, error);
  }
  // Closes the plug-in (briefly) and ends the host.
  ~PluginHost();
  PluginHost(const PluginHost&) = delete;
  PluginHost& operator=(const PluginHost&) = delete;

  // What the plug-in declares (whether it has a record, its extensions);
  // nullopt when the host failed or did not answer in time.
  std::optional<plugin::Description> Describe(std::chrono::milliseconds timeout);
  // Initialises the plug-in and opens `path` with the requested description:
  // whether it did, and the description as the plug-in filled it in. A host
  // that failed opened nothing.
  plugin::OpenResult Open(const std::string& path, const plugin::SoundInfo& requested,
                          std::chrono::milliseconds timeout);
  // The plug-in's renders of `unit` bytes until there are `atLeast` (at
  // most atLeast + unit - 1 into `out`, which has room for them; their sum
  // no more than plugin::kMaxRender): the bytes rendered, fewer than
  // `atLeast` once the plug-in returned 0, and 0 when the host is gone or did
  // not answer within `timeout` (it is ended then). Allocates nothing.
  size_t Render(uint8_t* out, uint32_t atLeast, uint32_t unit, std::chrono::milliseconds timeout);
  // One render of up to `bytes`.
  size_t Render(uint8_t* out, uint32_t bytes, std::chrono::milliseconds timeout) {
    return Render(out, bytes, bytes, timeout);
  }
  bool SetPosition(uint32_t milliseconds, std::chrono::milliseconds timeout);
  // Closes and finalises the plug-in and lets the host end.
  void Close(std::chrono::milliseconds timeout = std::chrono::milliseconds(500));
  bool alive() const { return socket_ >= 0; }

 private:
  using Clock = std::chrono::steady_clock;
  PluginHost() = default;
  bool Send(const std::vector<uint8_t>& frame);
  bool SendBytes(const uint8_t* data, size_t size);
  // What has arrived (at most `size`, at least one byte) once the socket is
  // readable by `until`; 0 when it is not, or the host has gone.
  size_t ReceiveSome(uint8_t* data, size_t size, Clock::time_point until);
  // Exactly `size` bytes by `until`; the host is ended otherwise.
  bool ReceiveBytes(uint8_t* data, size_t size, Clock::time_point until);
  std::optional<plugin::Frame> Receive(std::chrono::milliseconds timeout);
  // Ends the host at once and waits for it.
  void Kill();

  int socket_ = -1;
  pid_t pid_ = -1;
  plugin::FrameReader reader_;
};

// A plug-in behind its host, as the plug-in source calls it.
class HostedPlugin final : public PluginConnection {
 public:
  struct Waits {
    std::chrono::milliseconds open{5000};   // starting the host included (Wine takes seconds)
    std::chrono::milliseconds render{110};  // one fill period: a later answer counts as the end
    std::chrono::milliseconds other{2000};  // set position, close
  };
  HostedPlugin(std::unique_ptr<PluginHost> host, Waits waits) : host_(std::move(host)), waits_(waits) {}

  plugin::OpenResult Open(const std::string& path, const plugin::SoundInfo& requested) override {
    return host_->Open(path, requested, waits_.open);
  }
  size_t Render(uint8_t* out, uint32_t atLeast, uint32_t unit) override {
    return host_->Render(out, atLeast, unit, waits_.render);
  }
  void SetPosition(uint32_t milliseconds) override { host_->SetPosition(milliseconds, waits_.other); }
  void Close() override { host_->Close(waits_.other); }

 private:
  std::unique_ptr<PluginHost> host_;
  Waits waits_;
};

}  // namespace miravo::engine
