#include "engine/wav_file_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <system_error>

#include "platform/byte_order.h"

namespace miravo::engine {
using platform::AppendLittleEndian32;
using platform::StoreLittleEndian32;

namespace {
// The text of errno; std::strerror may share one buffer between threads,
// and renders run beside the player's own threads.
std::string ErrnoText() { return std::generic_category().message(errno); }
}  // namespace

std::vector<uint8_t> SmplChunk(int rate, SampleLoop loop) {
  std::vector<uint8_t> chunk{'s', 'm', 'p', 'l'};
  AppendLittleEndian32(chunk, 36 + 24);
  AppendLittleEndian32(chunk, 0);                                                         // manufacturer
  AppendLittleEndian32(chunk, 0);                                                         // product
  AppendLittleEndian32(chunk, rate > 0 ? static_cast<uint32_t>(1000000000u / rate) : 0);  // sample period, ns
  AppendLittleEndian32(chunk, 60);                                                        // MIDI unity note
  AppendLittleEndian32(chunk, 0);                                                         // pitch fraction
  AppendLittleEndian32(chunk, 0);                                                         // SMPTE format
  AppendLittleEndian32(chunk, 0);                                                         // SMPTE offset
  AppendLittleEndian32(chunk, 1);                                                         // loops
  AppendLittleEndian32(chunk, 0);                                                         // sampler data
  AppendLittleEndian32(chunk, 0);                                                         // cue point id
  AppendLittleEndian32(chunk, 0);                                                         // forward
  AppendLittleEndian32(chunk, static_cast<uint32_t>(loop.start));
  AppendLittleEndian32(chunk, static_cast<uint32_t>(loop.end - 1));
  AppendLittleEndian32(chunk, 0);  // fraction
  AppendLittleEndian32(chunk, 0);  // play count: endless
  return chunk;
}

WavFileWriter::~WavFileWriter() { Discard(); }

bool WavFileWriter::Fail(const std::string& what) {
  if (error_.empty()) error_ = what;
  Discard();
  return false;
}

void WavFileWriter::Discard() {
  if (file_) {
    std::fclose(file_);
    file_ = nullptr;
    std::error_code ignored;
    std::filesystem::remove(temporary_, ignored);
  }
}

bool WavFileWriter::Begin(const std::filesystem::path& target, const StreamHeader& header) {
  Discard();
  error_.clear();
  dataBytes_ = 0;
  target_ = target;
  header_ = header;
  const std::filesystem::path folder =
      target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
  // O_EXCL under a fresh name: never follows or reuses an existing entry, and
  // the new file gets the mode (umask applied) any new file would.
  std::random_device random;
  int fd = -1;
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, ".%08x", random());
    temporary_ = folder / ("." + target.filename().string() + suffix);
    fd = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return Fail(ErrnoText() + ": " + target.string());
  file_ = ::fdopen(fd, "wb");
  if (!file_) {
    ::close(fd);
    std::error_code ignored;
    std::filesystem::remove(temporary_, ignored);
    return Fail(ErrnoText() + ": " + target.string());
  }
  if (std::fwrite(header_.data(), 1, header_.size(), file_) != header_.size()) {
    return Fail(ErrnoText() + ": " + target.string());
  }
  return true;
}

bool WavFileWriter::Append(std::span<const uint8_t> pcm) {
  if (!file_) return false;
  if (dataBytes_ + pcm.size() > kWavMaxDataBytes) return Fail("too long for a WAV file: " + target_.string());
  if (std::fwrite(pcm.data(), 1, pcm.size(), file_) != pcm.size()) {
    return Fail(ErrnoText() + ": " + target_.string());
  }
  dataBytes_ += pcm.size();
  return true;
}

bool WavFileWriter::Finish(std::optional<SampleLoop> loop) {
  if (!file_) return false;
  const std::vector<uint8_t> smpl =
      loop ? SmplChunk(static_cast<int>(platform::LittleEndian32(header_.data() + 24)), *loop)
           : std::vector<uint8_t>{};
  if (!smpl.empty() && std::fwrite(smpl.data(), 1, smpl.size(), file_) != smpl.size()) {
    return Fail(ErrnoText() + ": " + target_.string());
  }
  StoreLittleEndian32(header_.data() + 4, static_cast<uint32_t>(36 + dataBytes_ + smpl.size()));
  StoreLittleEndian32(header_.data() + 16, 16);
  StoreLittleEndian32(header_.data() + 40, static_cast<uint32_t>(dataBytes_));
  // Replacing a file: its new contents reach the disk before the rename, so
  // a crash leaves the old file or the new one, never an empty one. A new
  // name has nothing to lose and skips the wait.
  std::error_code exists;
  const bool replacing = std::filesystem::exists(target_, exists);
  if (std::fseek(file_, 0, SEEK_SET) != 0 ||
      std::fwrite(header_.data(), 1, header_.size(), file_) != header_.size() || std::fflush(file_) != 0 ||
      (replacing && ::fsync(::fileno(file_)) != 0)) {
    return Fail(ErrnoText() + ": " + target_.string());
  }
  const int closed = std::fclose(file_);
  file_ = nullptr;
  std::error_code ec;
  if (closed != 0) {
    std::filesystem::remove(temporary_, ec);
    return Fail(ErrnoText() + ": " + target_.string());
  }
  std::filesystem::rename(temporary_, target_, ec);
  if (ec) {
    error_ = ec.message() + ": " + target_.string();
    std::filesystem::remove(temporary_, ec);
    return false;
  }
  return true;
}

}  // namespace miravo::engine
