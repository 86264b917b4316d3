/*
 * Wraps one file descriptor that is checked once at opening and closed by its single owner. Read
 * and ReadTail clamp the request to the size recorded by Open and go through ReadAt, which uses
 * pread and so leaves no file position to share between calls.
 */
#include "games/game_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace miravo::games {

std::optional<GameFile> GameFile::Open(const std::filesystem::path& path) {
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0) {
    ::close(fd);
    return std::nullopt;
  }
  // The flag was needed only for the opening; if it cannot be cleared, the file is still returned.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return GameFile(fd, static_cast<uint64_t>(info.st_size));
}

// The source is left with −1, so its destructor does not close the descriptor a second time.
GameFile::GameFile(GameFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), size_(std::exchange(other.size_, 0)) {}

GameFile& GameFile::operator=(GameFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

GameFile::~GameFile() {
  if (fd_ >= 0) ::close(fd_);
}

size_t GameFile::ReadAt(uint64_t offset, std::span<uint8_t> out) const {
  size_t done = 0;
  while (done < out.size()) {
    const ssize_t n = ::pread(fd_, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    // 0 is the end of the file, a negative value an error; both keep what was read so far.
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

std::vector<uint8_t> GameFile::Read(uint64_t offset, uint64_t maxBytes) const {
  // Also keeps size_ - offset below from wrapping.
  if (offset >= size_) return {};
  std::vector<uint8_t> bytes(static_cast<size_t>(std::min(maxBytes, size_ - offset)));
  // Drops the zero-filled rest when fewer bytes arrive than the recorded size promised.
  bytes.resize(ReadAt(offset, bytes));
  return bytes;
}

std::vector<uint8_t> GameFile::ReadTail(uint64_t maxBytes) const {
  const uint64_t count = std::min(maxBytes, size_);
  return Read(size_ - count, count);
}

std::optional<std::vector<uint8_t>> ReadSmallFile(const std::filesystem::path& path, uint64_t maxBytes) {
  const auto file = GameFile::Open(path);
  if (!file || file->size() > maxBytes) return std::nullopt;
  return file->Read(0, file->size());
}

}  // namespace miravo::games
