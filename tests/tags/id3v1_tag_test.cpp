// The ID3v1 tag in the last 128 bytes.
#include <gtest/gtest.h>

#include "tags/id3v1_tag.h"
#include "tools/testdata/id3_writer.h"

namespace miravo::tags {
namespace {

using testdata::Bytes;
using testdata::Id3v1Fields;
using testdata::Id3v1Tag;

// Each case writes a tag, parses it and compares every text, so a field read at a wrong offset
// shows up in its neighbours too.
TEST(Id3v1Tag, GeneratedTags) {
  struct Case {
    const char* name;
    Bytes tag;
    std::u16string title, artist, album, year, comment, track, genre;
  };
  // Thirty characters fill the comment field to its end, leaving no terminator and no room for a
  // track.
  Id3v1Fields plain{.title = "Title",
                    .artist = "Artist",
                    .album = "Album",
                    .year = "1998",
                    .comment = std::string(30, 'c'),
                    .genre = 17};
  Id3v1Fields withTrack = plain;
  // A comment of 28 bytes leaves byte 125 as the zero and byte 126 as the number, the pair that
  // marks an ID3v1.1 track.
  withTrack.comment = std::string(28, 'd');
  withTrack.track = 5;
  // Unused bytes are spaces here instead of zeros. The album is not given, so its field is nothing
  // but spaces and must come out empty.
  Id3v1Fields spaces{
      .title = "Spaced", .artist = "A B", .year = "99", .comment = "note", .genre = 145, .fill = ' '};
  Bytes trackZero = Id3v1Tag(Id3v1Fields{.comment = "zero track", .track = 0, .genre = 146});
  Bytes noZeroBefore = Id3v1Tag(Id3v1Fields{.comment = std::string(30, 'e'), .genre = 147});
  // Byte 126 is the comment's thirtieth, so the expected text is 29 times 'e' followed by \a, the
  // character with value 7.
  noZeroBefore[126] = 7;  // byte 125 is 'e', so this is comment text, not a track
  // CP932 takes two bytes for each of these characters. The artist's 0x93 is the field's thirtieth
  // byte, so its second half is cut off and it is dropped; the album's pair ends exactly on byte
  // 30 and is kept. Genre 148 has no name.
  Id3v1Fields japanese{.title = "\x93\xfa\x96\x7b\x8c\xea",
                       .artist = std::string(29, 'a') + "\x93",
                       .album = std::string(28, 'b') + "\x93\xfa",
                       .genre = 148};
  // 0x93 would take the next byte as its second half, but that byte is the terminator; the text
  // must end as "ab".
  Id3v1Fields leadBeforeZero{.title = "ab\x93", .genre = 255};

  const std::vector<Case> cases = {
      {"ID3v1, 30-byte comment", Id3v1Tag(plain), u"Title", u"Artist", u"Album", u"1998", std::u16string(30, u'c'),
       u"", u"Rock"},
      {"ID3v1.1 track 5, 28-byte comment", Id3v1Tag(withTrack), u"Title", u"Artist", u"Album", u"1998",
       std::u16string(28, u'd'), u"5", u"Rock"},
      {"space filled fields are trimmed", Id3v1Tag(spaces), u"Spaced", u"A B", u"", u"99", u"note", u"", u"Anime"},
      {"track byte 0 is no track", trackZero, u"", u"", u"", u"", u"zero track", u"", u"JPop"},
      {"byte 125 not zero: no track", noZeroBefore, u"", u"", u"", u"", std::u16string(29, u'e') + u"\a", u"",
       u"Synthpop"},
      {"CP932, cut lead byte dropped", Id3v1Tag(japanese), u"日本語", std::u16string(29, u'a'),
       std::u16string(28, u'b') + u"日", u"", u"", u"", u""},
      {"lead byte before the terminator dropped", Id3v1Tag(leadBeforeZero), u"ab", u"", u"", u"", u"", u"", u""},
  };
  for (const Case& c : cases) {
    // A new reader for each case, so no value can be left over from the one before.
    CId3tagv1 tag;
    ASSERT_EQ(tag.Parse(c.tag), 0) << c.name;
    EXPECT_TRUE(tag.hasTag) << c.name;
    EXPECT_EQ(tag.title(), c.title) << c.name;
    EXPECT_EQ(tag.artist(), c.artist) << c.name;
    EXPECT_EQ(tag.album(), c.album) << c.name;
    EXPECT_EQ(tag.year(), c.year) << c.name;
    EXPECT_EQ(tag.comment(), c.comment) << c.name;
    EXPECT_EQ(tag.track(), c.track) << c.name;
    EXPECT_EQ(tag.GenreName(), c.genre) << c.name;
  }
}

// GenreName needs only the genre byte, so no tag is parsed. 147 is the last value here with a
// name; 148 and the higher ones tried give an empty text.
TEST(Id3v1Tag, GenreNamesByByte) {
  const std::vector<std::pair<uint8_t, std::u16string>> names = {
      {0, u"Blues"},      {12, u"Other"}, {79, u"Hard Rock"}, {80, u"Folk"}, {145, u"Anime"}, {146, u"JPop"},
      {147, u"Synthpop"}, {148, u""},     {246, u""},         {247, u""},    {255, u""}};
  for (const auto& [byte, name] : names) {
    CId3tagv1 tag;
    tag.genre = byte;
    EXPECT_EQ(tag.GenreName(), name) << int{byte};
  }
}

TEST(Id3v1Tag, ReadsTheLast128BytesOfAFile) {
  // The filler puts the tag at byte 5000 of 5128, where it can be found only by counting back from
  // the end.
  Bytes file(5000, 0xAA);
  const Bytes tag = Id3v1Tag(Id3v1Fields{.title = "At the end", .track = 3});
  file.insert(file.end(), tag.begin(), tag.end());
  CId3tagv1 reader;
  ASSERT_EQ(reader.Parse(file), 0);
  EXPECT_EQ(reader.title(), u"At the end");
  EXPECT_EQ(reader.track(), u"3");
}

// One reader is used throughout: it is filled first, so a field that a failed Parse did not reset
// would still show its old value.
TEST(Id3v1Tag, NoTagResetsEveryField) {
  CId3tagv1 tag;
  ASSERT_EQ(tag.Parse(Id3v1Tag(Id3v1Fields{.title = "old", .track = 9, .genre = 1})), 0);

  Bytes notATag = Id3v1Tag(Id3v1Fields{.title = "x"});
  notATag[2] = 'X';
  // One extra byte moves the last 128 bytes along by one, so they start with "AG" and the marker
  // no longer matches.
  const Bytes tagThenByte = [] {
    Bytes b = Id3v1Tag(Id3v1Fields{.title = "shifted"});
    b.push_back(0);
    return b;
  }();
  // 127 bytes are one short of a tag, whatever they hold.
  for (const Bytes& bytes : {notATag, Bytes(127, 'T'), Bytes{}, tagThenByte}) {
    EXPECT_EQ(tag.Parse(bytes), -1);
    EXPECT_FALSE(tag.hasTag);
    // After a failure 255 stands for no genre and 0 for no track.
    EXPECT_EQ(tag.genre, 255);
    EXPECT_EQ(tag.trackNumber, 0);
    EXPECT_EQ(tag.title(), u"");
  }
}

}  // namespace
}  // namespace miravo::tags
