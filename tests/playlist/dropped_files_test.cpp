/*
 * Builds small trees of audio files, lists, pipes and links in a temporary directory, hands them
 * to AddPath and compares the rows that come back, in order. The fixture's Drop shortens the
 * reported entries to rows with paths relative to the dropped folder, and keeps the full entries
 * aside for checks on artist and album. Files have to be on disk before the drop, since names,
 * tags and lists are read from there. The last two tests use values in memory: M3U text written
 * and read back, and the endings that keep a path out.
 */
#include "playlist/dropped_files.h"
#include "playlist/m3u_list.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/source_kind.h"
#include "platform/utf.h"
#include "tags/mpeg_file_tags.h"
#include "tests/support/temp_dir.h"
#include "tools/testdata/id3_writer.h"
#include "tools/testdata/mp3_writer.h"
#include "tools/testdata/ogg_writer.h"
#include "tools/testdata/tone.h"

namespace miravo::playlist {
namespace {

namespace fs = std::filesystem;
namespace kind = engine::kind;

void WriteBytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void WriteText(const fs::path& path, const std::string& text) {
  WriteBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
}

void WriteOgg(const fs::path& path, std::vector<std::string> comments) {
  fs::create_directories(path.parent_path());
  testdata::OggSpec spec;
  spec.comments = std::move(comments);
  // ASSERT_TRUE returns from this helper alone: the failure is recorded, but the calling test runs
  // on.
  ASSERT_TRUE(testdata::WriteOggVorbis(path.string(), testdata::Tone(440, 4410, 2, 44100, 0.3), spec));
}

void WriteMp3(const fs::path& path, const std::vector<uint8_t>& tag) {
  testdata::Mp3Encoding e;
  auto bytes = testdata::EncodeMp3(testdata::Tone(440, 4410, 2, 44100, 0.3), e).bytes;
  // The tag goes behind the audio, where an ID3v1 tag belongs; an empty vector leaves the file
  // untagged.
  bytes.insert(bytes.end(), tag.begin(), tag.end());
  WriteBytes(path, bytes);
}

struct Row {
  std::string name;  // the folder-relative path's file name stands in where the tags give none
  std::string path;  // relative to the dropped folder
  int32_t kind;
  bool operator==(const Row&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Row& row) {
  return out << "{" << row.name << ", " << row.path << ", " << row.kind << "}";
}

class DroppedFiles : public ::testing::Test {
 protected:
  // Returns the rows of one drop in callback order. The rows start empty at each call, but added
  // keeps growing through a test, so entries of a later drop land behind the earlier ones.
  std::vector<Row> Drop(const fs::path& path, const DropOptions& options = {}) {
    std::vector<Row> rows;
    AddPath(
        path,
        [&](const PlaylistEntry& entry) {
          const std::string full = platform::Utf16ToUtf8(entry.path);
          // With the slash in the prefix, root/sub/a.wav becomes sub/a.wav. A path outside the
          // folder, such as /dev/zero, stays whole.
          const std::string base = root.string() + "/";
          rows.push_back({platform::Utf16ToUtf8(entry.name),
                          full.starts_with(base) ? full.substr(base.size()) : full, entry.kind});
          added.push_back(entry);
        },
        options);
    return rows;
  }

