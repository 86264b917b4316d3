// The file playlistu.dat: its layout byte for byte, round trips, files the
// conversion of the older playlist writes, and damaged files.
#include "playlist/playlist_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "settings/settings_record.h"
#include "tests/support/temp_dir.h"

namespace miravo::playlist {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::byte>;

// Reads four bytes, lowest first, whatever the host's byte order. They are joined unsigned and
// converted at the end, so F1 FF FF FF gives -15. at() throws if the buffer is too short.
int32_t IntAt(const Bytes& b, size_t at) {
  uint32_t v = 0;
  for (size_t i = 0; i < 4; ++i) v |= static_cast<uint32_t>(b.at(at + i)) << (8 * i);
  return static_cast<int32_t>(v);
}
// Counterpart of IntAt: it overwrites four bytes in place and does not grow the buffer, so the
// caller makes room first.
void PutInt(Bytes& b, size_t at, int32_t value) {
  for (size_t i = 0; i < 4; ++i) b.at(at + i) = static_cast<std::byte>(static_cast<uint32_t>(value) >> (8 * i));
}
// Writes UTF-16 with the low byte first and no terminator. The text ends where the buffer already
// holds a zero, or fills its field when there is none.
void PutUnits(Bytes& b, size_t at, std::u16string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    b.at(at + 2 * i) = static_cast<std::byte>(text[i] & 0xFF);
    b.at(at + 2 * i + 1) = static_cast<std::byte>(text[i] >> 8);
  }
}

PlaylistEntry Entry(std::u16string name, std::u16string path, int32_t kind, int32_t track, int32_t seconds) {
  PlaylistEntry e;
  e.name = std::move(name);
  e.artist = u"アーティスト";
  e.album = u"Album/コメント";
  e.path = std::move(path);
  e.kind = kind;
  // Both bounds are exclusive: kinds 1 and -15 get loop points, -10 and 0 get zeros.
  e.loopStart = kind > 0 || kind < -10 ? 44100 : 0;  // game tracks loop
  e.loopLength = kind > 0 || kind < -10 ? 441000 : 0;
  e.track = track;
  e.seconds = seconds;
  return e;
}

// One row of every kind, long texts, a sub-song path and texts outside the BMP.
PlaylistFile SampleFile() {
  PlaylistFile file;
  file.entries = {
      Entry(u"序曲", u"ED6_01", 1, 3, 0),
      Entry(u"Last boss", u"key-15", -15, 41, 185),
      Entry(u"song", u"/home/u/Music/song.MP3", -10, 0, 3725),
      Entry(u"movie", u"/home/u/Videos/a.mkv", -2, 0, -1),
      Entry(u"sub-song", u"/home/u/Music/file.kss::0003", -3, 3, 59),
      Entry(u"ogg \U0001F3B5", u"/home/u/Music/b.ogg", -1, 0, 1),
      Entry(std::u16string(kMaxTextUnits, u'n'), std::u16string(kMaxTextUnits, u'p'), 0, -7, 2147483647),
  };
  // The last row goes to the limits: texts of the greatest length kept whole, an empty album, and
  // the smallest and largest 32-bit numbers.
  file.entries[6].artist = std::u16string(kMaxTextUnits, u'あ');
  file.entries[6].album = u"";
  file.entries[6].loopStart = -1;
  file.entries[6].loopLength = -2147483647 - 1;
  // The widths -1 and 77 stand before the four switches in this struct but behind them in the
  // file, so the two orders must not be mixed up.
  file.window = {12, -34, 800, 600, 201, 51, 202, 203, -1, 77, 1, 1, 0, 0, 6};
  return file;
}

TEST(PlaylistFileLayout, EmptyPlaylistIsHeaderAndTrailer) {
  const Bytes bytes = SerializePlaylistFile(PlaylistFile{});
  ASSERT_EQ(bytes.size(), kFileHeaderSize + kFileTrailerSize);
  // Values 0 to 9 are the header: count, position, size, four widths and a zero word. Values 10 to
  // 16 are the trailer, where showTips and minimizeTogether default to 1 and the last three values
  // to -1.
  const int32_t want[] = {0, kNoStoredPosition, 0, 0, 0, -1, -1, -1, -1, 0, 0, 0, 1, 1, -1, -1, -1};
  for (size_t i = 0; i < std::size(want); ++i) EXPECT_EQ(IntAt(bytes, 4 * i), want[i]) << "value " << i;
  EXPECT_EQ(ParsePlaylistFile(bytes), PlaylistFile{});
}

