// The loader's only access to the games' files: a regular file opened for
// reading, its size, and reads at an offset. Opening never blocks, whatever
// stands at the path (a FIFO or a device is refused). Not thread-safe; one
// loader owns one file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

namespace miravo::games {

class GameFile {
 public:
  // Nullopt when `path` is no regular file that can be opened for reading.
  static std::optional<GameFile> Open(const std::filesystem::path& path);

  GameFile(GameFile&& other) noexcept;
  GameFile& operator=(GameFile&& other) noexcept;
  GameFile(const GameFile&) = delete;
  GameFile& operator=(const GameFile&) = delete;
  ~GameFile();

  // Bytes in the file when it was opened.
  uint64_t size() const { return size_; }

  // Reads up to out.size() bytes at `offset`; returns how many were read
  // (fewer at the end of the file or on an error).
  size_t ReadAt(uint64_t offset, std::span<uint8_t> out) const;

  // Up to `maxBytes` bytes from `offset`, cut to the file's end.
  std::vector<uint8_t> Read(uint64_t offset, uint64_t maxBytes) const;

  // The last `maxBytes` bytes (all of a shorter file).
  std::vector<uint8_t> ReadTail(uint64_t maxBytes) const;

 private:
  GameFile(int fd, uint64_t size) : fd_(fd), size_(size) {}
  int fd_ = -1;
  uint64_t size_ = 0;
};

// The whole of a small side file (a ".pos" file, a loop list) of at most
// `maxBytes` bytes; nullopt when it cannot be opened or is larger.
std::optional<std::vector<uint8_t>> ReadSmallFile(const std::filesystem::path& path, uint64_t maxBytes);

}  // namespace miravo::games
