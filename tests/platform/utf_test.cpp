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
  for (const Case& c : {Case{"a\xFFz", u"a\uFFFDz"}, Case{"\xE3\x81", u"\uFFFD"},
                        Case{"\xC0\xAF", u"\uFFFD"}, Case{"\xED\xA0\x80", u"\uFFFD"}}) {
    EXPECT_EQ(Utf8ToUtf16(c.in), c.out);
  }
  EXPECT_EQ(Utf16ToUtf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
}

TEST(Utf, LimitNeverSplitsASurrogatePair) {
  EXPECT_EQ(Utf8ToUtf16("ab\xF0\x9F\x8E\xB5", 3), u"ab");
  EXPECT_EQ(Utf8ToUtf16("abcdef", 4), u"abcd");
}

}  // namespace
}  // namespace miravo::platform