TEST(PlaylistFileLayout, EveryFieldAtItsOffset) {
  const PlaylistFile file = SampleFile();
  const Bytes bytes = SerializePlaylistFile(file);
  // An entry is four texts of 2048 bytes and six words of 4, together 8216, so the file has 57,580
  // bytes.
  ASSERT_EQ(bytes.size(), 40 + 7 * 8216 + 28);
  const int32_t header[] = {7, 12, -34, 800, 600, 201, 51, 202, 203, 0};
  for (size_t i = 0; i < 10; ++i) EXPECT_EQ(IntAt(bytes, 4 * i), header[i]) << "header " << i;
  const int32_t trailer[] = {1, 1, 0, 0, -1, 77, 6};  // 1012, 1011, 1013, 1014, column 2, column 5, current
  const PlaylistWindowState& w = file.window;
  // Ties the named fields to the list of values; the loop after it compares the same list with the
  // bytes, and together they fix which field sits in which slot.
  EXPECT_EQ((std::vector<int32_t>{w.loopPlay, w.continuousPlay, w.showTips, w.minimizeTogether, w.timeWidth,
                                  w.folderWidth, w.currentIndex}),
            std::vector<int32_t>(std::begin(trailer), std::end(trailer)));
  for (size_t i = 0; i < 7; ++i) EXPECT_EQ(IntAt(bytes, 40 + 7 * 8216 + 4 * i), trailer[i]) << "trailer " << i;

  // Entry 1: texts at 0, 2048, 4096, 6144, then the numbers and a zero word;
  // every byte after a text's terminator is zero.
  const size_t e = 40 + 8216;
  // Starting from zeros makes the comparison cover the unused rest of each text field and the last
  // word at 8212 too.
  Bytes expected(8216, std::byte{0});
  PutUnits(expected, 0, u"Last boss");
  PutUnits(expected, 2048, u"アーティスト");
  PutUnits(expected, 4096, u"Album/コメント");
  PutUnits(expected, 6144, u"key-15");
  for (const auto& [at, v] : {std::pair{8192, -15}, {8196, 44100}, {8200, 441000}, {8204, 41}, {8208, 185}}) {
    PutInt(expected, at, v);
  }
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), bytes.begin() + e));
}

TEST(PlaylistFileRoundTrip, EntriesAndWindowStateComeBackWhole) {
  PlaylistFile file = SampleFile();
  const Bytes bytes = SerializePlaylistFile(file);
  EXPECT_EQ(ParsePlaylistFile(bytes), file);
  EXPECT_EQ(SerializePlaylistFile(ParsePlaylistFile(bytes)), bytes);

  // Longer texts are stored cut at 1023 units, a pair never split.
  PlaylistFile longer = file;
  longer.entries[0].name = std::u16string(3000, u'x');
  // 1022 units and a surrogate pair make 1024. A cut at 1023 would leave half of the pair, so the
  // pair goes as a whole and 1022 units remain.
  longer.entries[1].path = std::u16string(1022, u'y') + u"\U0001F3B5";
  longer.entries[2].artist = std::u16string(1024, u'z');
  const PlaylistFile back = ParsePlaylistFile(SerializePlaylistFile(longer));
  EXPECT_EQ(back.entries[0].name, std::u16string(1023, u'x'));
  EXPECT_EQ(back.entries[1].path, std::u16string(1022, u'y'));
  EXPECT_EQ(back.entries[2].artist, std::u16string(1023, u'z'));
}

TEST(PlaylistFileRoundTrip, ATextFillingItsWholeFieldIsCutAt1023Units) {
  Bytes bytes = SerializePlaylistFile(SampleFile());
  // Offset 40 is the first text behind the header, and 1024 units fill its 2048 bytes exactly. A
  // reader looking for the next zero would run on into the artist, so that field is checked as
  // well.
  PutUnits(bytes, 40, std::u16string(1024, u'w'));  // no terminator in entry 0's name
  EXPECT_EQ(ParsePlaylistFile(bytes).entries[0].name, std::u16string(1023, u'w'));
  EXPECT_EQ(ParsePlaylistFile(bytes).entries[0].artist, u"アーティスト");
}

