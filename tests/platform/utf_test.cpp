/*
 * Checks conversion between UTF-8 and UTF-16 in both directions. The plain decoder replaces
 * malformed input with U+FFFD, while the byte-keeping one stores it as unpaired surrogates that
 * Utf16ToUtf8 turns back into the same bytes.
 */
#include <gtest/gtest.h>

#include "platform/utf.h"

namespace miravo::platform {
namespace {

TEST(Utf, RoundTripsJapaneseAndAstralText) {
  const std::string text = "空の軌跡 \xF0\x9F\x8E\xB5 FC";  // includes U+1F3B5
  const std::u16string wide = Utf8ToUtf16(text);
  EXPECT_EQ(wide, u"空の軌跡 \U0001F3B5 FC");
  EXPECT_EQ(Utf16ToUtf8(wide), text);
}

TEST(Utf, MalformedInputBecomesReplacementCharacters) {
  struct Case {
    std::string in;
    std::u16string out;
  };
  // A cut-off sequence, an overlong form and an encoded surrogate each become a single U+FFFD,
  // however many bytes they span.
  for (const Case& c : {Case{"a\xFFz", u"a\uFFFDz"}, Case{"\xE3\x81", u"\uFFFD"}, Case{"\xC0\xAF", u"\uFFFD"},
                        Case{"\xED\xA0\x80", u"\uFFFD"}}) {
    EXPECT_EQ(Utf8ToUtf16(c.in), c.out);
  }
  EXPECT_EQ(Utf16ToUtf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
}

TEST(Utf, FileNameBytesSurviveTheTripThroughUtf16) {
  const std::string names[] = {
      "\x8b\xf3\x82\xcc\x8b\x4f\x90\xd5.ogg",  // "空の軌跡.ogg" in Shift-JIS
      "/music/\x83\x5c\x83\x93\x83\x4f.mp3",   // a 0x5C ("\\") inside a Shift-JIS character
      "a\xFFz",
      "\xE3\x81",
      "\xC0\xAF",
      "\xED\xA0\x80",
      "\x80\x80",
      "\xF0\x9F\x8E\xB5\x80",  // a kept byte right after a surrogate pair
      "\xEF\xBF\xBD",          // a real U+FFFD stays one
      "空の軌跡 \xF0\x9F\x8E\xB5",
  };
  for (const std::string& name : names) {
    const std::u16string wide = Utf8ToUtf16KeepingBytes(name);
    EXPECT_EQ(Utf16ToUtf8(wide), name) << name;
  }
  EXPECT_EQ(Utf8ToUtf16KeepingBytes("空の軌跡 \xF0\x9F\x8E\xB5"), u"空の軌跡 \U0001F3B5")
      << "valid UTF-8 is decoded";
  // A kept byte b becomes U+DC00 + b, so 0xFF is U+DCFF. Only bytes from 0x80 up are kept, which
  // is why U+DC7F and U+DD00, just outside that range, are replaced below.
  EXPECT_EQ(Utf8ToUtf16KeepingBytes("a\xFFz"), u"a\xDCFFz");
  // Other unpaired surrogates still become U+FFFD.
  for (const char16_t unit :
       {char16_t(0xD800), char16_t(0xDBFF), char16_t(0xDC00), char16_t(0xDC7F), char16_t(0xDD00)}) {
    EXPECT_EQ(Utf16ToUtf8(std::u16string(1, unit)), "\xEF\xBF\xBD") << std::hex << int(unit);
  }
}

TEST(Utf, LimitNeverSplitsASurrogatePair) {
  // The limit counts UTF-16 units: after "ab" one is left, but U+1F3B5 needs two, so it is dropped
  // whole.
  EXPECT_EQ(Utf8ToUtf16("ab\xF0\x9F\x8E\xB5", 3), u"ab");
  EXPECT_EQ(Utf8ToUtf16("abcdef", 4), u"abcd");
}

}  // namespace
}  // namespace miravo::platform
