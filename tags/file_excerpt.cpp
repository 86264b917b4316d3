#include "tags/file_excerpt.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "platform/byte_order.h"

namespace miravo::tags {

namespace {

constexpr int kMaxStackedId3v2Tags = 6;  // as many as any reader skips
constexpr size_t kId3v2HeaderBytes = 10;

// Reads up to `bytes` at `at`; a file that ends early leaves the rest as it was.
void ReadAt(int fd, uint8_t* to, size_t bytes, uint64_t at) {
  size_t done = 0;
  while (done < bytes) {
    const ssize_t n = pread(fd, to + done, bytes - done, static_cast<off_t>(at + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

// The end of the ID3v2 tags stacked at the start of the file, read header by header.
uint64_t EndOfLeadingTags(int fd, uint64_t size) {
  uint64_t pos = 0;
  for (int tag = 0; tag < kMaxStackedId3v2Tags && size - pos >= kId3v2HeaderBytes; ++tag) {
    uint8_t h[kId3v2HeaderBytes] = {};
    ReadAt(fd, h, sizeof h, pos);
    if (h[0] != 'I' || h[1] != 'D' || h[2] != '3') break;
    const uint64_t body = platform::Syncsafe32(h + 6);
    pos = std::min(size, pos + kId3v2HeaderBytes + body);
  }
  return pos;
}

}  // namespace

FileExcerpt::FileExcerpt(const std::string& path) {
  // Without blocking: a named pipe or a device never holds the caller up.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    error_ = errno;
    return;
  }
  struct stat info {};
  if (fstat(fd, &info) != 0) {
    error_ = errno;
  } else if (!S_ISREG(info.st_mode)) {
    error_ = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
  } else if (info.st_size > 0) {
    const auto size = static_cast<uint64_t>(info.st_size);
    void* image = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (image == MAP_FAILED) {
      error_ = errno;
    } else {
      data_ = static_cast<uint8_t*>(image);
      size_ = size;
      headBytes_ = static_cast<size_t>(std::min(size, EndOfLeadingTags(fd, size) + kBytesAfterTags));
      ReadAt(fd, data_, headBytes_, 0);
      const size_t tail = std::min<size_t>(kTailBytes, size_ - headBytes_);
      ReadAt(fd, data_ + size_ - tail, tail, size_ - tail);
    }
  }
  close(fd);
}

FileExcerpt::~FileExcerpt() {
  if (data_) munmap(data_, size_);
}

}  // namespace miravo::tags