TEST(PlaylistFileFiles, SaveWritesThroughARenameAndLoadReadsItBack) {
  miravo::test::TempDir dir;
  const fs::path path = dir.path() / settings::kPlaylistFileName;
  EXPECT_EQ(LoadPlaylistFile(path), PlaylistFile{});  // missing: the defaults

  const PlaylistFile file = SampleFile();
  ASSERT_TRUE(SavePlaylistFile(path, file));
  std::ifstream in(path, std::ios::binary);
  const std::vector<char> raw{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const Bytes serialized = SerializePlaylistFile(file);
  ASSERT_EQ(raw.size(), serialized.size());
  EXPECT_EQ(std::memcmp(raw.data(), serialized.data(), raw.size()), 0);
  EXPECT_EQ(LoadPlaylistFile(path), file);
  // Nothing but the file is left in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);

  // A folder that does not exist: false, and nothing appears.
  EXPECT_FALSE(SavePlaylistFile(dir.path() / "missing" / "playlistu.dat", file));
  EXPECT_FALSE(fs::exists(dir.path() / "missing"));

  // A named pipe in the file's place: the defaults, without waiting for a writer.
  const fs::path pipe = dir.path() / "pipe.dat";
  // Opening a pipe for reading blocks while it has no writer, so a plain open would hang the test.
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  EXPECT_EQ(LoadPlaylistFile(pipe), PlaylistFile{});
}

// An older playlist.dat, converted the way the first start after an upgrade
// does it, loads entry for entry.
TEST(PlaylistFileFiles, TheConvertedOlderPlaylistLoads) {
  miravo::test::TempDir dir;
  std::vector<char> old(40, '\0');
  // Captures the vector by reference and asks for data() at each call, so it still works after a
  // resize has moved the storage.
  const auto putOld = [&old](size_t at, int32_t v) { std::memcpy(old.data() + at, &v, 4); };
  const int32_t header[] = {2, 100, 200, 640, 480, 150, 40, 160, 170, 0};
  for (size_t i = 0; i < 10; ++i) putOld(4 * i, header[i]);
  // The first two bytes are one Shift_JIS character, so the name comes out right only if the
  // conversion decodes the text instead of widening single bytes.
  const char* texts[2][4] = {{"\x82\xa0 title", "artist", "album", "C:\\Music\\a.mp3"},  // "あ title"
                             {"Game track", "", "", "ED6_01"}};
  const int32_t numbers[2][6] = {{-10, 0, 0, 0, 321, 0}, {1, 1000, 2000, 5, 90, 0}};
  for (size_t e = 0; e < 2; ++e) {
    const size_t at = old.size();
    // Four texts of 1024 bytes and six words make 4120. The copy leaves out the terminators; the
    // zeros from resize end the texts.
    old.resize(at + 4120, '\0');
    for (size_t s = 0; s < 4; ++s) std::memcpy(old.data() + at + 1024 * s, texts[e][s], std::strlen(texts[e][s]));
    for (size_t k = 0; k < 6; ++k) putOld(at + 4096 + 4 * k, numbers[e][k]);
  }
  for (const int32_t v : {1, 0, 0, 1}) {
    old.resize(old.size() + 4);
    putOld(old.size() - 4, v);
  }
  {
    // The inner scope closes the stream, so the file is complete before the conversion opens it.
    std::ofstream out(dir.path() / settings::kLegacyPlaylistFileName, std::ios::binary);
    out.write(old.data(), static_cast<std::streamsize>(old.size()));
  }
  ASSERT_TRUE(settings::ConvertLegacyPlaylist(dir.path() / settings::kLegacyPlaylistFileName,
                                              dir.path() / settings::kPlaylistFileName));

  const PlaylistFile got = LoadPlaylistFile(dir.path() / settings::kPlaylistFileName);
  ASSERT_EQ(got.entries.size(), 2u);
  EXPECT_EQ(got.entries[0].name, u"あ title");
  EXPECT_EQ(got.entries[0].path, u"C:\\Music\\a.mp3");
  EXPECT_EQ(got.entries[0].kind, -10);
  EXPECT_EQ(got.entries[0].seconds, 321);
  EXPECT_EQ(got.entries[1].path, u"ED6_01");
  EXPECT_EQ(got.entries[1].artist, u"");
  EXPECT_EQ((std::vector<int32_t>{got.entries[1].kind, got.entries[1].loopStart, got.entries[1].loopLength,
                                  got.entries[1].track, got.entries[1].seconds}),
            (std::vector<int32_t>{1, 1000, 2000, 5, 90}));
  EXPECT_EQ(got.window.left, 100);
  EXPECT_EQ(got.window.albumWidth, 170);
  EXPECT_EQ((std::vector<int32_t>{got.window.loopPlay, got.window.continuousPlay, got.window.showTips,
                                  got.window.minimizeTogether}),
            (std::vector<int32_t>{1, 0, 0, 1}));
}

// Damaged files give the complete entries they hold and the defaults for
// the rest, whatever their count says.
TEST(PlaylistFileDamage, CompleteEntriesAndDefaults) {
  const Bytes whole = SerializePlaylistFile(SampleFile());
  const PlaylistWindowState defaults;
  const auto cut = [&whole](size_t size) { return Bytes(whole.begin(), whole.begin() + size); };
  const auto withCount = [&whole](int32_t count) {
    Bytes b = whole;
    PutInt(b, 0, count);
    return b;
  };
  struct Case {
    const char* what;
    Bytes bytes;
    size_t entries;
    // False means the loop expects the defaults for the trailer's values; true skips that check,
    // since some of them come from the file.
    bool trailerRead;
  };
  // The bytes present limit the entries, not the count. A count of 8 needs 65,728 bytes behind the
  // header, but 57,540 are there: seven entries come back, and the 28 trailer bytes count as the
  // start of an eighth, so the window settings stay at their defaults.
  const Case cases[] = {
      {"nothing", {}, 0, false},
      {"ends inside the header", cut(22), 0, false},
      {"ends inside entry 3", cut(40 + 2 * 8216 + 5000), 2, false},
      {"ends after the last entry", cut(40 + 7 * 8216), 7, false},
      {"ends inside the trailer", cut(40 + 7 * 8216 + 10), 7, true},
      {"negative count", withCount(-1), 0, false},
      {"count 2^31", withCount(static_cast<int32_t>(0x80000000u)), 0, false},
      {"count 2^31 - 1", withCount(0x7FFFFFFF), 7, false},
      {"count larger by one", withCount(8), 7, false},
      {"count smaller: the trailer follows the counted entries", withCount(0), 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const PlaylistFile got = ParsePlaylistFile(c.bytes);
    ASSERT_EQ(got.entries.size(), c.entries);
    for (size_t i = 0; i < c.entries; ++i) EXPECT_EQ(got.entries[i], SampleFile().entries[i]);
    if (!c.trailerRead) {
      EXPECT_EQ(got.window.loopPlay, defaults.loopPlay);
      EXPECT_EQ(got.window.showTips, defaults.showTips);
      EXPECT_EQ(got.window.currentIndex, defaults.currentIndex);
    }
  }
  // A file cut inside the header keeps what it holds.
  const PlaylistFile shortHeader = ParsePlaylistFile(cut(22));
  // 22 bytes hold five whole values: the count and these four. The two bytes left of the sixth are
  // dropped, so nameWidth keeps its default.
  EXPECT_EQ(shortHeader.window.left, 12);
  EXPECT_EQ(shortHeader.window.top, -34);
  EXPECT_EQ(shortHeader.window.width, 800);
  EXPECT_EQ(shortHeader.window.height, 600);
  EXPECT_EQ(shortHeader.window.nameWidth, -1);
  // A file cut after the third trailer value keeps three.
  const PlaylistFile shortTrailer = ParsePlaylistFile(cut(40 + 7 * 8216 + 12));
  EXPECT_EQ(shortTrailer.window.loopPlay, 1);
  EXPECT_EQ(shortTrailer.window.showTips, 0);
  // The sample stores 0 here and 6 as current row, so 1 and -1 show the defaults.
  EXPECT_EQ(shortTrailer.window.minimizeTogether, 1);
  EXPECT_EQ(shortTrailer.window.currentIndex, -1);
  // With a count of 0 the trailer is read right after the header.
  const PlaylistFile none = ParsePlaylistFile(withCount(0));
  // Offset 40 is now read as the trailer but still holds entry 0's name. Its first two units, 5E8F
  // and 66F2, with the lower one first, make 0x66F25E8F.
  EXPECT_EQ(none.window.loopPlay, static_cast<int32_t>(uint32_t{u'序'} | uint32_t{u'曲'} << 16));
}

TEST(PlaylistFileDamage, RandomBytesNeverBreakTheParser) {
  std::mt19937 random(20261214);
  const Bytes whole = SerializePlaylistFile(SampleFile());
  for (int round = 0; round < 300; ++round) {
    Bytes bytes;
    if (round % 2 == 0) {
      bytes.resize(random() % 30000);
      for (std::byte& b : bytes) b = static_cast<std::byte>(random());
    } else {
      bytes = whole;  // a real file with some bytes changed and a random end
      // The bytes are changed before the resize because the modulo needs a size above zero, and
      // the random end can be zero. A resize past the old end adds up to 99 zero bytes.
      for (int k = 0; k < 20; ++k) bytes[random() % bytes.size()] = static_cast<std::byte>(random());
      bytes.resize(random() % (whole.size() + 100));
    }
    const PlaylistFile got = ParsePlaylistFile(bytes);
    ASSERT_LE(got.entries.size() * kFileEntrySize, bytes.size());
    for (const PlaylistEntry& e : got.entries) {
      // A text without a terminator must still stop at the limit, or writing it again would cut it
      // and the round trip below would differ.
      ASSERT_LE(e.name.size(), kMaxTextUnits);
      ASSERT_LE(e.path.size(), kMaxTextUnits);
    }
    // Whatever was read is written and read back the same.
    ASSERT_EQ(ParsePlaylistFile(SerializePlaylistFile(got)), got);
  }
}

}  // namespace
}  // namespace miravo::playlist
