/*
 * Builds ID3 tags from fields and frames that the caller supplies. Id3v1Tag fills a fixed block by
 * position. For ID3v2, ByteString and Utf16String make the strings, EncodedContent puts the
 * encoding byte before them, and Id3v2Tag adds frame headers, padding and the ten-byte tag header.
 * Frame ids and contents go in as given; the version decides how sizes are coded and where
 * unsynchronisation happens.
 */
#include "tools/testdata/id3_writer.h"

#include <algorithm>

namespace miravo::testdata {

namespace {

// Fills the whole field first and lays the text over it, so a text as long as the field or longer
// leaves no terminator. The tag must already reach offset + width.
void PutField(Bytes& tag, size_t offset, size_t width, std::string_view text, char fill) {
  std::fill_n(tag.begin() + static_cast<std::ptrdiff_t>(offset), width, static_cast<uint8_t>(fill));
  std::copy_n(text.begin(), std::min(width, text.size()), tag.begin() + static_cast<std::ptrdiff_t>(offset));
}

void PutBigEndian(Bytes& out, uint32_t value, int bytes) {
  for (int shift = (bytes - 1) * 8; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

}  // namespace

Bytes Id3v1Tag(const Id3v1Fields& f) {
  Bytes tag(128, 0);
  tag[0] = 'T';
  tag[1] = 'A';
  tag[2] = 'G';
  PutField(tag, 3, 30, f.title, f.fill);
  PutField(tag, 33, 30, f.artist, f.fill);
  PutField(tag, 63, 30, f.album, f.fill);
  PutField(tag, 93, 4, f.year, f.fill);
  // The track takes the last two bytes of the comment, which shrinks from 30 to 28. Byte 125 must
  // be zero even when the fill is a space, because that zero tells readers that a track number
  // follows.
  if (f.track) {
    PutField(tag, 97, 28, f.comment, f.fill);
    tag[125] = 0;
    tag[126] = *f.track;
  } else {
    PutField(tag, 97, 30, f.comment, f.fill);
  }
  tag[127] = f.genre;
  return tag;
}

Bytes ByteString(std::string_view bytes, bool terminate) {
  Bytes out(bytes.begin(), bytes.end());
  if (terminate) out.push_back(0);
  return out;
}

Bytes Utf16String(std::u16string_view text, Utf16Form form, bool terminate) {
  Bytes out;
  // The form without a mark is big-endian too. U+3042 is stored as 30 42, or as 42 30 after the
  // little-endian mark.
  const bool bigEndian = form != Utf16Form::kLittleEndianMark;
  if (form == Utf16Form::kLittleEndianMark) out = {0xFF, 0xFE};
  if (form == Utf16Form::kBigEndianMark) out = {0xFE, 0xFF};
  auto put = [&](char16_t unit) {
    const uint8_t high = static_cast<uint8_t>(unit >> 8), low = static_cast<uint8_t>(unit);
    out.push_back(bigEndian ? high : low);
    out.push_back(bigEndian ? low : high);
  };
  for (const char16_t unit : text) put(unit);
  // One zero unit, so two bytes.
  if (terminate) put(0);
  return out;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

Bytes EncodedContent(uint8_t encoding, std::initializer_list<Bytes> parts) {
  Bytes out{encoding};
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// Seven bits go into each byte, so none reaches 0x80 and the size can't imitate an MPEG sync. 257
// becomes 00 00 02 01; bits above the 28th are dropped.
Bytes Syncsafe(uint32_t value) {
  return {static_cast<uint8_t>(value >> 21 & 0x7F), static_cast<uint8_t>(value >> 14 & 0x7F),
          static_cast<uint8_t>(value >> 7 & 0x7F), static_cast<uint8_t>(value & 0x7F)};
}

Bytes Unsynchronise(std::span<const uint8_t> bytes) {
  Bytes out;
  for (const uint8_t b : bytes) {
    out.push_back(b);
    // Also applies to a final 0xFF: FF FB FF becomes FF 00 FB FF 00.
    if (b == 0xFF) out.push_back(0x00);
  }
  return out;
}

Bytes Id3v2Tag(const Id3v2Layout& layout, const std::vector<Id3v2Frame>& frames) {
  const bool perFrame = layout.major == 4 && layout.unsynchronise;
  Bytes body = layout.extendedHeader;
  for (const Id3v2Frame& frame : frames) {
    const Bytes data = perFrame ? Unsynchronise(frame.data) : frame.data;
    body.insert(body.end(), frame.id.begin(), frame.id.end());
    const uint32_t size = static_cast<uint32_t>(data.size());
    // Sizes below 128 look the same in 2.3 and 2.4, so only longer frames tell the codings apart:
    // 200 is 00 00 00 C8 in 2.3 and 00 00 01 48 in 2.4.
    if (layout.major == 2) {
      PutBigEndian(body, size, 3);
    } else if (layout.major == 3) {
      PutBigEndian(body, size, 4);
    } else {
      const Bytes safe = Syncsafe(size);
      body.insert(body.end(), safe.begin(), safe.end());
    }
    if (layout.major != 2) PutBigEndian(body, frame.flags, 2);
    body.insert(body.end(), data.begin(), data.end());
  }
  body.resize(body.size() + layout.padding, 0);
  // Before 2.4 the whole body is converted, extended header and frame headers included. This comes
  // after the frame sizes are written, so they count the bytes before conversion.
  if (layout.unsynchronise && !perFrame) body = Unsynchronise(body);

  uint8_t flags = 0;
  if (layout.unsynchronise) flags |= 0x80;
  if (!layout.extendedHeader.empty()) flags |= 0x40;
  Bytes tag{'I', 'D', '3', layout.major, layout.revision, flags};
  // Taken after unsynchronisation and padding, since it counts the stored bytes; the ten header
  // bytes are not part of it.
  const Bytes size = Syncsafe(static_cast<uint32_t>(body.size()));
  tag.insert(tag.end(), size.begin(), size.end());
  tag.insert(tag.end(), body.begin(), body.end());
  return tag;
}

}  // namespace miravo::testdata
