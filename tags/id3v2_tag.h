// The ID3v2 tag at the start of a file (versions 2.2, 2.3 and 2.4): its
// frames, and the texts the program shows from them.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace miravo::tags {

struct CId3Frame {
  std::array<char, 4> id{};   // four-character id (version 2.2 ids mapped)
  std::vector<uint8_t> data;  // the frame's content, unsynchronisation undone
  uint16_t flags = 0;         // the header's two flag bytes; 0 for version 2.2
  size_t size() const { return data.size(); }
};

class CId3tagv2 {
 public:
  // Reads the tag of the file at `path`: 0 when read; -1 when the file has no
  // tag of a supported version or ends inside it; else the errno of the
  // failed open, or ENOMEM. Frames and header are reset first.
  int Load(const std::string& path);

  // The same for a file's bytes from its start: 0, -1 or ENOMEM.
  int Parse(std::span<const uint8_t> fileBytes);

  // The first string of the text frame `id` ("T…"), the comment of the first
  // COMM frame whose description does not begin with "iTun", or the URL of
  // WXXX; empty for other ids, missing frames and frames without data.
  std::u16string GetFrameText(std::string_view id) const;

  std::u16string title() const { return GetFrameText("TIT2"); }
  std::u16string artist() const { return GetFrameText("TPE1"); }
  std::u16string album() const { return GetFrameText("TALB"); }
  std::u16string track() const { return GetFrameText("TRCK"); }
  std::u16string comment() const { return GetFrameText("COMM"); }
  std::u16string year() const;   // TYER before version 2.4, TDRC from it
  std::u16string genre() const;  // TCON without its "(n)" genre references

  bool hasTag = false;
  uint16_t version = 0x0300;  // major × 256 + revision; 2.3.1 is kept as 0x0400
  // Keyed by FrameId(id); frames with the same id keep their order in the file.
  std::multimap<uint32_t, CId3Frame> frames;
};

// TCON cleaned of leading genre references: "(17)Rock" → "Rock", "(17)" → "",
// "((Live)" → "(Live)" (an escaped parenthesis). Reference numbers are
// dropped, never turned into names; an unclosed "(" is kept as text.
std::u16string StripGenreReferences(std::u16string text);

}  // namespace miravo::tags
