#include "engine/wav_file_writer.h"

#include <fcntl.h>
#include <limits.h>  // NAME_MAX
#include <stdio.h>   // renameat2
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

std::FILE* CreateFileBeside(const std::filesystem::path& target, std::filesystem::path* temporary) {
  const std::filesystem::path folder =
      target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
  // A target name near the longest a folder takes leaves no room for the
  // dot and the suffix: the temporary name then holds only its beginning,
  // cut between UTF-8 characters.
  std::string name = target.filename().string();
  constexpr size_t kRoom = NAME_MAX - 10;  // "." and ".%08x"
  if (name.size() > kRoom) {
    size_t cut = kRoom;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    name.resize(cut);
  }
  // O_EXCL under a fresh name: never follows or reuses an existing entry, and
  // the new file gets the mode (umask applied) any new file would.
  std::random_device random;
  int fd = -1;
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, ".%08x", random());
    *temporary = folder / ("." + name + suffix);
    fd = ::open(temporary->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return nullptr;
  std::FILE* file = ::fdopen(fd, "wb");
  if (!file) {
    const int error = errno;
    ::close(fd);
    ::unlink(temporary->c_str());
    errno = error;
  }
  return file;
}

namespace {

int CloseBeforeMove(std::FILE* file, const std::filesystem::path& target, bool replace) {
  // A new name has nothing to lose and skips the wait for the disk.
  std::error_code ignored;
  const bool replacing = replace && std::filesystem::exists(target, ignored);
  int error = 0;
  if (std::fflush(file) != 0 || (replacing && ::fsync(::fileno(file)) != 0)) error = errno;
  if (std::fclose(file) != 0 && error == 0) error = errno;
  return error;
}

int MoveIntoPlace(const std::filesystem::path& temporary, const std::filesystem::path& target, bool replace) {
  if (replace) return ::rename(temporary.c_str(), target.c_str()) == 0 ? 0 : errno;
  if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system without that flag: a new link fails just the same on an
  // existing name, and the temporary name is then dropped.
  if (::link(temporary.c_str(), target.c_str()) != 0) return errno;
  ::unlink(temporary.c_str());
  return 0;
}

}  // namespace

Placement PlaceFinishedFile(std::FILE* file, const std::filesystem::path& temporary,
                            const std::filesystem::path& target, bool replace) {
  Placement placed;
  placed.error = CloseBeforeMove(file, target, replace);
  if (placed.error == 0) {
    placed.error = MoveIntoPlace(temporary, target, replace);
    placed.moving = placed.error != 0;
  }
  if (placed.error != 0) {
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
  }
  return placed;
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

bool WavFileWriter::Begin(const std::filesystem::path& target, const StreamHeader& header, bool replaceExisting) {
  Discard();
  error_.clear();
  dataBytes_ = 0;
  target_ = target;
  header_ = header;
  replaceExisting_ = replaceExisting;
  file_ = CreateFileBeside(target, &temporary_);
  if (!file_) return Fail(ErrnoText() + ": " + target.string());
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

bool WavFileWriter::Finish(std::optional<SampleLoop> loop, std::span<const uint8_t> chunks) {
  if (!file_) return false;
  std::vector<uint8_t> trailer =
      loop ? SmplChunk(static_cast<int>(platform::LittleEndian32(header_.data() + 24)), *loop)
           : std::vector<uint8_t>{};
  trailer.insert(trailer.end(), chunks.begin(), chunks.end());
  // A chunk after the data starts at an even offset.
  if (!trailer.empty() && dataBytes_ % 2 != 0) trailer.insert(trailer.begin(), 0);
  const uint64_t riffSize = 36 + dataBytes_ + trailer.size();
  if (riffSize > 0xFFFFFFFFu - 8) return Fail("too long for a WAV file: " + target_.string());
  if (!trailer.empty() && std::fwrite(trailer.data(), 1, trailer.size(), file_) != trailer.size()) {
    return Fail(ErrnoText() + ": " + target_.string());
  }
  StoreLittleEndian32(header_.data() + 4, static_cast<uint32_t>(riffSize));
  StoreLittleEndian32(header_.data() + 16, 16);
  StoreLittleEndian32(header_.data() + 40, static_cast<uint32_t>(dataBytes_));
  if (std::fseek(file_, 0, SEEK_SET) != 0 ||
      std::fwrite(header_.data(), 1, header_.size(), file_) != header_.size()) {
    return Fail(ErrnoText() + ": " + target_.string());
  }
  const Placement placed = PlaceFinishedFile(file_, temporary_, target_, replaceExisting_);
  file_ = nullptr;
  if (placed.error != 0) {
    error_ = std::generic_category().message(placed.error) + ": " + target_.string();
    return false;
  }
  return true;
}

}  // namespace miravo::engine
