// The texts of an ID3v2 tag: text frames, comments, WXXX and the genre.
#include "tags/id3v2_frame_ids.h"
#include "tags/id3v2_tag.h"
#include "tags/tag_text.h"

namespace miravo::tags {

namespace {

// The first string of a text frame: an encoding byte, then the text.
std::u16string TextFrameString(const CId3Frame& frame) {
  if (frame.data.empty()) return {};
  const std::span<const uint8_t> data(frame.data);
  return DecodeTagText(data[0], data.subspan(1)).text;
}

// COMM: encoding, 3 bytes of language, a description, then the comment. A
// frame too short for encoding and language holds nothing and is passed by.
// Descriptions starting "iTun" mark iTunes' private data, not a comment.
bool CommentText(const CId3Frame& frame, std::u16string& comment) {
  if (frame.data.size() < 4) return false;
  const uint8_t encoding = frame.data[0];
  const std::span<const uint8_t> rest = std::span<const uint8_t>(frame.data).subspan(4);
  const DecodedTagText description = DecodeTagText(encoding, rest);
  if (description.text.starts_with(u"iTun")) return false;
  comment = DecodeTagText(encoding, rest.subspan(description.consumed)).text;
  return true;
}

// WXXX: encoding, a description in it, then the URL, which the format writes
// in ISO-8859-1; some writers use the description's UTF-16 with a mark.
std::u16string UrlText(const CId3Frame& frame) {
  if (frame.data.empty()) return {};
  const uint8_t encoding = frame.data[0];
  const std::span<const uint8_t> rest = std::span<const uint8_t>(frame.data).subspan(1);
  const std::span<const uint8_t> url = rest.subspan(DecodeTagText(encoding, rest).consumed);
  const bool hasMark =
      url.size() > 1 && ((url[0] == 0xFF && url[1] == 0xFE) || (url[0] == 0xFE && url[1] == 0xFF));
  return DecodeTagText(encoding == 1 && hasMark ? 1 : 0, url).text;
}

}  // namespace

std::u16string CId3tagv2::GetFrameText(std::string_view id) const {
  if (id.size() != 4) return {};
  const uint32_t key = FrameId(id);
  const auto [first, last] = frames.equal_range(key);
  if (first == last) return {};
  if (id[0] == 'T') return TextFrameString(first->second);
  if (id == "COMM") {
    std::u16string comment;
    for (auto it = first; it != last; ++it) {
      if (CommentText(it->second, comment)) return comment;
    }
    return {};
  }
  if (id == "WXXX") return UrlText(first->second);
  return {};
}

std::u16string CId3tagv2::year() const { return GetFrameText(version < 0x0400 ? "TYER" : "TDRC"); }

std::u16string CId3tagv2::genre() const { return StripGenreReferences(GetFrameText("TCON")); }

std::u16string StripGenreReferences(std::u16string text) {
  while (text.starts_with(u'(')) {
    if (text.starts_with(u"((")) return text.substr(1);
    const size_t close = text.find(u')');
    if (close == std::u16string::npos) break;
    text.erase(0, close + 1);
  }
  return text;
}

}  // namespace miravo::tags
