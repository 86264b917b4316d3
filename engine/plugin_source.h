// The kpi plug-in source (kind -3): a plug-in behind a connection (the
// plug-in host in the program), opened with the requested sound description,
// read with a carry of rendered bytes, ended by the plug-in's end or by a run
// of near-silent reads, scaled by the SPC and kpi gains, never looped.
//
// Threads: Open, Seek and Close on the UI thread while the feeder is not
// running or is held; Read and Fill on the feeder thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/audio_source.h"
#include "engine/audio_stream.h"
#include "engine/engine_state.h"
#include "engine/feeder_flags.h"
#include "engine/plugin_protocol.h"

namespace miravo::engine {

// One opened plug-in as the source calls it.
class PluginConnection {
 public:
  virtual ~PluginConnection() = default;
  // Initialise and open: whether the plug-in gave a handle (or has no
  // record at all), and the description as it filled it in.
  virtual plugin::OpenResult Open(const std::string& path, const plugin::SoundInfo& requested) = 0;
  // The plug-in's renders of `unit` bytes each until there are `atLeast`
  // (plugin::RenderInUnits): at most atLeast + unit - 1 bytes into `out`,
  // fewer than `atLeast` once the plug-in has returned 0 (or failed).
  virtual size_t Render(uint8_t* out, uint32_t atLeast, uint32_t unit) = 0;
  virtual void SetPosition(uint32_t milliseconds) = 0;
  // Close and finalise.
  virtual void Close() = 0;
};

// The description the source asks for: 48 kHz, stereo, 16 bits, length
// unknown, seekable.
inline constexpr plugin::SoundInfo kRequestedSoundInfo = {48000, 2, 16, 0xFFFFFFFF, 1, 0, 0, 0};
inline constexpr uint32_t kUnknownLength = 0xFFFFFFFF;

// The "::NNNN" that names sub-song NNNN of a file.
struct SubsongTarget {
  std::string file;                 // the target without the suffix
  std::optional<uint32_t> subsong;  // the suffix's number
};
SubsongTarget SplitSubsong(const std::string& target);

// How many near-silent reads in a row end a track of `loopLength` frames.
int32_t QuietReadLimit(int64_t loopLength);
// The factor for a file: the SPC gain (×2 … ×5 for spcKpiGain 2, 4, 8, 16)
// for ".spc" files, then kpiGain for every plug-in file; 1 where unchanged.
struct PluginGains {
  int32_t spcKpiGain = 1;
  int32_t kpiGain = 1;
};
void ApplyPluginGains(uint8_t* pcm, uint32_t bytes, const std::string& target, PluginGains gains);

class PluginSource : public AudioSource {
 public:
  // The longest read: one ring.
  static constexpr uint32_t kMaxReadBytes = AudioStream::RingBytes;
  // The rates a plug-in's stream may have.
  static constexpr uint32_t kMinRate = 1000;
  static constexpr uint32_t kMaxRate = 384000;

  PluginSource(EngineState& state, FeederFlags& flags) : state_(state), flags_(flags) {}

  // OpenPlugin: opens the target (a sub-song: the file before "::", then the
  // position sub-song × 1,000 ms), sets the stream's rate, channels, loop
  // length and total bytes from the description, then the position 0.
  // Anything but kOpened leaves the connection in place until Close.
  plugin::OpenStatus Open(std::unique_ptr<PluginConnection> connection, const std::string& target,
                          PluginGains gains);
  void Close();
  // A plug-in is loaded (opened or not): Close has work to do.
  bool IsOpen() const { return connection_ != nullptr; }
  const plugin::SoundInfo& info() const { return info_; }

  // PluginRead: `bytes` (at most kMaxReadBytes) of the plug-in's sound into
  // `destination` (fewer when it has ended or has been near-silent too
  // long), with the gains and the fade. Allocates nothing: the carry is
  // made at Open.
  uint32_t Read(uint8_t* destination, uint32_t bytes) override;
  void Fill(uint8_t* staging, uint32_t offset, uint32_t first, uint32_t second) override;
  // PluginSeek to `frames`: the position moves; the plug-in moves only when
  // it said it can seek.
  void Seek(int64_t frames);

 private:
  EngineState& state_;
  FeederFlags& flags_;
  std::unique_ptr<PluginConnection> connection_;
  plugin::SoundInfo info_{};
  std::string target_;
  PluginGains gains_;
  std::vector<uint8_t> carry_;  // a whole read and one render unit, from Open on
  size_t carryBytes_ = 0;       // rendered and not yet delivered, at its start
  uint32_t unit_ = 1024;        // bytes asked of each render
  int32_t quietRun_ = 0;
};

}  // namespace miravo::engine
