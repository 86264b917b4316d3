// The ID3v1 (and v1.1) tag: the last 128 bytes of a file, texts in CP932.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace miravo::tags {

class CId3tagv1 {
 public:
  // Reads the tag of the file at `path`: 0 when read, -1 when the file has no
  // tag, else the errno of the failed open (EINVAL for a file shorter than
  // the 128 bytes of a tag). Every field is reset first.
  int Load(const std::string& path);

  // The same for a file's bytes (or at least its last 128): 0 or -1; a
  // span shorter than a tag has none.
  int Parse(std::span<const uint8_t> fileBytes);

  // Texts converted from CP932; empty without a tag.
  std::u16string title() const;
  std::u16string artist() const;
  std::u16string album() const;
  std::u16string year() const;
  std::u16string comment() const;
  std::u16string track() const;      // decimal; empty when 0
  std::u16string GenreName() const;  // empty for bytes without a name and 255

  bool hasTag = false;
  // Raw CP932 bytes without terminator or trailing spaces; a double-byte
  // character cut by the end of its field is dropped whole.
  std::string titleBytes, artistBytes, albumBytes, yearBytes, commentBytes;
  uint8_t genre = 255;      // 255: no tag read
  uint8_t trackNumber = 0;  // ID3v1.1 track number; 0 when absent
};

}  // namespace miravo::tags
