#include "tags/id3v1_tag.h"

#include <errno.h>

#include <string_view>

#include "platform/cp932.h"
#include "tags/id3_genres.h"
#include "tags/file_excerpt.h"

namespace miravo::tags {

namespace {

constexpr size_t kTagBytes = 128;

bool IsCp932LeadByte(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

// The field's bytes up to the first zero byte, character by character, so
// that a lead byte whose trail is missing is not kept; then without trailing
// spaces (a trail byte is never a space, so this cannot split a character).
std::string FieldText(std::span<const uint8_t> field) {
  size_t end = 0;
  while (end < field.size() && field[end] != 0) {
    if (IsCp932LeadByte(field[end])) {
      if (end + 1 >= field.size() || field[end + 1] == 0) break;
      end += 2;
    } else {
      ++end;
    }
  }
  while (end > 0 && field[end - 1] == ' ') --end;
  return std::string(reinterpret_cast<const char*>(field.data()), end);
}

std::u16string FromCp932(const std::string& bytes) { return platform::Cp932ToUtf16(bytes); }

}  // namespace

int CId3tagv1::Parse(std::span<const uint8_t> fileBytes) {
  *this = CId3tagv1{};
  if (fileBytes.size() < kTagBytes) return -1;
  const std::span<const uint8_t> tag = fileBytes.last(kTagBytes);
  if (tag[0] != 'T' || tag[1] != 'A' || tag[2] != 'G') return -1;

  hasTag = true;
  titleBytes = FieldText(tag.subspan(3, 30));
  artistBytes = FieldText(tag.subspan(33, 30));
  albumBytes = FieldText(tag.subspan(63, 30));
  yearBytes = FieldText(tag.subspan(93, 4));
  if (tag[125] == 0 && tag[126] != 0) {  // ID3v1.1: the comment gives two bytes to the track
    trackNumber = tag[126];
    commentBytes = FieldText(tag.subspan(97, 28));
  } else {
    commentBytes = FieldText(tag.subspan(97, 30));
  }
  genre = tag[127];
  return 0;
}

int CId3tagv1::Load(const std::string& path) {
  *this = CId3tagv1{};
  const FileExcerpt file(path);
  if (file.error() != 0) return file.error();
  if (file.bytes().size() < kTagBytes) return EINVAL;  // the seek before the start fails
  return Parse(file.bytes());
}

std::u16string CId3tagv1::title() const { return FromCp932(titleBytes); }
std::u16string CId3tagv1::artist() const { return FromCp932(artistBytes); }
std::u16string CId3tagv1::album() const { return FromCp932(albumBytes); }
std::u16string CId3tagv1::year() const { return FromCp932(yearBytes); }
std::u16string CId3tagv1::comment() const { return FromCp932(commentBytes); }

std::u16string CId3tagv1::track() const {
  if (trackNumber == 0) return {};
  const std::string digits = std::to_string(trackNumber);
  return std::u16string(digits.begin(), digits.end());
}

std::u16string CId3tagv1::GenreName() const {
  const std::string_view name = Id3v1GenreName(genre);
  return std::u16string(name.begin(), name.end());
}

}  // namespace miravo::tags
