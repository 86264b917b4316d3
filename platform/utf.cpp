/*
 * Converts text between UTF-8 and UTF-16 and checks UTF-8 strictly. The conversions work one code
 * point at a time: decode it, then append its other encoding to the result. Malformed UTF-8
 * decodes to U+FFFD, which one caller passes on and the other replaces with a lone surrogate
 * holding the byte. The strict check decodes for itself and reports a bad sequence as length 0.
 * Nothing is shared between calls.
 */
#include "platform/utf.h"

#include <cstdint>

namespace miravo::platform {

namespace {

constexpr char32_t kReplacement = 0xFFFD;
// Where bytes that are not UTF-8 are kept: U+DC80 ... U+DCFF.
constexpr char16_t kKeptByteBase = 0xDC00;

// Taking off 0x10000 leaves at most 20 bits to split: U+1F600 gives 0xF600, whose upper bits make
// 0xD83D and lower ten 0xDE00.
void AppendUtf16(std::u16string& out, char32_t cp) {
  if (cp >= 0x10000) {
    out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
    out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
  } else {
    out += static_cast<char16_t>(cp);
  }
}

// Decodes one code point at `i` and moves `i` past it.
char32_t NextCodePoint(std::string_view s, size_t& i) {
  const auto lead = static_cast<uint8_t>(s[i++]);
  if (lead < 0x80) return lead;
  int extra = 0;
  char32_t cp = 0;
  char32_t min = 0;
  if ((lead & 0xE0) == 0xC0) {
    extra = 1, cp = lead & 0x1F, min = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2, cp = lead & 0x0F, min = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3, cp = lead & 0x07, min = 0x10000;
  } else {
    return kReplacement;
  }
  for (int k = 0; k < extra; ++k) {
    // The byte that breaks a sequence is not consumed, so E3 41 gives one U+FFFD and then a plain
    // "A".
    if (i >= s.size() || (static_cast<uint8_t>(s[i]) & 0xC0) != 0x80) return kReplacement;
    cp = (cp << 6) | (static_cast<uint8_t>(s[i++]) & 0x3F);
  }
  // Catches overlong forms as well: C0 80 decodes to 0, below its minimum of 0x80.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return kReplacement;
  return cp;
}

}  // namespace

std::u16string Utf8ToUtf16(std::string_view utf8, size_t maxUnits) {
  std::u16string out;
  size_t i = 0;
  while (i < utf8.size()) {
    const char32_t cp = NextCodePoint(utf8, i);
    const size_t need = cp >= 0x10000 ? 2 : 1;
    if (out.size() + need > maxUnits) break;
    AppendUtf16(out, cp);
  }
  return out;
}

std::u16string Utf8ToUtf16KeepingBytes(std::string_view bytes) {
  std::u16string out;
  size_t i = 0;
  while (i < bytes.size()) {
    const size_t start = i;
    const char32_t cp = NextCodePoint(bytes, i);
    // U+FFFD can also be real text; only then are the consumed bytes exactly EF BF BD.
    const bool genuine = cp != kReplacement || bytes.substr(start, i - start) == "\xEF\xBF\xBD";
    if (genuine) {
      AppendUtf16(out, cp);
    } else {
      // Only the first byte is kept here; decoding goes on after it.
      out += static_cast<char16_t>(kKeptByteBase + static_cast<uint8_t>(bytes[start]));
      // The failed attempt may have passed continuation bytes too. Stepping back gives each its
      // own unit: a final E3 81 becomes U+DCE3 U+DC81.
      i = start + 1;
    }
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view utf16) {
  std::string out;
  out.reserve(utf16.size());
  for (size_t i = 0; i < utf16.size(); ++i) {
    char32_t cp = utf16[i];
    // Pairs are tested before kept bytes, because the low half of a pair may also lie in U+DC80
    // ... U+DCFF and would come out as a raw byte.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 && utf16[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (utf16[++i] - 0xDC00);
    } else if (cp >= kKeptByteBase + 0x80 && cp <= kKeptByteBase + 0xFF) {
      out += static_cast<char>(cp - kKeptByteBase);  // a byte kept from a file name
      continue;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = kReplacement;
    }
    AppendUtf8(out, cp);
  }
  return out;
}

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// `at` must be less than s.size().
size_t Utf8SequenceLength(std::string_view s, size_t at) {
  const auto c = static_cast<unsigned char>(s[at]);
  if (c < 0x80) return 1;
  size_t length = 0;
  uint32_t cp = 0;
  uint32_t min = 0;
  if (c >= 0xC2 && c <= 0xDF) {
    length = 2, cp = c & 0x1Fu, min = 0x80;
  } else if (c >= 0xE0 && c <= 0xEF) {
    length = 3, cp = c & 0x0Fu, min = 0x800;
  } else if (c >= 0xF0 && c <= 0xF4) {
    length = 4, cp = c & 0x07u, min = 0x10000;
  } else {
    return 0;
  }
  if (s.size() - at < length) return 0;
  for (size_t k = 1; k < length; ++k) {
    const auto t = static_cast<unsigned char>(s[at + k]);
    if ((t & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (t & 0x3Fu);
  }
  // The lead byte ranges already exclude C0, C1 and F5 upwards; this catches the rest, such as E0
  // 80 80 (overlong) or F4 90 80 80 (too high).
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return length;
}

bool IsValidUtf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    const size_t length = Utf8SequenceLength(s, i);
    // A length of 0 has to end the loop, which would otherwise never advance.
    if (length == 0) return false;
    i += length;
  }
  return true;
}

}  // namespace miravo::platform
