// Writes 16-bit PCM to a WAV file the safe way: everything goes to a
// temporary file beside the target, which replaces the target only when
// Finish has written the final sizes, so an interrupted or failed write never
// leaves a truncated file under the real name.
//
//   WavFileWriter wav;
//   if (!wav.Begin(path, BuildStreamHeader(2, 44100))) ... wav.error() ...
//   wav.Append(pcm); ...
//   wav.Finish(SampleLoop{start, end});
//
// The temporary file and its move into place are also offered on their own
// (CreateFileBeside, PlaceFinishedFile) for the writers of
// other formats.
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

// A new, empty file beside `target` (same folder, a hidden name of its own:
// "." + the target's name + "." + eight hex digits, the name shortened when
// that would be too long for the folder), open for writing, with
// the mode any new file gets; its path goes to `temporary`. Null, with errno
// set, when it cannot be made.
std::FILE* CreateFileBeside(const std::filesystem::path& target, std::filesystem::path* temporary);
// The last step of every such writer: flushes and closes the finished
// temporary file (when it replaces a file at `target`, its contents reach
// the disk first, so a crash leaves the old file or the new one, never an
// empty one) and gives it the name `target`. Without `replace` a file
// already there stays and the error is EEXIST. When a step fails the
// temporary file is removed.
struct Placement {
  int error = 0;        // 0: the file is in place
  bool moving = false;  // the move failed (the file itself was complete)
  // What failed, for a message: "cannot write" or "cannot move the file into place".
  const char* what() const { return moving ? "cannot move the file into place" : "cannot write"; }
};
Placement PlaceFinishedFile(std::FILE* file, const std::filesystem::path& temporary,
                            const std::filesystem::path& target, bool replace);

class WavFileWriter {
 public:
  WavFileWriter() = default;
  ~WavFileWriter();  // an unfinished file is removed, the target untouched
  WavFileWriter(const WavFileWriter&) = delete;
  WavFileWriter& operator=(const WavFileWriter&) = delete;

  // Creates the temporary file and writes `header` (sizes are set by Finish).
  // Without `replaceExisting`, Finish fails ("File exists") rather than
  // replace a file at the target.
  bool Begin(const std::filesystem::path& target, const StreamHeader& header, bool replaceExisting = true);
  // False once a write has failed or the data would exceed kWavMaxDataBytes.
  bool Append(std::span<const uint8_t> pcm);
  // Sets the sizes, adds the loop chunk if given and then `chunks` (whole
  // RIFF chunks, headers and padding included), and renames the file into
  // place. False (and nothing at the target changed) on any failure.
  bool Finish(std::optional<SampleLoop> loop = std::nullopt, std::span<const uint8_t> chunks = {});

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
  bool replaceExisting_ = true;
  std::string error_;
};

}  // namespace miravo::engine
