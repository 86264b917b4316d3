// A read-only view of a whole file, mapped rather than read, so that readers
// which look at a few places of a large file stay pure functions of bytes.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace miravo::playlist {

class MappedFile {
 public:
  // Opens and maps `path`. error() is 0 on success, else the errno of the
  // failed open, stat or map. An empty file maps to an empty span.
  explicit MappedFile(const std::string& path);
  ~MappedFile();
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  int error() const { return error_; }
  std::span<const uint8_t> bytes() const { return {data_, size_}; }

 private:
  int error_ = 0;
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

}  // namespace miravo::playlist
