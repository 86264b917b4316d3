#include <gtest/gtest.h>

#include "platform/cp932.h"

namespace miravo::platform {
namespace {

TEST(Cp932, ConvertsTheWindowsVariantOfShiftJis) {
  struct Case {
    std::string in;
    std::u16string out;
  };
  const Case cases[] = {
      {"D:\\Games", u"D:\\Games"},  // 0x5C stays a backslash, as in Windows paths
      {"\x83\x51\x81\x5B\x83\x80\x8B\xF3\x82\xCC\x8B\x4F\x90\xD5", u"ゲーム空の軌跡"},
      {"\xB1\xB2\xB3", u"ｱｲｳ"},       // half-width katakana
      {"\x87\x40", u"①"},             // NEC special row, absent from plain Shift-JIS
      {"\x81\x60\x81\x5F", u"～＼"},  // mapped to the full-width forms, not U+301C / U+005C
      {"\xF0\x40", u"\uE000"},        // user-defined area
      {"", u""},
  };
  for (const Case& c : cases) EXPECT_EQ(Cp932ToUtf16(c.in), c.out) << c.in;
}

TEST(Cp932, MalformedBytesBecomeReplacementCharacters) {
  struct Case {
    std::string in;
    std::u16string out;
  };
  const Case cases[] = {
      {"a\x81 b", u"a\uFFFD b"},                             // lead byte followed by a byte that is no trail
      {"ab\x82", u"ab\uFFFD"},                               // lead byte cut off at the end
      {"\xFD@", u"\uFFFD@"},                                 // byte that starts nothing
      {std::string("a\0b", 3), std::u16string(u"a\0b", 3)},  // zero bytes are data here
  };
  for (const Case& c : cases) EXPECT_EQ(Cp932ToUtf16(c.in), c.out) << c.in;
}

TEST(Cp932, StopsAtTheUnitLimit) {
  EXPECT_EQ(Cp932ToUtf16("\x8B\xF3\x82\xCC\x8B\x4F", 2), u"空の");
  EXPECT_EQ(Cp932ToUtf16("abc", 0), u"");
  // Long input crosses the converter's internal buffer several times.
  const std::string many(5000, '\xB1');
  EXPECT_EQ(Cp932ToUtf16(many), std::u16string(5000, u'ｱ'));
  EXPECT_EQ(Cp932ToUtf16(many, 1023).size(), 1023u);
}

}  // namespace
}  // namespace miravo::platform
