// Writers of ID3 tags for tests: an ID3v1(.1) tag, and ID3v2.2/2.3/2.4 tags
// built frame by frame, with unsynchronisation and an extended header.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace miravo::testdata {

using Bytes = std::vector<uint8_t>;

struct Id3v1Fields {
  std::string title{}, artist{}, album{}, year{}, comment{};  // bytes as stored (CP932 or ASCII)
  std::optional<uint8_t> track{};                             // set: ID3v1.1, byte 125 = 0 and byte 126 = track
  uint8_t genre = 255;
  char fill = '\0';  // what fills each field after its text (zero or space)
};

// The 128 bytes of an ID3v1 tag; texts longer than their field are cut.
Bytes Id3v1Tag(const Id3v1Fields& fields);

// One string of an ID3v2 frame, without the encoding byte.
enum class Utf16Form { kLittleEndianMark, kBigEndianMark, kBigEndianNoMark };
Bytes ByteString(std::string_view bytes, bool terminate = true);  // encodings 0 and 3
Bytes Utf16String(std::u16string_view text, Utf16Form form, bool terminate = true);

// A frame's content: the encoding byte, then the given parts in order.
Bytes EncodedContent(uint8_t encoding, std::initializer_list<Bytes> parts);

struct Id3v2Frame {
  std::string id;  // three characters for version 2.2, else four
  Bytes data{};
  uint16_t flags = 0;  // ignored for version 2.2
};

struct Id3v2Layout {
  uint8_t major = 3;  // 2, 3 or 4
  uint8_t revision = 0;
  bool unsynchronise = false;  // sets the flag and inserts a 0 after every 0xFF
  Bytes extendedHeader{};      // written as given before the frames; sets the flag
  size_t padding = 0;          // zero bytes after the frames
};

// The whole tag, header included. In version 2.4 unsynchronisation is done
// per frame, so the frame sizes count the stored bytes.
Bytes Id3v2Tag(const Id3v2Layout& layout, const std::vector<Id3v2Frame>& frames);

// A 28-bit syncsafe integer, four bytes.
Bytes Syncsafe(uint32_t value);

// Inserts a 0x00 after every 0xFF.
Bytes Unsynchronise(std::span<const uint8_t> bytes);

Bytes Concat(std::initializer_list<Bytes> parts);

}  // namespace miravo::testdata
