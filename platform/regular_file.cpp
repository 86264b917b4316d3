/*
 * Opens a path, checks what was really opened and reads a limited number of bytes from its start
 * or end.
 */
#include "platform/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace miravo::platform {

int OpenRegularFile(const std::filesystem::path& path, uint64_t* size) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return -1;
  struct stat info {};
  // Asking the descriptor, not the path, means the file checked is the file read, even if the path
  // is replaced meanwhile.
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    return -1;
  }
  if (size) *size = static_cast<uint64_t>(std::max<off_t>(info.st_size, 0));
  return fd;
}

std::optional<std::vector<uint8_t>> ReadRegularFile(const std::filesystem::path& path, uint64_t maxBytes,
                                                    bool fromEnd) {
  uint64_t size = 0;
  const int fd = OpenRegularFile(path, &size);
  if (fd < 0) return std::nullopt;
  const uint64_t take = std::min(size, maxBytes);
  std::vector<uint8_t> bytes(static_cast<size_t>(take));
  // With 1000 bytes on disk and a limit of 300, reading from the end starts at 700.
  const auto offset = static_cast<off_t>(fromEnd ? size - take : 0);
  size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = pread(fd, bytes.data() + got, bytes.size() - got, offset + static_cast<off_t>(got));
    if (n <= 0) break;  // the file shrank, or an error: what was read stays
    got += static_cast<size_t>(n);
  }
  close(fd);
  // An empty file gives an empty vector, not nullopt.
  bytes.resize(got);
  return bytes;
}

}  // namespace miravo::platform
