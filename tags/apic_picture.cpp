#include "tags/apic_picture.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "platform/byte_order.h"

namespace miravo::tags {

std::optional<ApicPicture> FindApicPicture(std::span<const uint8_t> head) {
  const size_t searchEnd = std::min(head.size() >= 4 ? head.size() - 3 : 0, kApicSearchBytes);
  size_t a = 0;
  while (a < searchEnd && !(head[a] == 'A' && head[a + 1] == 'P' && head[a + 2] == 'I' && head[a + 3] == 'C')) ++a;
  if (a >= searchEnd || a + 11 > head.size()) return std::nullopt;
  const bool v24 = head.size() >= 4 && head[0] == 'I' && head[1] == 'D' && head[2] == '3' && head[3] == 4;
  const uint32_t frameSize =
      v24 ? platform::Syncsafe32(head.data() + a + 4) : platform::BigEndian32(head.data() + a + 4);
  const size_t content = a + 10;  // after the frame header
  const uint8_t encoding = head[content];
  // The MIME type: Latin-1, ended by a zero.
  size_t at = content + 1;
  std::string mime;
  while (at < head.size() && head[at] != 0 && mime.size() < 64) mime.push_back(static_cast<char>(head[at++]));
  if (at >= head.size() || head[at] != 0) return std::nullopt;
  at += 2;  // the zero, then the picture type
  // The description, ended by one zero (Latin-1, UTF-8) or by two at an even
  // distance from its start (UTF-16).
  const bool wide = encoding == 1 || encoding == 2;
  if (wide) {
    while (at + 1 < head.size() && !(head[at] == 0 && head[at + 1] == 0)) at += 2;
    if (at + 1 >= head.size()) return std::nullopt;
    at += 2;
  } else {
    while (at < head.size() && head[at] != 0) ++at;
    if (at >= head.size()) return std::nullopt;
    at += 1;
  }
  const uint64_t header = at - content;
  if (frameSize <= header) return std::nullopt;  // no picture bytes left in the frame
  ApicPicture picture;
  for (char& c : mime) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  picture.format = mime.find("png") != std::string::npos ? ApicPicture::Format::kPng : ApicPicture::Format::kJpeg;
  picture.offset = at;
  picture.size = static_cast<uint32_t>(frameSize - header);
  return picture;
}

}  // namespace miravo::tags
