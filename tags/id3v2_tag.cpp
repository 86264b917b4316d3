#include "tags/id3v2_tag.h"

#include <errno.h>

#include <algorithm>
#include <new>

#include "platform/byte_order.h"
#include "tags/file_excerpt.h"
#include "tags/id3v2_frame_ids.h"

namespace miravo::tags {

namespace {

using platform::Syncsafe32;

constexpr size_t kHeaderBytes = 10;

enum HeaderFlag : uint8_t { kUnsynchronised = 0x80, kExtendedHeader = 0x40 };
enum V24FrameFlag : uint16_t { kFrameUnsynchronised = 0x0002, kDataLengthIndicator = 0x0001 };

uint32_t BigEndianAt(std::span<const uint8_t> b, size_t count) {
  uint32_t value = 0;
  for (size_t i = 0; i < count; ++i) value = value << 8 | b[i];
  return value;
}

// Undoes unsynchronisation: a 0x00 that directly follows a 0xFF of the
// stored bytes was inserted by the writer and is dropped.
std::vector<uint8_t> Resynchronise(std::span<const uint8_t> stored) {
  std::vector<uint8_t> out;
  out.reserve(stored.size());
  for (size_t i = 0; i < stored.size(); ++i) {
    if (stored[i] == 0x00 && i > 0 && stored[i - 1] == 0xFF) continue;
    out.push_back(stored[i]);
  }
  return out;
}

// Where the frames begin: after the extended header when the flag says there
// is one. Its size field counts the rest of it in version 2.3 and the whole
// of it in version 2.4. A size past the end leaves no room for frames.
size_t FirstFrameOffset(std::span<const uint8_t> body, uint16_t version, uint8_t headerFlags) {
  if (version == 0x0200 || !(headerFlags & kExtendedHeader)) return 0;
  if (body.size() < 4) return body.size();
  const size_t declared = Syncsafe32(body.data());
  const size_t skip = version == 0x0400 ? std::max<size_t>(declared, 4) : declared + 4;
  return std::min(skip, body.size());
}

void AddFrame(std::multimap<uint32_t, CId3Frame>& frames, CId3Frame frame) {
  const uint32_t key = FrameId(std::string_view(frame.id.data(), frame.id.size()));
  frames.emplace_hint(frames.upper_bound(key), key, std::move(frame));
}

// Version 2.2: 3-byte id, 3-byte size, no flags. Zero padding reads as
// empty frames of the unknown id, six bytes each, as the format allows.
void ParseV22Frames(std::span<const uint8_t> body, std::multimap<uint32_t, CId3Frame>& frames) {
  size_t pos = 0;
  while (body.size() - pos >= 6) {
    const size_t size = BigEndianAt(body.subspan(pos + 3), 3);
    if (size > body.size() - pos - 6) break;
    CId3Frame frame;
    const std::string_view id =
        MapV22FrameId(std::string_view(reinterpret_cast<const char*>(body.data() + pos), 3));
    std::copy(id.begin(), id.end(), frame.id.begin());
    const auto data = body.subspan(pos + 6, size);
    frame.data.assign(data.begin(), data.end());
    AddFrame(frames, std::move(frame));
    pos += 6 + size;
  }
}

// Versions 2.3 and 2.4: 4-byte id, 4-byte size (syncsafe in 2.4), 2 flag
// bytes. Four zero id bytes begin the padding. In 2.4 unsynchronisation and
// the data length indicator belong to each frame, since its size counts the
// bytes as stored.
void ParseV23Frames(std::span<const uint8_t> body, bool v24, bool tagUnsynchronised,
                    std::multimap<uint32_t, CId3Frame>& frames) {
  size_t pos = 0;
  while (body.size() - pos >= kHeaderBytes) {
    const auto header = body.subspan(pos, kHeaderBytes);
    if (header[0] == 0 && header[1] == 0 && header[2] == 0 && header[3] == 0) break;
    const size_t size = v24 ? Syncsafe32(&header[4]) : BigEndianAt(header.subspan(4), 4);
    if (size > body.size() - pos - kHeaderBytes) break;
    CId3Frame frame;
    std::copy(header.begin(), header.begin() + 4, frame.id.begin());
    frame.flags = static_cast<uint16_t>(header[8] << 8 | header[9]);
    auto data = body.subspan(pos + kHeaderBytes, size);
    if (v24 && (frame.flags & kDataLengthIndicator)) data = data.subspan(std::min<size_t>(4, data.size()));
    if (v24 && (tagUnsynchronised || (frame.flags & kFrameUnsynchronised))) {
      frame.data = Resynchronise(data);
    } else {
      frame.data.assign(data.begin(), data.end());
    }
    AddFrame(frames, std::move(frame));
    pos += kHeaderBytes + size;
  }
}

}  // namespace

int CId3tagv2::Parse(std::span<const uint8_t> fileBytes) {
  *this = CId3tagv2{};
  if (fileBytes.size() < kHeaderBytes) return -1;
  if (fileBytes[0] != 'I' || fileBytes[1] != 'D' || fileBytes[2] != '3') return -1;
  uint16_t tagVersion = static_cast<uint16_t>(fileBytes[3] << 8 | fileBytes[4]);
  if (tagVersion != 0x0200 && tagVersion != 0x0300 && tagVersion != 0x0301 && tagVersion != 0x0400) return -1;
  if (tagVersion == 0x0301) tagVersion = 0x0400;
  const uint8_t headerFlags = fileBytes[5];
  const size_t tagSize = Syncsafe32(&fileBytes[6]);
  if (tagSize > fileBytes.size() - kHeaderBytes) return -1;  // the file ends inside the tag

  try {
    const auto stored = fileBytes.subspan(kHeaderBytes, tagSize);
    const bool unsynchronised = headerFlags & kUnsynchronised;
    std::vector<uint8_t> body;
    if (unsynchronised && tagVersion != 0x0400) {
      body = Resynchronise(stored);
    } else {
      body.assign(stored.begin(), stored.end());
    }
    const std::span<const uint8_t> frameBytes =
        std::span<const uint8_t>(body).subspan(FirstFrameOffset(body, tagVersion, headerFlags));
    std::multimap<uint32_t, CId3Frame> parsed;
    if (tagVersion == 0x0200) {
      ParseV22Frames(frameBytes, parsed);
    } else {
      ParseV23Frames(frameBytes, tagVersion == 0x0400, unsynchronised, parsed);
    }
    frames = std::move(parsed);
  } catch (const std::bad_alloc&) {
    return ENOMEM;
  }
  version = tagVersion;
  hasTag = true;
  return 0;
}

int CId3tagv2::Load(const std::string& path) {
  *this = CId3tagv2{};
  const FileExcerpt file(path);
  if (file.error() != 0) return file.error();
  return Parse(file.bytes());
}

}  // namespace miravo::tags
