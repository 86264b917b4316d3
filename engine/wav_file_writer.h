// Writes 16-bit PCM to a WAV file the safe way: everything goes to a
// temporary file beside the target, which replaces the target only when
// Finish has written the final sizes, so an interrupted or failed write never
// leaves a truncated file under the real name.
//
//   WavFileWriter wav;
//   if (!wav.Begin(path, BuildStreamHeader(2, 44100))) ... wav.error() ...
//   wav.Append(pcm); ...
//   wav.Finish(SampleLoop{start, end});
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/stream_header.h"

namespace miravo::engine {

// The most PCM a RIFF file can describe with its 32-bit sizes here (the
// header and a loop chunk must still fit).
inline constexpr uint64_t kWavMaxDataBytes = 0x7FFF0000;

// A forward loop for samplers, in frames: the first frame of the loop and
// the frame after its last one.
struct SampleLoop {
  int64_t start = 0;
  int64_t end = 0;
};

// A RIFF "smpl" chunk (header included) with one forward loop. The chunk
// stores the loop's last frame (end − 1), as the format counts it.
std::vector<uint8_t> SmplChunk(int rate, SampleLoop loop);

class WavFileWriter {
 public:
  WavFileWriter() = default;
  ~WavFileWriter();  // an unfinished file is removed, the target untouched
  WavFileWriter(const WavFileWriter&) = delete;
  WavFileWriter& operator=(const WavFileWriter&) = delete;

  // Creates the temporary file and writes `header` (sizes are set by Finish).
  bool Begin(const std::filesystem::path& target, const StreamHeader& header);
  // False once a write has failed or the data would exceed kWavMaxDataBytes.
  bool Append(std::span<const uint8_t> pcm);
  // Sets the sizes, adds the loop chunk if given, and renames the file into
  // place. False (and nothing at the target changed) on any failure.
  bool Finish(std::optional<SampleLoop> loop = std::nullopt);

  uint64_t dataBytes() const { return dataBytes_; }
  // What went wrong, for a message: the system's text and the path.
  const std::string& error() const { return error_; }

 private:
  bool Fail(const std::string& what);
  void Discard();

  std::FILE* file_ = nullptr;
  std::filesystem::path target_, temporary_;
  StreamHeader header_{};
  uint64_t dataBytes_ = 0;
  std::string error_;
};

}  // namespace miravo::engine
