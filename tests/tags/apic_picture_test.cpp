// The cover picture's place in an ID3v2 tag, from tags made by our own
// writer: each text encoding of the description, both MIME types, version
// 2.4's synchsafe sizes, and tags that put the frame too far in or cut it.
#include "tags/apic_picture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tools/testdata/id3_writer.h"

namespace miravo::tags {
namespace {

using testdata::Bytes;

// An APIC frame's content: MIME type, picture type 3, description, data.
Bytes Apic(uint8_t encoding, const std::string& mime, const Bytes& description, const Bytes& data) {
  Bytes content = testdata::EncodedContent(encoding, {testdata::ByteString(mime), {3}, description});
  content.insert(content.end(), data.begin(), data.end());
  return content;
}

TEST(ApicPicture, TheDataIsFoundAfterTheDescriptionInEveryEncoding) {
  const Bytes data = {0x89, 'P', 'N', 'G', 0, 0xFF, 0xFE, 0, 0, 7};
  struct Case {
    const char* what;
    uint8_t major;
    uint8_t encoding;
    std::string mime;
    Bytes description;
    ApicPicture::Format format;
  };
  const Case cases[] = {
      {"Latin-1, empty description, PNG", 3, 0, "image/png", testdata::ByteString(""), ApicPicture::Format::kPng},
      {"Latin-1 description, JPEG", 3, 0, "image/jpeg", testdata::ByteString("Front"), ApicPicture::Format::kJpeg},
      {"UTF-16 with a mark", 3, 1, "image/PNG",
       testdata::Utf16String(u"表紙", testdata::Utf16Form::kLittleEndianMark), ApicPicture::Format::kPng},
      {"UTF-16 big-endian, no mark", 4, 2, "image/jpg",
       testdata::Utf16String(u"cover", testdata::Utf16Form::kBigEndianNoMark), ApicPicture::Format::kJpeg},
      {"UTF-8, version 2.4 (synchsafe size)", 4, 3, "PNG", testdata::ByteString("ジャケット"),
       ApicPicture::Format::kPng},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A frame large enough that its size differs as a synchsafe integer.
    Bytes big = data;
    big.resize(300, 0x55);
    const Bytes tag =
        testdata::Id3v2Tag({c.major}, {{"TIT2", testdata::EncodedContent(0, {testdata::ByteString("t")})},
                                       {"APIC", Apic(c.encoding, c.mime, c.description, big)}});
    const std::optional<ApicPicture> picture = FindApicPicture(tag);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->format, c.format);
    EXPECT_EQ(picture->size, big.size());
    ASSERT_LE(picture->offset + picture->size, tag.size());
    EXPECT_TRUE(std::equal(big.begin(), big.end(), tag.begin() + static_cast<ptrdiff_t>(picture->offset)));
  }
}

TEST(ApicPicture, AFrameBeyondTheSearchOrCutShortGivesNothing) {
  const Bytes data(100, 0x11);
  const Bytes far = testdata::Id3v2Tag(
      {3}, {{"TXXX", testdata::EncodedContent(0, {testdata::ByteString(std::string(2100, 'x'))})},
            {"APIC", Apic(0, "image/png", testdata::ByteString(""), data)}});
  EXPECT_EQ(FindApicPicture(far), std::nullopt) << "APIC starts after byte 1,999";

  const Bytes tag = testdata::Id3v2Tag({3}, {{"APIC", Apic(0, "image/jpeg", testdata::ByteString("d"), data)}});
  const size_t mimeEnd = 10 + 10 + 1 + std::string("image/jpeg").size();
  for (const size_t cut : {size_t{12}, mimeEnd, mimeEnd + 2}) {
    EXPECT_EQ(FindApicPicture({tag.data(), cut}), std::nullopt) << "cut at " << cut;
  }
  // A frame whose size leaves nothing after its description.
  Bytes lying = tag;
  lying[10 + 7] = 5;  // the frame's size: 5 bytes
  EXPECT_EQ(FindApicPicture(lying), std::nullopt);
  EXPECT_EQ(FindApicPicture(Bytes{}), std::nullopt);
}

}  // namespace
}  // namespace miravo::tags
