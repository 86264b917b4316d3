// The parts of a file that the tag and stream readers look at, read with
// bounded reads: the start (the ID3v2 tags there and kBytesAfterTags more)
// and the last kTailBytes (an ID3v1 tag). They are placed at their own
// offsets in an image as long as the file, so the readers stay pure
// functions of a whole file's bytes; the part between reads as zeros and
// costs no memory (untouched pages of an anonymous mapping).
//
// Nothing stays mapped from the file itself: another program cutting or
// rewriting it meanwhile makes the reads come back short, and what was not
// read stays zero, where a mapping of the file would fault.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace miravo::tags {

class FileExcerpt {
 public:
  // After the tags: ZIP local headers, a RIFF wrapper, the 64 KiB search for
  // the first frame and its Xing header all lie within this.
  static constexpr size_t kBytesAfterTags = size_t{256} * 1024;
  static constexpr size_t kTailBytes = 128;

  // Reads `path`. error() is 0 on success, else the errno of the failed
  // open, stat or allocation. An empty file gives an empty span.
  explicit FileExcerpt(const std::string& path);
  ~FileExcerpt();
  FileExcerpt(const FileExcerpt&) = delete;
  FileExcerpt& operator=(const FileExcerpt&) = delete;

  int error() const { return error_; }
  std::span<const uint8_t> bytes() const { return {data_, size_}; }
  // Where the read start ends: bytes from here up to the tail are zeros.
  size_t headBytes() const { return headBytes_; }

 private:
  int error_ = 0;
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
  size_t headBytes_ = 0;
};

}  // namespace miravo::tags
