// Decoding the text encodings of ID3v2 frames.
#include <gtest/gtest.h>

#include "tags/tag_text.h"
#include "tools/testdata/id3_writer.h"

namespace miravo::tags {
namespace {

using testdata::Bytes;
using testdata::ByteString;
using testdata::Concat;
using testdata::Utf16Form;
using testdata::Utf16String;

// Checks how DecodeTagText turns frame bytes into UTF-16 for each encoding number, and how many
// bytes it reports as used. Both results matter, because a frame can hold several strings in a row
// and the used count leads to the next one. The second test covers the length limit on the text.
TEST(DecodeTagText, EachEncodingUpToItsTerminator) {
  struct Case {
    const char* name;
    uint8_t encoding;
    Bytes bytes;
    std::u16string text;
    size_t consumed;
  };
  // The used count includes the byte order mark and the terminator: two UTF-16 characters after a
  // mark take 2 + 4 + 2 = 8 bytes. Encoding 1 without a mark gives no text but still uses 4 + 2 =
  // 6, so a following string can be found. In 01 00 00 'b' the two zeros belong to different units
  // and do not end the text.
  const std::vector<Case> cases = {
      {"ANSI", 0, Concat({ByteString("abc"), ByteString("def")}), u"abc", 4},
      {"ANSI is CP932", 0, ByteString("\x93\xfa\x96\x7b"), u"日本", 5},
      {"UTF-16 little-endian mark", 1, Concat({Utf16String(u"銀の", Utf16Form::kLittleEndianMark), {'x'}}),
       u"銀の", 8},
      {"UTF-16 big-endian mark", 1, Utf16String(u"意志", Utf16Form::kBigEndianMark), u"意志", 8},
      {"UTF-16 without mark is empty but ends at its zero unit", 1,
       Concat({Utf16String(u"ab", Utf16Form::kBigEndianNoMark), Utf16String(u"c", Utf16Form::kLittleEndianMark)}),
       u"", 6},
      {"UTF-16 of one byte", 1, {0xFF}, u"", 1},
      {"UTF-16BE without mark", 2, Utf16String(u"♪x", Utf16Form::kBigEndianNoMark), u"♪x", 6},
      {"UTF-16BE keeps a surrogate pair", 2, Utf16String(u"\U0001F3B5", Utf16Form::kBigEndianNoMark),
       u"\U0001F3B5", 6},
      {"UTF-8", 3, ByteString("銀x"), u"銀x", 5},
      {"unknown encoding", 4, ByteString("abc"), u"", 0},
      {"empty input", 0, {}, u"", 0},
      {"no terminator: all of it", 0, ByteString("abc", false), u"abc", 3},
      {"UTF-16 odd last byte ignored", 2, {0x00, 'a', 0x00}, u"a", 3},
      {"UTF-16 zero unit straddling bytes is not a terminator", 2, {0x01, 0x00, 0x00, 'b'}, u"\u0100b", 4},
  };
  for (const Case& c : cases) {
    const DecodedTagText decoded = DecodeTagText(c.encoding, c.bytes);
    EXPECT_EQ(decoded.text, c.text) << c.name;
    EXPECT_EQ(decoded.consumed, c.consumed) << c.name;
  }
}

TEST(DecodeTagText, CutsAt1023UnitsWithoutSplittingAPair) {
  // 1022 letters and a pair make 1024 units. A plain cut at 1023 would leave half of the pair, so
  // the whole pair goes and 1022 units remain.
  const std::u16string pairAtTheCut = std::u16string(1022, u'a') + u"\U0001F3B5";
  EXPECT_EQ(DecodeTagText(2, Utf16String(pairAtTheCut, Utf16Form::kBigEndianNoMark)).text,
            std::u16string(1022, u'a'));
  for (const uint8_t encoding : {0, 3}) {
    // One-byte letters reach the full limit, which is counted in UTF-16 units and not in input
    // bytes.
    EXPECT_EQ(DecodeTagText(encoding, ByteString(std::string(3000, 'z'))).text.size(), kMaxTextUnits);
  }
  const DecodedTagText long16 =
      DecodeTagText(1, Utf16String(std::u16string(2000, u'q'), Utf16Form::kLittleEndianMark));
  EXPECT_EQ(long16.text, std::u16string(kMaxTextUnits, u'q'));
  EXPECT_EQ(long16.consumed, 2u + 2000 * 2 + 2);  // the whole string is still passed over
}

}  // namespace
}  // namespace miravo::tags
