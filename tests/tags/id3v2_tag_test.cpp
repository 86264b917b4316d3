// The ID3v2 tag: versions, encodings, unsynchronisation, the texts shown.
#include <gtest/gtest.h>

#include "tags/id3v2_frame_ids.h"
#include "tags/id3v2_tag.h"
#include "tools/testdata/id3_writer.h"

namespace miravo::tags {
namespace {

using testdata::Bytes;
using testdata::ByteString;
using testdata::Concat;
using testdata::EncodedContent;
using testdata::Id3v2Frame;
using testdata::Id3v2Layout;
using testdata::Id3v2Tag;
using testdata::Syncsafe;
using testdata::Utf16Form;
using testdata::Utf16String;

Bytes Latin(std::string_view text) { return EncodedContent(0, {ByteString(text)}); }
// The language is exactly three bytes without a terminator, hence the false. The description has
// to bring its own terminator, since that is what separates it from the text.
Bytes Comment(uint8_t encoding, Bytes description, Bytes text) {
  return EncodedContent(encoding, {ByteString("jpn", false), std::move(description), std::move(text)});
}

// The empty defaults let a case name just the texts it expects; the others are then checked to be
// empty.
struct Texts {
  std::u16string title{}, artist{}, album{}, track{}, year{}, genre{}, comment{};
};

void ExpectTexts(const CId3tagv2& tag, const Texts& want, const std::string& name) {
  EXPECT_EQ(tag.title(), want.title) << name;
  EXPECT_EQ(tag.artist(), want.artist) << name;
  EXPECT_EQ(tag.album(), want.album) << name;
  EXPECT_EQ(tag.track(), want.track) << name;
  EXPECT_EQ(tag.year(), want.year) << name;
  EXPECT_EQ(tag.genre(), want.genre) << name;
  EXPECT_EQ(tag.comment(), want.comment) << name;
}

// The same few texts go through different versions, encodings and layouts, so a case that fails
// points at the layout and not at the text.
TEST(Id3v2Tag, GeneratedTagsOfEachVersionAndEncoding) {
  // The four builders cover encoding byte 1 with a mark in either byte order, 2 as big-endian
  // without a mark, and 3 as UTF-8.
  const auto le = [](std::u16string_view t) {
    return EncodedContent(1, {Utf16String(t, Utf16Form::kLittleEndianMark)});
  };
  const auto be = [](std::u16string_view t) {
    return EncodedContent(1, {Utf16String(t, Utf16Form::kBigEndianMark)});
  };
  const auto be2 = [](std::u16string_view t) {
    return EncodedContent(2, {Utf16String(t, Utf16Form::kBigEndianNoMark)});
  };
  const auto utf8 = [](std::string_view t) { return EncodedContent(3, {ByteString(t)}); };

  // Holds both TYER 1998 and TDRC 2004, so the year returned tells which frame the reader chose
  // for the tag's version.
  const std::vector<Id3v2Frame> v23Frames = {
      {"TIT2", Latin("Title")},    {"TPE1", Latin("Artist")},
      {"TALB", Latin("Album")},    {"TRCK", Latin("3/12")},
      {"TYER", Latin("1998")},     {"TDRC", Latin("2004")},
      {"TCON", Latin("(17)Rock")}, {"COMM", Comment(0, ByteString(""), ByteString("A comment"))}};
  // Version 2.2 has three-letter ids. There is no second year frame here, so the expected year is
  // 1998.
  std::vector<Id3v2Frame> v22Frames = {{"TT2", Latin("Title")},
                                       {"TP1", Latin("Artist")},
                                       {"TAL", Latin("Album")},
                                       {"TRK", Latin("3/12")},
                                       {"TYE", Latin("1998")},
                                       {"TCO", Latin("(17)Rock")},
                                       {"COM", Comment(0, ByteString(""), ByteString("A comment"))}};
  // The track keeps its "3/12" as written, while the genre loses its leading "(17)".
  const Texts common{u"Title", u"Artist", u"Album", u"3/12", u"1998", u"Rock", u"A comment"};
  Texts v24 = common;
  v24.year = u"2004";
  // The comment mixes byte orders under one encoding byte: its description is little-endian and
  // its text big-endian, so each string must follow its own mark. No year frame is present, so the
  // year is expected empty.
  const std::vector<Id3v2Frame> unicodeFrames = {
      {"TIT2", le(u"空の軌跡 ♪")},
      {"TPE1", be(u"ファルコム")},
      {"TALB", be2(u"音楽")},
      {"TRCK", utf8("七")},
      {"TCON", utf8("((Live)")},
      {"COMM", Comment(1, Utf16String(u"", Utf16Form::kLittleEndianMark),
                       Utf16String(u"コメント", Utf16Form::kBigEndianMark))}};
  const Texts unicode{u"空の軌跡 ♪", u"ファルコム", u"音楽", u"七", u"", u"(Live)", u"コメント"};
  const std::vector<Id3v2Frame> titleOnly = {{"TIT2", Latin("Only a title")}};

  struct Case {
    const char* name;
    Bytes tag;
    uint16_t version;
    Texts texts;
  };
  // Both extended headers give their size as 6. In 2.3 the four size bytes come on top, so it
  // takes 10 bytes; in 2.4 they are included, so it takes 6. Mixing up the two rules would start
  // the frames four bytes off and lose the texts.
  const std::vector<Case> cases = {
      {"2.2", Id3v2Tag({.major = 2}, v22Frames), 0x0200, common},
      {"2.3", Id3v2Tag({.major = 3}, v23Frames), 0x0300, common},
      {"2.4 takes the year from TDRC", Id3v2Tag({.major = 4}, v23Frames), 0x0400, v24},
      {"2.3.1 is read as 2.4", Id3v2Tag({.major = 3, .revision = 1}, v23Frames), 0x0400, v24},
      {"2.3 unsynchronised", Id3v2Tag({.major = 3, .unsynchronise = true}, unicodeFrames), 0x0300, unicode},
      {"2.4 unsynchronised per frame", Id3v2Tag({.major = 4, .unsynchronise = true}, unicodeFrames), 0x0400,
       unicode},
      {"2.2 unsynchronised", Id3v2Tag({.major = 2, .unsynchronise = true}, v22Frames), 0x0200, common},
      {"UTF-16 and UTF-8 texts", Id3v2Tag({.major = 3}, unicodeFrames), 0x0300, unicode},
      {"2.3 extended header (size excludes itself)",
       Id3v2Tag({.major = 3, .extendedHeader = Bytes{0, 0, 0, 6, 0, 0, 0, 0, 0, 0}}, v23Frames), 0x0300, common},
      {"2.4 extended header (size includes itself)",
       Id3v2Tag({.major = 4, .extendedHeader = Bytes{0, 0, 0, 6, 1, 0}}, v23Frames), 0x0400, v24},
      {"padding after the frames", Id3v2Tag({.major = 3, .padding = 300}, v23Frames), 0x0300, common},
      {"a tag without a title", Id3v2Tag({.major = 3}, {{"TPE1", Latin("Someone")}}), 0x0300,
       Texts{.artist = u"Someone"}},
      {"a tag with only a title", Id3v2Tag({.major = 3}, titleOnly), 0x0300, Texts{.title = u"Only a title"}},
      {"no frames at all", Id3v2Tag({.major = 4, .padding = 20}, {}), 0x0400, Texts{}},
  };
  for (const Case& c : cases) {
    CId3tagv2 tag;
    ASSERT_EQ(tag.Parse(c.tag), 0) << c.name;
    EXPECT_TRUE(tag.hasTag) << c.name;
    // The version compared is the one the tag is read as, not the one stored: revision 1 of 2.3
    // gives 0x0400.
    EXPECT_EQ(tag.version, c.version) << c.name;
    ExpectTexts(tag, c.texts, c.name);
  }
}

TEST(Id3v2Tag, UnsupportedVersionsAndNonTagsAreNoTag) {
  const Bytes v23 = Id3v2Tag({.major = 3}, {{"TIT2", Latin("x")}});
  // Starts from a tag that is valid as 2.3 and changes just the two version bytes, so a refusal
  // can have no other cause.
  const auto withVersion = [&](uint8_t major, uint8_t revision) {
    Bytes b = v23;
    b[3] = major;
    b[4] = revision;
    return b;
  };
  // Revisions matter as well as major numbers: 2.3.1 is accepted above, but 2.3.2, 2.2.1 and 2.4.1
  // are not. The nine-byte input is one short of a tag header; the last input has the full ten
  // bytes but the wrong marker.
  for (const Bytes& bytes :
       {withVersion(5, 0), withVersion(1, 0), withVersion(2, 1), withVersion(4, 1), withVersion(3, 2),
        Bytes{'I', 'D', '3', 3, 0, 0, 0, 0, 0}, Bytes{}, Bytes{'T', 'A', 'G', 3, 0, 0, 0, 0, 0, 0}}) {
    CId3tagv2 tag;
    EXPECT_EQ(tag.Parse(bytes), -1);
    EXPECT_FALSE(tag.hasTag);
    // A refused tag leaves the version at 0x0300, not at the number found in the file, so hasTag
    // has to be looked at first.
    EXPECT_EQ(tag.version, 0x0300);
    EXPECT_TRUE(tag.frames.empty());
  }
}

TEST(Id3v2Tag, FramesKeepTheirOrderAndIds) {
  // The second TIT2 differs from the first in text and flags, so the checks below can tell them
  // apart.
  const Bytes bytes =
      Id3v2Tag({.major = 3}, {{"TIT2", Latin("first")}, {"TPE1", Latin("a")}, {"TIT2", Latin("second"), 0x4000}});
  CId3tagv2 tag;
  ASSERT_EQ(tag.Parse(bytes), 0);
  // With an id present twice, the text comes from the frame that stands first in the tag.
  EXPECT_EQ(tag.title(), u"first");
  // An id may occur more than once in frames; equal_range gives such frames in the order they had
  // in the tag.
  const auto [first, last] = tag.frames.equal_range(FrameId("TIT2"));
  ASSERT_EQ(std::distance(first, last), 2);
  EXPECT_EQ(std::next(first)->second.data, Latin("second"));
  EXPECT_EQ(std::next(first)->second.flags, 0x4000);
  // The id is compared as exactly four bytes, with the length given, so it needs no terminator.
  EXPECT_EQ(std::string(first->second.id.data(), 4), "TIT2");
}

TEST(Id3v2Tag, Version22IdsAreMappedAndPaddingIsReadAsEmptyFrames) {
  CId3tagv2 tag;
  ASSERT_EQ(tag.Parse(Id3v2Tag({.major = 2, .padding = 13},
                               {{"TT2", Latin("t")}, {"ZZZ", Latin("odd")}, {"PIC", Bytes(40, 7)}})),
            0);
  // The three-letter ids are stored under their four-letter counterparts, TT2 as TIT2 and PIC as
  // APIC, so lookups need not know the version.
  EXPECT_EQ(tag.frames.count(FrameId("TIT2")), 1u);
  EXPECT_EQ(tag.frames.count(FrameId("APIC")), 1u);
  // "ZZZ" and two 6-byte runs of zero padding become frames of the all-X id.
  const auto [first, last] = tag.frames.equal_range(FrameId("XXXX"));
  // A 2.2 frame header is six bytes, three for the id and three for the size. The 13 zeros
  // therefore make two empty frames, and the one byte left over is too short for a third.
  ASSERT_EQ(std::distance(first, last), 3);
  EXPECT_EQ(first->second.data, Latin("odd"));
  EXPECT_EQ(std::next(first)->second.size(), 0u);
  // A 2.2 header has no flag bytes, so the flags read as 0.
  EXPECT_EQ(first->second.flags, 0);
}

TEST(Id3v2Tag, UnsynchronisationDropsOnlyTheInsertedZeros) {
  // Stored FF 00 00 is FF 00: the second zero follows a zero, not an FF.
  const Bytes data = {0x00, 'a', 0xFF, 0x00, 0xFF, 0xFF, 0xE0, 0xFF};
  // 2.3 applies the scheme to the tag as a whole and 2.4 to each frame, so the inserted zeros
  // relate differently to the frame sizes.
  for (const uint8_t major : {3, 4}) {
    CId3tagv2 tag;
    ASSERT_EQ(
        tag.Parse(Id3v2Tag({.major = major, .unsynchronise = true}, {{"PRIV", data}, {"TIT2", Latin("after")}})),
        0);
    ASSERT_EQ(tag.frames.count(FrameId("PRIV")), 1u) << int{major};
    EXPECT_EQ(tag.frames.find(FrameId("PRIV"))->second.data, data) << int{major};
    // The title follows the PRIV frame, so it is found only when the size of that frame was
    // applied to the right bytes.
    EXPECT_EQ(tag.title(), u"after") << int{major};
  }
}

TEST(Id3v2Tag, Version24FrameFlagsForUnsynchronisationAndDataLength) {
  // In little-endian UTF-16 the ÿ is FF 00, which needs an inserted zero and is stored as FF 00
  // 00. If that zero stayed in, the units after it would be shifted by one byte.
  const Bytes stored =
      testdata::Unsynchronise(EncodedContent(1, {Utf16String(u"ÿ題", Utf16Form::kLittleEndianMark)}));
  // Four length bytes, 00 00 00 09, stand before the encoding byte. Were they not skipped, the
  // first would pass for encoding 0 and the second would end the text, giving an empty artist.
  const Bytes withLength = Concat({Syncsafe(9), Latin("Length")});
  CId3tagv2 tag;
  // The tag header does not ask for unsynchronisation here; frame flag 0x0002 alone must turn it
  // on for the title, and 0x0001 announces the length bytes of the artist.
  ASSERT_EQ(tag.Parse(Id3v2Tag({.major = 4}, {{"TIT2", stored, 0x0002}, {"TPE1", withLength, 0x0001}})), 0);
  EXPECT_EQ(tag.title(), u"ÿ題");
  EXPECT_EQ(tag.artist(), u"Length");
}

TEST(Id3v2Tag, CommentsSkipITunesDataAndShortFrames) {
  // The second frame has three bytes, fewer than the encoding byte and the three language bytes
  // need. The third is the first usable one: having a description does not rule a comment out, and
  // the later one is not reached.
  const std::vector<Id3v2Frame> frames = {{"COMM", Comment(0, ByteString("iTunNORM"), ByteString(" 0000021C"))},
                                          {"COMM", Bytes{0, 'e', 'n'}},
                                          {"COMM", Comment(3, ByteString("desc"), ByteString("real comment"))},
                                          {"COMM", Comment(0, ByteString(""), ByteString("later"))}};
  CId3tagv2 tag;
  ASSERT_EQ(tag.Parse(Id3v2Tag({.major = 3}, frames)), 0);
  EXPECT_EQ(tag.comment(), u"real comment");

  CId3tagv2 onlyItunes;
  ASSERT_EQ(onlyItunes.Parse(Id3v2Tag({.major = 3}, {frames[0]})), 0);
  // With nothing but iTunes data the result is empty; the skipped frame is no fallback.
  EXPECT_EQ(onlyItunes.comment(), u"");

  // UTF-16 descriptions written without a mark still end at their zero unit.
  CId3tagv2 noMark;
  ASSERT_EQ(
      noMark.Parse(Id3v2Tag(
          {.major = 3}, {{"COMM", Comment(1, Bytes{0, 0}, Utf16String(u"本文", Utf16Form::kLittleEndianMark))}})),
      0);
  EXPECT_EQ(noMark.comment(), u"本文");
}

TEST(Id3v2Tag, FrameTextOfOtherKinds) {
  // TPE3 has encoding byte 9, while the defined values are 0 to 3. The link in WXXX ends with the
  // frame, without a terminator.
  const std::vector<Id3v2Frame> frames = {
      {"WXXX", EncodedContent(0, {ByteString("site"), ByteString("http://a.example/", false)})},
      {"TXXX", EncodedContent(3, {ByteString("desc"), ByteString("value")})},
      {"TPE2", Bytes{}},
      {"TPE3", Bytes{9, 'x', 0}},
      {"APIC", EncodedContent(0, {ByteString("image/png")})}};
  CId3tagv2 tag;
  ASSERT_EQ(tag.Parse(Id3v2Tag({.major = 3}, frames)), 0);
  // For a link frame the text is the link after the description, whereas TXXX below gives its
  // description.
  EXPECT_EQ(tag.GetFrameText("WXXX"), u"http://a.example/");
  EXPECT_EQ(tag.GetFrameText("TXXX"), u"desc");  // the first string only
  EXPECT_EQ(tag.GetFrameText("TPE2"), u"");      // a frame without data
  EXPECT_EQ(tag.GetFrameText("TPE3"), u"");      // an unknown encoding
  EXPECT_EQ(tag.GetFrameText("APIC"), u"");      // not a text frame
  // Three letters match none of the stored four-letter ids, so the result is empty, as for a frame
  // that is not there.
  EXPECT_EQ(tag.GetFrameText("TIT"), u"");

  // Builds a 2.4 tag around a single link frame, so encoding, description and link can be varied
  // by themselves.
  const auto url = [](uint8_t encoding, Bytes description, Bytes link) {
    CId3tagv2 t;
    // EXPECT is needed here: an ASSERT returns without a value, which a lambda with a result does
    // not allow.
    EXPECT_EQ(t.Parse(Id3v2Tag({.major = 4}, {{"WXXX", EncodedContent(encoding, {description, link})}})), 0);
    return t.GetFrameText("WXXX");
  };
  // The link is in UTF-16 with its own mark and must be decoded as such, although the format
  // defines links as plain bytes.
  EXPECT_EQ(url(1, Utf16String(u"説明", Utf16Form::kLittleEndianMark),
                Utf16String(u"http://例.jp", Utf16Form::kLittleEndianMark)),
            u"http://例.jp");
  // The encoding byte counts for the description; a link without a mark is read as single bytes,
  // even under encoding 1.
  EXPECT_EQ(url(1, Utf16String(u"説明", Utf16Form::kLittleEndianMark), ByteString("http://b.example")),
            u"http://b.example");
  // A link of one byte is too short to hold a mark and must still come out whole.
  EXPECT_EQ(url(0, ByteString("d"), Bytes{'h'}), u"h");
}

TEST(Id3v2Tag, GenreReferencesAreStripped) {
  // References are removed from the front only, one after another: "(17)(18)Mix" gives "Mix". A
  // doubled bracket stands for one literal bracket and ends the removal, so "(17)((x)" loses
  // "(17)" and becomes "(x)". An unclosed "(17" and brackets later in the text stay as they are.
  const std::vector<std::pair<std::u16string, std::u16string>> cases = {
      {u"(17)Rock", u"Rock"},  {u"(17)", u""},
      {u"((Live)", u"(Live)"}, {u"(17)(18)Mix", u"Mix"},
      {u"(17)((x)", u"(x)"},   {u"Rock (Live)", u"Rock (Live)"},
      {u"(17", u"(17"},        {u"", u""},
      {u"(RX)(CR)", u""}};
  // The message copies the text unit by unit into narrow characters, which works because these
  // inputs are plain ASCII.
  for (const auto& [raw, cleaned] : cases)
    EXPECT_EQ(StripGenreReferences(raw), cleaned) << std::string(raw.begin(), raw.end());
}

TEST(Id3v2Tag, SizesThatDoNotFitEndCleanly) {
  const Bytes good = Id3v2Tag({.major = 3}, {{"TIT2", Latin("Title")}, {"TPE1", Latin("Artist")}});

  // The tag claims more bytes than the file holds.
  CId3tagv2 tag;
  // One missing byte is enough: the size in the header no longer fits, and the tag is refused as a
  // whole instead of being read in part.
  Bytes cut(good.begin(), good.end() - 1);
  EXPECT_EQ(tag.Parse(cut), -1);
  EXPECT_TRUE(tag.frames.empty());
  Bytes huge = good;
  // The size holds seven bits per byte, so this is the largest it can express, 268,435,455.
  huge[6] = huge[7] = huge[8] = huge[9] = 0x7F;
  EXPECT_EQ(tag.Parse(huge), -1);

  // A frame size past the end of the tag stops parsing after the frames before it.
  Bytes overlong = good;
  // The tag header and TIT2's frame header take 10 bytes each and "Title" takes 7 with its
  // encoding byte and terminator. TPE1 thus starts at 27, and its size follows the four id bytes
  // at 31.
  overlong[10 + 10 + 7 + 4] = 0x7F;  // high byte of TPE1's size
  // A bad frame is not a bad tag: Parse still returns 0 and what was read before it is kept.
  ASSERT_EQ(tag.Parse(overlong), 0);
  EXPECT_EQ(tag.title(), u"Title");
  EXPECT_EQ(tag.artist(), u"");

  // Zero-size frames are kept empty and the frames after them still read.
  ASSERT_EQ(tag.Parse(Id3v2Tag({.major = 4}, {{"TIT2", {}}, {"TPE1", Latin("Artist")}})), 0);
  // The empty TIT2 gives an empty title, and the artist after it is still found.
  EXPECT_EQ(tag.title(), u"");
  EXPECT_EQ(tag.artist(), u"Artist");

  // An empty tag, and an extended header larger than the tag.
  ASSERT_EQ(tag.Parse(Bytes{'I', 'D', '3', 3, 0, 0, 0, 0, 0, 0}), 0);
  EXPECT_TRUE(tag.frames.empty());
  // The claimed size goes far past the end of the tag, so there is no place where frames could
  // start; the result is a tag without frames, not a failure.
  ASSERT_EQ(
      tag.Parse(Id3v2Tag({.major = 3, .extendedHeader = Bytes{0x7F, 0x7F, 0x7F, 0x7F}}, {{"TIT2", Latin("x")}})),
      0);
  EXPECT_TRUE(tag.frames.empty());
}

TEST(Id3v2Tag, EveryTruncationAndCorruptionEndsCleanly) {
  // The frames put odd content in reach of the damage: a description that is a mark and a zero
  // unit, and a WXXX whose single byte is half a UTF-16 unit. Unsynchronisation adds zeros that
  // can be lost or made up.
  const Bytes full =
      Id3v2Tag({.major = 3, .unsynchronise = true},
               {{"TIT2", EncodedContent(1, {Utf16String(u"題名", Utf16Form::kLittleEndianMark)})},
                {"COMM", Comment(1, Bytes{0xFF, 0xFE, 0, 0}, Utf16String(u"x", Utf16Form::kBigEndianMark))},
                {"WXXX", EncodedContent(1, {Bytes{0xFF}})}});
  // Runs up to and including the full length, so the last round checks that the uncut tag is
  // accepted.
  for (size_t length = 0; length <= full.size(); ++length) {
    CId3tagv2 tag;
    const int result = tag.Parse(std::span<const uint8_t>(full).first(length));
    // A shorter input fails either because the ten header bytes are incomplete or because the size
    // in the header exceeds what is there. The texts are then asked for all the same, since that
    // must work on a reader without a tag.
    EXPECT_EQ(result, length == full.size() ? 0 : -1) << length;
    (void)tag.title();
    (void)tag.comment();
    (void)tag.GetFrameText("WXXX");
  }
  // Each byte of the tag body set to 0xFF in turn: frame sizes and texts go
  // wrong, the reader must not.
  for (size_t i = 10; i < full.size(); ++i) {
    // In a size field 0 can empty a frame, 0x7F as the top byte makes it huge, and 0xFF sets the
    // sign bit of a 32-bit value as well. In a text the same values can add or remove marks and
    // terminators.
    for (const uint8_t value : {0x00, 0x7F, 0xFF}) {
      Bytes damaged = full;
      damaged[i] = value;
      CId3tagv2 tag;
      ASSERT_EQ(tag.Parse(damaged), 0);
      // The results are dropped, because damaged text has no right answer; what counts is that the
      // calls return. TCON is not in the undamaged tag, so it also covers the lookup of an absent
      // frame.
      for (const char* id : {"TIT2", "COMM", "WXXX", "TCON"}) (void)tag.GetFrameText(id);
    }
  }
}

}  // namespace
}  // namespace miravo::tags