  test::TempDir temp;
  fs::path root = temp.path() / "drop";
  std::vector<PlaylistEntry> added;
};

// A tree: each folder's own files first (in name order), then its
// sub-folders; hidden folders stay out, hidden files do not; the kinds by the
// exact endings; titles from Vorbis comments and MPEG tags; files that are
// no media left out.
TEST_F(DroppedFiles, AFolderTreeAddsItsFilesInOrderWithTheirKindsAndTitles) {
  // TITLE is given twice and the row is expected to show 後の題, so the last one counts.
  WriteOgg(root / "b.ogg", {"TITLE=初め", "ARTIST=Falcom", "ALBUM=Sound", "TITLE=後の題"});
  WriteOgg(root / "lower.ogg", {"title=小文字"});
  // The mixed-case ending makes this a plain media file, so its comments are not read and the file
  // name stands in. odd.Mp3 goes the same way, while .MP3 in capitals is still MPEG.
  WriteOgg(root / "Mixed.Ogg", {"TITLE=not read"});
  WriteMp3(root / "a.mp3", {});
  WriteMp3(root / "tagged.MP3", testdata::Id3v1Tag({.title = "v1 title", .artist = "v1 artist"}));
  WriteMp3(root / "odd.Mp3", {});
  WriteText(root / ".hidden.wav", "RIFF");
  for (const char* refused : {"notes.txt", "cover.JPG", "page.html", "pagehtml", "list.m3u", "setup.exe"}) {
    WriteText(root / refused, "x");
  }
  WriteText(root / "video.mkv", "x");
  WriteOgg(root / "sub1" / "x.ogg", {});
  WriteText(root / "sub0" / "deeper" / "y.wav", "RIFF");
  WriteText(root / "sub0" / "z.wav", "RIFF");
  WriteOgg(root / ".hidden" / "h.ogg", {});
  // The ending alone is not enough for an Ogg row: without a readable stream the file is left out.
  WriteText(root / "broken.ogg", "no Ogg stream");

  // Names sort by character code: the dot of .hidden.wav (0x2E) comes before M (0x4D), and M
  // before a (0x61). The file name decides, not the title, so 後の題 stands where b.ogg belongs.
  const std::vector<Row> expected = {
      {".hidden.wav", ".hidden.wav", kind::kMediaFile},
      {"Mixed.Ogg", "Mixed.Ogg", kind::kMediaFile},
      {"a.mp3", "a.mp3", kind::kMpegFile},
      {"後の題", "b.ogg", kind::kOggFile},
      {"lower.ogg", "lower.ogg", kind::kOggFile},
      {"odd.Mp3", "odd.Mp3", kind::kMediaFile},
      {"v1 title", "tagged.MP3", kind::kMpegFile},
      {"video.mkv", "video.mkv", kind::kMediaFile},
      {"z.wav", "sub0/z.wav", kind::kMediaFile},
      {"y.wav", "sub0/deeper/y.wav", kind::kMediaFile},
      {"x.ogg", "sub1/x.ogg", kind::kOggFile},
  };
  EXPECT_EQ(Drop(root), expected);
  const auto b = std::find_if(added.begin(), added.end(), [](const auto& e) { return e.name == u"後の題"; });
  ASSERT_NE(b, added.end());
  EXPECT_EQ(b->artist, u"Falcom");
  EXPECT_EQ(b->album, u"Sound");
  const auto tagged =
      std::find_if(added.begin(), added.end(), [](const auto& e) { return e.name == u"v1 title"; });
  ASSERT_NE(tagged, added.end());
  EXPECT_EQ(tagged->artist, u"v1 artist");

  // One file dropped alone; a path that is not there.
  EXPECT_EQ(Drop(root / "a.mp3"), (std::vector<Row>{{"a.mp3", "a.mp3", kind::kMpegFile}}));
  // A missing .mp3 still gets a row under its file name; a missing .ogg gets none, like broken.ogg
  // above.
  EXPECT_EQ(Drop(root / "gone.mp3"), (std::vector<Row>{{"gone.mp3", "gone.mp3", kind::kMpegFile}}));
  EXPECT_TRUE(Drop(root / "gone.ogg").empty());
  EXPECT_TRUE(Drop(root / "notes.txt").empty());
}

// Opening a pipe for reading waits until another process opens it for writing. Nobody does here,
// so one plain open of any of the three pipes would hang the walk.
TEST_F(DroppedFiles, PipesDevicesAndLinkLoopsNeitherBlockNorRepeat) {
  fs::create_directories(root / "sub");
  ASSERT_EQ(mkfifo((root / "pipe.mp3").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo((root / "pipe.ogg").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo((root / "pipe.kss").c_str(), 0600), 0);
  // The list counts sub-songs from 0 and the row suffix counts from 1, so number 1 becomes ::0002.
  WriteText(root / "pipe.m3u", "pipe.kss::KSS,1,one,\n");
  // Both links lead back to root; the relative target is resolved from sub, the folder that holds
  // the link. Following either one would list a.wav again under a longer path.
  fs::create_directory_symlink("..", root / "sub" / "loop");
  fs::create_directory_symlink(root, root / "sub" / "again");
  WriteText(root / "sub" / "a.wav", "RIFF");

  struct ClaimKss : tags::PluginRegistry {
    std::vector<tags::PluginDeclaration> plugins{{u"kss.kpi", {u".kss"}}};
    std::span<const tags::PluginDeclaration> LoadedPlugins() const override { return plugins; }
  } registry;
  DropOptions options;
  options.plugins = &registry;
  const auto began = std::chrono::steady_clock::now();
  const std::vector<Row> rows = Drop(root, options);
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(5));
  const std::vector<Row> expected = {
      {"one", "pipe.kss::0002", kind::kPluginFile},  // the list is read; the pipe itself is not
      {"pipe.mp3", "pipe.mp3", kind::kMpegFile},
      {"a.wav", "sub/a.wav", kind::kMediaFile},
  };
  EXPECT_EQ(rows, expected);
  EXPECT_TRUE(Drop("/dev/zero").size() == 1) << "a device is a medium by its name, never read";
  // The tag reader itself does not wait for a writer on a pipe either.
  EXPECT_TRUE(tags::ReadMpegFileTags((root / "pipe.mp3").string()).title.empty());
}

// The plug-in files a registered plug-in claims become their sub-song rows.
TEST_F(DroppedFiles, PluginFilesBecomeTheirSubSongRows) {
  struct Registry : tags::PluginRegistry {
    std::vector<tags::PluginDeclaration> plugins{{u"chip.kpi", {u".kss", u".hes", u".gbs", u""}}};
    std::span<const tags::PluginDeclaration> LoadedPlugins() const override { return plugins; }
  } registry;
  DropOptions options;
  options.plugins = &registry;
  WriteBytes(root / "game.kss", std::vector<uint8_t>(64, 0));
  // $1A is hexadecimal 26 and 12 is decimal. With the suffix counted from 1 they become ::0027 and
  // ::0013.
  WriteText(root / "game.m3u", "# list\ngame.kss::KSS,$1A,Title A,\ngame.kss::KSS,12,Title B,\n");
  WriteBytes(root / "arcade.hes", std::vector<uint8_t>(64, 0));
  std::vector<uint8_t> gbs(16 + 96, 0);
  // Byte 4 holds the number of songs and the title starts at byte 16, so this header asks for 200
  // rows named Pocket.
  gbs[0] = 'G', gbs[1] = 'B', gbs[2] = 'S', gbs[3] = 1, gbs[4] = 200;
  const std::string title = "Pocket";
  std::copy(title.begin(), title.end(), gbs.begin() + 16);
  WriteBytes(root / "pocket.gbs", gbs);
  WriteBytes(root / "nolist.kss", std::vector<uint8_t>(64, 0));

  const std::vector<Row> rows = Drop(root, options);
  // A wrong count ends the test here, before the fixed indices below could read past the end. In
  // name order arcade takes rows 0 to 255, game 256 and 257, nolist 258, pocket 259 to 458.
  ASSERT_EQ(rows.size(), 256u + 2 + 1 + 200);
  EXPECT_EQ(rows[0], (Row{"arcade.hes::0001", "arcade.hes::0001", kind::kPluginFile}));
  EXPECT_EQ(rows[255], (Row{"arcade.hes::0256", "arcade.hes::0256", kind::kPluginFile}));
  EXPECT_EQ(rows[256], (Row{"Title A", "game.kss::0027", kind::kPluginFile}));
  EXPECT_EQ(rows[257], (Row{"Title B", "game.kss::0013", kind::kPluginFile}));
  EXPECT_EQ(rows[258], (Row{"nolist.kss", "nolist.kss", kind::kPluginFile})) << "no list: one plain row";
  EXPECT_EQ(rows[259], (Row{"Pocket", "pocket.gbs::0001", kind::kPluginFile}));
  EXPECT_EQ(rows.back(), (Row{"Pocket", "pocket.gbs::0200", kind::kPluginFile}));

  // Without the plug-in the same files are media rows, one each.
  EXPECT_EQ(Drop(root / "game.kss"), (std::vector<Row>{{"game.kss", "game.kss", kind::kMediaFile}}));
}

// Tags that claim far more than a file holds, or far more than a row needs:
// the row comes with what can be read, without a crash or a long wait.
TEST_F(DroppedFiles, HugeCommentCountsAndTagSizesGiveTheirRows) {
  std::vector<std::string> comments;
  for (int i = 0; i < 100'000; ++i) comments.push_back("X=" + std::to_string(i));
  comments.emplace_back("TITLE=最後の題");
  WriteOgg(root / "many.ogg", std::move(comments));
  // An ID3v2 tag whose header claims 200 MB in front of a few frames.
  testdata::Bytes tag =
      testdata::Id3v2Tag({}, {{"TIT2", testdata::EncodedContent(3, {testdata::ByteString("claimed")})}});
  // 200 << 20 is 209,715,200, which still fits the 28 bits of a syncsafe size, seven in each of
  // four bytes. The size field starts at byte 6 of the ID3v2 header.
  const testdata::Bytes size = testdata::Syncsafe(200u << 20);
  std::copy(size.begin(), size.end(), tag.begin() + 6);
  testdata::Mp3Encoding e;
  testdata::Bytes mp3 = testdata::EncodeMp3(testdata::Tone(440, 4410, 2, 44100, 0.3), e).bytes;
  mp3.insert(mp3.begin(), tag.begin(), tag.end());
  WriteBytes(root / "huge.mp3", mp3);

  const std::vector<Row> rows = Drop(root);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].path, "huge.mp3");
  EXPECT_EQ(rows[0].kind, kind::kMpegFile);
  EXPECT_FALSE(rows[0].name.empty());
  EXPECT_EQ(rows[1], (Row{"最後の題", "many.ogg", kind::kOggFile}));
}

TEST_F(DroppedFiles, ACancelledWalkEndsBeforeTheNextFile) {
  for (int i = 0; i < 5; ++i) WriteText(root / ("f" + std::to_string(i) + ".wav"), "RIFF");
  std::atomic<bool> cancel{false};
  DropOptions options;
  options.cancel = &cancel;
  int seen = 0;
  // The comparison runs before the assignment, so the flag is set during the second callback. The
  // walk has to look at it before reporting f2.wav; a third call would make seen 3 and clear the
  // flag again.
  AddPath(
      root, [&](const PlaylistEntry&) { cancel = ++seen == 2; }, options);
  EXPECT_EQ(seen, 2);
}

// A dropped list adds what it names: relative paths from the list's folder,
// file:// URLs with escapes, folders walked; comments, web addresses, lines
// naming nothing and lists inside the list are passed over. A list met
// inside a dropped folder stays out, as before.
TEST_F(DroppedFiles, AnM3uListDroppedAddsTheFilesItNames) {
  WriteText(root / "music" / "one.wav", "RIFF");
  WriteText(root / "music" / "two three.wav", "RIFF");
  WriteText(root / "other" / "x.wav", "RIFF");
  WriteText(root / "music" / "inner.m3u", "one.wav\n");
  const std::string list =
      "\xEF\xBB\xBF#EXTM3U\r\n#EXTINF:12,A - One\r\none.wav\r\n"
      "file://" +
      (root / "music").string() +
      "/two%20three.wav\r\n"
      "http://example.com/stream.mp3\r\n\r\nmissing.wav\n"
      "inner.m3u\n../other\n";
  WriteText(root / "music" / "list.M3U8", list);
  // ../other is joined to the list's folder as written, so the two dots stay in the row's path.
  const std::vector<Row> expected = {
      {"one.wav", "music/one.wav", kind::kMediaFile},
      {"two three.wav", "music/two three.wav", kind::kMediaFile},
      {"x.wav", "music/../other/x.wav", kind::kMediaFile},
  };
  EXPECT_EQ(Drop(root / "music" / "list.M3U8"), expected);
  // The same folder dropped: its files, the lists left out.
  EXPECT_EQ(Drop(root / "music").size(), 2u);
}

TEST(M3uList, WritingKeepsFilesAndReadingGivesThemBack) {
  std::vector<PlaylistEntry> rows(4);
  rows[0] = {.name = u"Title", .artist = u"Artist", .path = u"/music/a b.ogg", .kind = -1, .seconds = 65};
  rows[1] = {.name = u"ED6001", .path = u"ED6001.ogg", .kind = 2};            // a game track
  rows[2] = {.name = u"song", .path = u"/music/game.kss::0003", .kind = -3};  // a sub-song
  // A line break in the name would end the #EXTINF line early and leave the rest to be read as a
  // path, so a space is written instead. Zero seconds come out as -1.
  rows[3] = {.name = u"名前\n二行", .path = u"/music/曲.mp3", .kind = -10, .seconds = 0};
  const std::string text = WriteM3u8(rows);
  EXPECT_EQ(text, "#EXTM3U\n#EXTINF:65,Artist - Title\n/music/a b.ogg\n#EXTINF:-1,名前 二行\n/music/曲.mp3\n");
  EXPECT_EQ(ReadM3uEntries(text, "/elsewhere"),
            (std::vector<std::filesystem::path>{"/music/a b.ogg", "/music/曲.mp3"}));
}

TEST(RefusedPaths, EndingsAreComparedInSmallLettersWithTheirLength) {
  for (const char16_t* path : {u"a.PNG", u"b.txt", u"indexhtml", u"c.Html", u"d.m3u", u"e.psf2lib", u"f.GB"}) {
    EXPECT_TRUE(IsRefusedPath(path)) << platform::Utf16ToUtf8(path);
  }
  // Near misses: .gbs and .m3u8 contain the refused .gb and .m3u but do not end in them, so the
  // match has to reach the end of the path.
  for (const char16_t* path : {u"a.ogg", u"b.gbs", u"c.m3u8", u"d.pngx", u"e.txt2"}) {
    EXPECT_FALSE(IsRefusedPath(path)) << platform::Utf16ToUtf8(path);
  }
}

}  // namespace
}  // namespace miravo::playlist
