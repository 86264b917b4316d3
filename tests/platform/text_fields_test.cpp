// The text readings the layers share.
#include <gtest/gtest.h>

#include <string>

#include "platform/text_fields.h"

namespace miravo::platform {
namespace {

TEST(LeadingDecimal, ReadsLikeStrtolAndClampsInBothWidths) {
  struct Case {
    const char* text;
    int32_t value;
  };
  // Blanks and one sign may precede the digits, and reading stops at the first other character, so
  // "- 5" gives 0. The minimum is spelled -2147483647 - 1 because 2147483648 does not fit an int.
  for (const Case& c :
       {Case{"44100", 44100}, Case{"  -12", -12}, Case{"+7x", 7}, Case{"\t\r\n 9", 9}, Case{"abc", 0}, Case{"", 0},
        Case{"- 5", 0}, Case{"12 34", 12}, Case{"99999999999", 2147483647}, Case{"-99999999999", -2147483647 - 1},
        Case{"2147483647", 2147483647}, Case{"-2147483648", -2147483647 - 1}}) {
    const std::string narrow = c.text;
    // Widening char by char is valid only because these texts are plain ASCII.
    const std::u16string wide(narrow.begin(), narrow.end());
    EXPECT_EQ(LeadingDecimal(std::string_view(narrow)), c.value) << '"' << c.text << '"';
    EXPECT_EQ(LeadingDecimal(std::u16string_view(wide)), c.value) << '"' << c.text << '"';
  }
}

TEST(AfterLastSeparator, TakesTheNameOfWindowsAndLinuxPaths) {
  struct Case {
    std::u16string_view path, name;
  };
  // Whichever separator comes last counts, so "dir\sub/x.dec" gives "x.dec"; a trailing one leaves
  // an empty name.
  for (const Case& c : {Case{u"C:\\FALCOM\\ED6\\bgm.ogg", u"bgm.ogg"}, Case{u"/home/a/b.mp3", u"b.mp3"},
                        Case{u"dir\\sub/x.dec", u"x.dec"}, Case{u"plain.ogg", u"plain.ogg"}, Case{u"folder/", u""},
                        Case{u"", u""}}) {
    EXPECT_EQ(AfterLastSeparator(c.path), c.name);
  }
}

}  // namespace
}  // namespace miravo::platform
