#include "tags/tag_text.h"

#include <string_view>

#include "platform/cp932.h"
#include "platform/utf.h"

namespace miravo::tags {

namespace {

// The string of single bytes up to the first zero byte.
DecodedTagText ByteString(std::span<const uint8_t> bytes, bool utf8) {
  size_t end = 0;
  while (end < bytes.size() && bytes[end] != 0) ++end;
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), end);
  DecodedTagText out;
  out.text = utf8 ? platform::Utf8ToUtf16(text, kMaxTextUnits) : platform::Cp932ToUtf16(text, kMaxTextUnits);
  out.consumed = end < bytes.size() ? end + 1 : end;
  return out;
}

// 16-bit units from `start` up to the first zero unit, in the given byte
// order; the text is kept only when `keepText`.
DecodedTagText UnitString(std::span<const uint8_t> bytes, size_t start, bool bigEndian, bool keepText) {
  DecodedTagText out;
  size_t i = start;
  bool terminated = false;
  for (; i + 1 < bytes.size(); i += 2) {
    const char16_t unit = bigEndian ? static_cast<char16_t>(bytes[i] << 8 | bytes[i + 1])
                                    : static_cast<char16_t>(bytes[i + 1] << 8 | bytes[i]);
    if (unit == 0) {
      terminated = true;
      break;
    }
    if (keepText && out.text.size() <= kMaxTextUnits) out.text += unit;
  }
  out.consumed = terminated ? i + 2 : bytes.size();
  out.text.resize(platform::Utf16CutLength(out.text, kMaxTextUnits));
  return out;
}

}  // namespace

DecodedTagText DecodeTagText(uint8_t encoding, std::span<const uint8_t> bytes) {
  if (bytes.empty()) return {};
  switch (encoding) {
    case 0: return ByteString(bytes, false);
    case 1: {
      if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) return UnitString(bytes, 2, false, true);
      if (bytes.size() >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) return UnitString(bytes, 2, true, true);
      return UnitString(bytes, 0, false, false);  // no mark: empty, but skip the string
    }
    case 2: return UnitString(bytes, 0, true, true);
    case 3: return ByteString(bytes, true);
    default: return {};
  }
}

}  // namespace miravo::tags
