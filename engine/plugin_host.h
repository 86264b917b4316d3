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

#include "engine/plugin_protocol.h"

namespace miravo::engine {

class PluginHost {
 public:
  // Starts `hostProgram` for the plug-in `library`; nullptr with `error` set
  // when it cannot start.
  static std::unique_ptr<PluginHost> Start(const std::string& hostProgram, const std::string& library,
                                           std::string* error);
  // Closes the plug-in (briefly) and ends the host.
  ~PluginHost();
  PluginHost(const PluginHost&) = delete;
  PluginHost& operator=(const PluginHost&) = delete;

  // Initialises the plug-in and opens `path` with the requested description;
  // the description the plug-in filled in, or nullopt when it opened nothing
  // (or the host failed).
  std::optional<plugin::SoundInfo> Open(const std::string& path, const plugin::SoundInfo& requested,
                                        std::chrono::milliseconds timeout);
  // Up to `bytes` (at most plugin::kMaxRender) of PCM into `out`: what the
  // plug-in rendered; 0 at its end, or when the host is gone or did not
  // answer within `timeout` (it is ended then).
  size_t Render(uint8_t* out, uint32_t bytes, std::chrono::milliseconds timeout);
  bool SetPosition(uint32_t milliseconds, std::chrono::milliseconds timeout);
  // Closes and finalises the plug-in and lets the host end.
  void Close(std::chrono::milliseconds timeout = std::chrono::milliseconds(500));
  bool alive() const { return socket_ >= 0; }

 private:
  PluginHost() = default;
  bool Send(const std::vector<uint8_t>& frame);
  std::optional<plugin::Frame> Receive(std::chrono::milliseconds timeout);
  // Ends the host at once and waits for it.
  void Kill();

  int socket_ = -1;
  pid_t pid_ = -1;
  plugin::FrameReader reader_;
};

}  // namespace miravo::engine
