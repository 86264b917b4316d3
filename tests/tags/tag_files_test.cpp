// The readers on real files: error codes, and the rule that picks ID3v2
// over ID3v1 for an MPEG file.
#include <errno.h>
#include <gtest/gtest.h>

#include <fstream>

#include "tags/id3v1_tag.h"
#include "tags/id3v2_tag.h"
#include "tags/mp3_info.h"
#include "tags/mpeg_file_tags.h"
#include "tests/support/temp_dir.h"
#include "tools/testdata/id3_writer.h"
#include "tools/testdata/mpeg_writer.h"

namespace miravo::tags {
namespace {

using testdata::Bytes;
using testdata::Concat;

// Writes MPEG files with ID3v1 and ID3v2 tags to a temporary folder, or builds them in memory, and
// checks what the separate loaders and the combined tag reader make of them. The loaders do not
// share one convention for results: the tag classes return 0 on success and an error code or -1
// otherwise, while CMp3Info returns 1 on success and 0 on failure. The combined reader reports no
// error and leaves its texts empty.
std::string WriteFile(const test::TempDir& dir, const std::string& name, const Bytes& bytes) {
  const std::string path = dir.File(name);
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before a reader opens it.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return path;
}

Bytes Latin(std::string_view text) { return testdata::EncodedContent(0, {testdata::ByteString(text)}); }

TEST(TagFiles, AnMpegFileWithBothTags) {
  test::TempDir dir;
  const std::string path =
      WriteFile(dir, "song.mp3",
                Concat({testdata::Id3v2Tag({.major = 4}, {{"TIT2", Latin("v2 title")}, {"TDRC", Latin("2006")}}),
                        testdata::MpegFrames({}, 320'000),
                        testdata::Id3v1Tag({.title = "v1 title", .artist = "v1 artist"})}));
  CId3tagv2 v2;
  ASSERT_EQ(v2.Load(path), 0);
  EXPECT_EQ(v2.title(), u"v2 title");
  EXPECT_EQ(v2.year(), u"2006");
  CId3tagv1 v1;
  ASSERT_EQ(v1.Load(path), 0);
  EXPECT_EQ(v1.artist(), u"v1 artist");
  CMp3Info info;
  ASSERT_EQ(info.Load(path), 1);
  // 320,000 bytes in 20 seconds is 128 kbit/s, so the bytes of the two tags do not count towards
  // the duration.
  EXPECT_EQ(info.durationMs, 20'000);

  // The ID3v2 tag rules even where it lacks a frame the ID3v1 tag has.
  const MpegFileTags tags = ReadMpegFileTags(path);
  EXPECT_EQ(tags.title, u"v2 title");
  EXPECT_EQ(tags.artist, u"");
  EXPECT_EQ(tags.year, u"2006");
}

TEST(TagFiles, TheId3v1TagCountsOnlyWithoutAnId3v2Tag) {
  const Bytes v1 = testdata::Id3v1Tag({.title = "v1 title", .artist = "v1 artist", .track = 4, .genre = 36});
  const Bytes stream = testdata::MpegFrames({}, 4000);
  Bytes unsupported = testdata::Id3v2Tag({.major = 3}, {{"TIT2", Latin("v2.5 title")}});
  // Byte 3 of an ID3v2 header is the major version.
  unsupported[3] = 5;
  Bytes cutTag = testdata::Id3v2Tag({.major = 3}, {{"TIT2", Latin("cut")}});
  // Byte 8 is the third of four 7-bit size bytes, so 0x7F adds 127 * 128 = 16,256 bytes to the
  // claimed size.
  cutTag[8] = 0x7F;  // claims more than the file holds

  // No ID3v2 tag, an unsupported version and a cut tag must all fall back to the ID3v1 tag.
  for (const Bytes& file : {Concat({stream, v1}), Concat({unsupported, stream, v1}), Concat({cutTag, v1})}) {
    const MpegFileTags tags = ParseMpegFileTags(file);
    EXPECT_EQ(tags.title, u"v1 title");
    EXPECT_EQ(tags.artist, u"v1 artist");
    EXPECT_EQ(tags.track, u"4");
    EXPECT_EQ(tags.genre, u"Game");
  }
  EXPECT_EQ(ParseMpegFileTags(stream).title, u"");
}

TEST(TagFiles, FilesThatCannotBeRead) {
  test::TempDir dir;
  const std::string missing = dir.File("missing.mp3");
  // An ID3v1 tag takes 128 bytes, so a 100-byte file cannot hold one and gives EINVAL; the
  // 500-byte file below is long enough but has no tag, which gives -1.
  const std::string shortFile = WriteFile(dir, "short.mp3", Bytes(100, 'T'));
  const std::string emptyFile = WriteFile(dir, "empty.mp3", {});

  CId3tagv1 v1;
  EXPECT_EQ(v1.Load(missing), ENOENT);
  EXPECT_EQ(v1.Load(dir.path().string()), EISDIR);
  EXPECT_EQ(v1.Load(shortFile), EINVAL);
  EXPECT_EQ(v1.Load(emptyFile), EINVAL);
  EXPECT_EQ(v1.Load(WriteFile(dir, "plain.bin", Bytes(500, 1))), -1);
  EXPECT_FALSE(v1.hasTag);

  CId3tagv2 v2;
  EXPECT_EQ(v2.Load(missing), ENOENT);
  EXPECT_EQ(v2.Load(shortFile), -1);
  EXPECT_EQ(v2.Load(emptyFile), -1);

  CMp3Info info;
  EXPECT_EQ(info.Load(missing), 0);
  // An empty file that opens counts as loaded, with a duration of 0; a missing one does not.
  EXPECT_EQ(info.Load(emptyFile), 1);
  EXPECT_EQ(info.durationMs, 0);

  EXPECT_EQ(ReadMpegFileTags(missing).title, u"");
}

}  // namespace
}  // namespace miravo::tags
