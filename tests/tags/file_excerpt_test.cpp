// What the readers get from a file read in parts: the same answers as from
// the whole file, for every layout they know, at a fraction of the reads.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/mpeg_file_details.h"
#include "engine/mpeg_stream.h"
#include "tags/file_excerpt.h"
#include "tags/mp3_info.h"
#include "tags/mpeg_file_tags.h"
#include "tests/support/temp_dir.h"
#include "tools/testdata/id3_writer.h"
#include "tools/testdata/mp3_writer.h"
#include "tools/testdata/mpeg_writer.h"

namespace miravo::tags {
namespace {

using testdata::Bytes;
using testdata::Concat;

Bytes Latin(std::string_view text) { return testdata::EncodedContent(0, {testdata::ByteString(text)}); }

Bytes Tag(std::string_view title, size_t padding = 0) {
  return testdata::Id3v2Tag({.major = 3, .padding = padding}, {{"TIT2", Latin(title)}});
}

// Everything the readers give, side by side, for comparison.
struct Answers {
  // Built twice per case, from the excerpt and from the whole file, so a difference can only come
  // from the bytes the excerpt gives.
  MpegFileTags tags;
  CMp3Info info;
  std::optional<engine::MpegStreamInfo> stream;
  bool hasPicture = false;

  explicit Answers(std::span<const uint8_t> bytes) : tags(ParseMpegFileTags(bytes)) {
    info.Parse(bytes);
    stream = engine::FindMpegStream(bytes);
    // first() must not be asked for more than the span holds, so a shorter file passes its own
    // size.
    hasPicture = engine::HasPictureNearStart(bytes.first(std::min<size_t>(bytes.size(), 2003)));
  }
  void ExpectEqual(const Answers& o, const std::string& name) const {
    EXPECT_EQ(tags.title, o.tags.title) << name;
    EXPECT_EQ(tags.artist, o.tags.artist) << name;
    EXPECT_EQ(info.durationMs, o.info.durationMs) << name;
    EXPECT_EQ(info.bitrate, o.info.bitrate) << name;
    EXPECT_EQ(info.audioBytes, o.info.audioBytes) << name;
    // An ASSERT leaves this function at once; the reads through o.stream below rely on both sides
    // having a stream or both having none.
    ASSERT_EQ(stream.has_value(), o.stream.has_value()) << name;
    if (stream) {
      EXPECT_EQ(stream->dataStart, o.stream->dataStart) << name;
      EXPECT_EQ(stream->dataSize, o.stream->dataSize) << name;
      EXPECT_EQ(stream->frames, o.stream->frames) << name;
      EXPECT_EQ(stream->durationSeconds, o.stream->durationSeconds) << name;
    }
    EXPECT_EQ(hasPicture, o.hasPicture) << name;
  }
};

TEST(FileExcerpt, ReadersAnswerAsForTheWholeFile) {
  const testdata::MpegFrameFormat format{};
  Bytes vbr = testdata::MpegFrames(format, 3'000'000);
  // Changes the first frame in vbr alone; `frames` is generated separately and stays a plain
  // constant-rate stream for the other cases.
  testdata::PutXingHeader(vbr, 0, format, 7000, 3'000'000);
  const Bytes frames = testdata::MpegFrames(format, 3'000'000);
  const Bytes v1 = testdata::Id3v1Tag({.title = "v1 title", .artist = "v1 artist"});
  // The large APIC frame pushes the first audio frame about 900 kB into the file, so the readers
  // need bytes far from the start.
  const Bytes picture =
      testdata::Id3v2Tag({.major = 3}, {{"TIT2", Latin("with picture")}, {"APIC", Bytes(900'000, 7)}});
  struct Case {
    std::string name;
    Bytes file;
  };
  // The oversized claim is four size bytes of 0x7F: at seven bits each they make 268,435,455, far
  // more than the 3 MB that follow. The last three cases leave the readers with no frame, an
  // incomplete tag header and no bytes.
  const std::vector<Case> cases = {
      {"frames only", frames},
      {"ID3v1 at the end", Concat({frames, v1})},
      {"ID3v2 and ID3v1", Concat({Tag("v2"), frames, v1})},
      {"a tag of 900 kB with a picture", Concat({picture, frames, v1})},
      {"three stacked tags", Concat({Tag("one", 300'000), Tag("two", 300'000), Tag("three"), frames})},
      {"a tag claiming more than the file",
       Concat({Bytes{'I', 'D', '3', 3, 0, 0, 0x7F, 0x7F, 0x7F, 0x7F}, frames})},
      {"a Xing header", Concat({Tag("vbr"), vbr, v1})},
      {"junk before the first frame", Concat({Bytes(40'000, 0x11), frames})},
      {"wrapped in RIFF", testdata::WrapMpegInRiff(frames, 44100, 2)},
      {"no frame at all", Bytes(500'000, 0x11)},
      {"shorter than a tag", Bytes{'I', 'D', '3'}},
      {"empty", {}},
  };
  test::TempDir dir;
  for (const Case& c : cases) {
    // Every case reuses one name. The stream is a temporary, so it is flushed and closed at the
    // end of the statement, before the excerpt opens the path.
    const std::string path = dir.File("f.mp3");
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(c.file.data()), static_cast<std::streamsize>(c.file.size()));
    const FileExcerpt excerpt(path);
    ASSERT_EQ(excerpt.error(), 0) << c.name;
    // The excerpt spans the full file size even where parts were not read, so offsets, and tags
    // found from the end, fall in the same places as in the whole file.
    ASSERT_EQ(excerpt.bytes().size(), c.file.size()) << c.name;
    Answers(excerpt.bytes()).ExpectEqual(Answers(c.file), c.name);
    // A tag that claims the whole file is read whole; otherwise the audio is skipped.
    if (c.file.size() > 2'000'000 && c.name.find("claiming") == std::string::npos) {
      // The largest head belongs to the picture case: about 0.9 MB of a file of 3.9 MB, well under
      // the limit of half.
      EXPECT_LT(excerpt.headBytes(), c.file.size() / 2) << c.name << ": the middle of the audio is never read";
    }
  }
}

// A missing path fails with ENOENT and a folder with EISDIR; /dev/null can be opened but is no
// regular file, which gives EINVAL.
TEST(FileExcerpt, ErrorsAreTheOnesOfTheFailedStep) {
  test::TempDir dir;
  EXPECT_EQ(FileExcerpt(dir.File("none.mp3")).error(), ENOENT);
  EXPECT_EQ(FileExcerpt(dir.path().string()).error(), EISDIR);
  EXPECT_EQ(FileExcerpt("/dev/null").error(), EINVAL);
}

}  // namespace
}  // namespace miravo::tags
