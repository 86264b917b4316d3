// The sub-song and title readers of plug-in files, one table of generated
// files per format, and the plug-in match by extension.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tags/plugin_match.h"
#include "tags/subsong_readers.h"
#include "tools/testdata/id3_writer.h"

namespace miravo::tags {
namespace {

using testdata::Bytes;
using Outcome = SubSongList::Outcome;
using Rows = std::vector<std::pair<int, std::u16string>>;

// Checks how plug-in music files become song rows or one title entry, using file contents built in
// memory by small byte builders. The bytes go mainly to ReadSubSongs, and the tests compare the
// outcome, the rows and the texts of the list it returns. KSS and NSF take their rows from a
// companion list passed as the fourth argument, while the other formats get the file's own bytes
// as the third. CheckTitles is the shared check for FMP, PMD and TTA, whose texts sit on the list
// itself. The last test matches paths to plug-ins through a hand-filled registry.
Bytes B(std::string_view text) { return Bytes(text.begin(), text.end()); }
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
// The default 0x11 is neither zero, 0xFF nor a letter, so filler cannot form a PMD mark, "FMC" or
// "TAG" by accident.
Bytes Fill(size_t n, uint8_t value = 0x11) { return Bytes(n, value); }

// Flattens the songs into pairs, so one comparison covers numbers, titles, order and row count.
Rows RowsOf(const SubSongList& list) {
  Rows rows;
  for (const SubSong& s : list.songs) rows.emplace_back(s.number, s.title);
  return rows;
}

// CP932 "タイトル".
constexpr std::string_view kTitleCp932 = "\x83\x5e\x83\x43\x83\x67\x83\x8b";

TEST(SubSongReaders, FormatByExtensionInAnyCase) {
  const std::vector<std::pair<std::u16string, SubSongFormat>> cases = {
      {u"C:\\m\\a.kss", SubSongFormat::kKss},
      {u"/m/A.KSS", SubSongFormat::kKss},
      {u"a.Nsf", SubSongFormat::kNsf},
      {u"a.GbS", SubSongFormat::kGbs},
      {u"a.HES", SubSongFormat::kHes},
      {u"a.ovi", SubSongFormat::kFmp},
      {u"a.OPI", SubSongFormat::kFmp},
      {u"a.oZi", SubSongFormat::kFmp},
      {u"a.M", SubSongFormat::kPmd},
      {u"a.mZ", SubSongFormat::kPmd},
      {u"a.TTA", SubSongFormat::kTta},
      {u"a.mp3", SubSongFormat::kNone},
      {u"a.m3u", SubSongFormat::kNone},
      {u"a.frm", SubSongFormat::kNone},
      {u"/m/dir.kss/file", SubSongFormat::kNone},
      {u"kss", SubSongFormat::kNone},
      {u"a.mzi", SubSongFormat::kNone},
  };
  for (const auto& [path, format] : cases) {
    // Narrowing each UTF-16 unit to a char is enough for the failure message because these paths
    // are all ASCII.
    EXPECT_EQ(SubSongFormatOf(path), format) << std::string(path.begin(), path.end());
  }
  // The last extension alone is replaced: the dot in the folder "m.v" stays, and an upper-case
  // ".KSS" still gives a lower-case ".m3u".
  EXPECT_EQ(CompanionPath(u"C:\\m.v\\Song.KSS", SubSongFormat::kKss), u"C:\\m.v\\Song.m3u");
  EXPECT_EQ(CompanionPath(u"/m/x.nsf", SubSongFormat::kNsf), u"/m/x.frm");
  // GBS has no companion list, as its song count and texts come from the file's own header, so the
  // path is empty.
  EXPECT_EQ(CompanionPath(u"/m/x.gbs", SubSongFormat::kGbs), u"");
  // The song number is decimal and padded with zeros to four digits.
  EXPECT_EQ(SubSongPath(u"/m/x.kss", 27), u"/m/x.kss::0027");
  EXPECT_EQ(SubSongPath(u"x.hes", 256), u"x.hes::0256");
}

TEST(SubSongReaders, KssLists) {
  struct Case {
    const char* name;
    std::string m3u;
    Rows rows;
  };
  // The text before the run of 'a' is 17 bytes, so the cut at 255 falls inside the title and the
  // third comma is lost. The row keeps number 2 with an empty name, and the dropped ",7,Bogus,"
  // must not turn up as a row of its own.
  const std::string longLine = "x.kss::KSS,1,Long" + std::string(260, 'a') + ",7,Bogus,\n";
  // Row numbers are the list's value plus one: $1A is 26 and gives 27, and 9998 gives 9999. A hex
  // value takes two digits, so in "$1," the comma counts as a 0 digit, which makes $10, or 16, and
  // gives row 17. A name needs a third comma to end it, unlike the row itself, which needs two.
  const std::vector<Case> cases = {
      {"hex $1A with a title", "game.kss::KSS,$1A,Opening,1:30,,\n", {{27, u"Opening"}}},
      {"decimal 12", "game.kss::KSS,12,Field,,\n", {{13, u"Field"}}},
      {"only two commas: empty name", "game.kss::KSS,12,Field\n", {{13, u""}}},
      {"lower-case hex, CRLF", "x::KSS,$ff,Last,\r\n", {{256, u"Last"}}},
      {"non-hex digits count as 0", "x::KSS,$zz,A,\nx::KSS,$1,B,\n", {{1, u"A"}, {17, u"B"}}},
      {"comments and blank lines skipped", "# list\n\n\r\nx::KSS,3,C,\n#x::KSS,4,D,\n", {{4, u"C"}}},
      {"fewer than two commas: no row", "x::KSS\nx::KSS,5\n", {}},
      {"numbers outside 0...9998: no row", "x,-1,A,\nx,9999,B,\nx,99999999999,C,\nx,9998,D,\n", {{9999, u"D"}}},
      {"CP932 title", "x,0," + std::string(kTitleCp932) + ",\n", {{1, u"タイトル"}}},
      {"last line without a line feed", "x,2,A,\nx,5,E,", {{3, u"A"}, {6, u"E"}}},
      {"a line is cut at 255 bytes, its rest dropped", longLine, {{2, u""}}},
      {"empty list", "", {}},
  };
  for (const Case& c : cases) {
    const SubSongList list = ReadSubSongs(SubSongFormat::kKss, u"game.kss", {}, B(c.m3u));
    // The outcome is the same for a list without usable lines: a companion that exists but is
    // empty still applies, with no rows.
    EXPECT_EQ(list.outcome, Outcome::kSubSongs) << c.name;
    EXPECT_EQ(RowsOf(list), c.rows) << c.name;
  }
  // With no companion the reader steps aside, even though the bytes of the file itself would pass
  // as a list line.
  EXPECT_EQ(ReadSubSongs(SubSongFormat::kKss, u"game.kss", B("x,1,A,\n"), std::nullopt).outcome,
            Outcome::kStepAside);

  // Each of the 10005 lines is valid and repeats the same number. Repeats are not merged, so the
  // size reached is the cap.
  std::string many;
  for (int i = 0; i < 10005; ++i) many += "x,1,A,\n";
  EXPECT_EQ(ReadKssList(B(many)).songs.size(), kMaxSubSongs);
}

TEST(SubSongReaders, NsfLists) {
  struct Case {
    const char* name;
    std::string frm;
    int count;
    std::u16string album;
  };
  // The album is the second line and the counts are in the third; the first line's text does not
  // matter, as "x" serves as well as "NSF". Songs and effects are added: 12 & 3 gives 15, and -5 &
  // 9 gives 4. Each count is read from at most three characters, so 1234 becomes 123 and the
  // largest sum is 999 + 999 = 1998.
  const std::vector<Case> cases = {
      {"songs", "NSF\nDragon Album\n(12 songs)\n", 12, u"Dragon Album"},
      {"songs and sound effects, CRLF", "NSF\r\nAlbum\r\n(12 songs & 3 S.E.)\r\n", 15, u"Album"},
      {"no parenthesis: from the line's start", "x\nA\n7 songs\n", 7, u"A"},
      {"three digits at most", "x\nA\n(1234 songs)\n", 123, u"A"},
      {"no \"songs\": no rows", "x\nA\n(12 tracks)\n", 0, u"A"},
      {"count 0: no rows", "x\nA\n(0 songs)\n", 0, u"A"},
      {"negative songs plus effects", "x\nA\n(-5 songs & 9 S.E.)\n", 4, u"A"},
      {"largest count", "x\nA\n(999 songs &999 S.E.)\n", 1998, u"A"},
      {"CP932 album", "x\n" + std::string(kTitleCp932) + "\n(2 songs)\n", 2, u"タイトル"},
      {"truncated after the album", "x\nAlb", 0, u"Alb"},
      {"empty list", "", 0, u""},
  };
  for (const Case& c : cases) {
    const SubSongList list = ReadSubSongs(SubSongFormat::kNsf, u"game.nsf", {}, B(c.frm));
    EXPECT_EQ(list.outcome, Outcome::kSubSongs) << c.name;
    // An assertion that stops the test, because the loop below indexes the songs up to the
    // expected count.
    ASSERT_EQ(list.songs.size(), static_cast<size_t>(c.count)) << c.name;
    EXPECT_EQ(list.album, c.album) << c.name;
    for (int i = 0; i < c.count; ++i) {
      EXPECT_EQ(list.songs[i].number, i + 1) << c.name;
      // The list holds no song names, so each title is the numbered path, such as
      // "game.nsf::0001".
      EXPECT_EQ(list.songs[i].title, SubSongPath(u"game.nsf", i + 1)) << c.name;
    }
  }
  EXPECT_EQ(ReadSubSongs(SubSongFormat::kNsf, u"game.nsf", {}, std::nullopt).outcome, Outcome::kStepAside);
}

Bytes GbsHeader(uint8_t count, std::string_view title, std::string_view author, std::string_view copyright) {
  // These are 16 bytes with the song count at offset 4, so the three 32-byte text fields start at
  // 16, 48 and 80.
  Bytes head = Cat({B("GBS"), {1, count, 1}, Fill(10, 0)});
  for (std::string_view text : {title, author, copyright}) {
    // Longer text is cut to the field and shorter text is padded with zeros; text of exactly 32
    // bytes leaves no terminator.
    Bytes field = B(text.substr(0, 32));
    field.resize(32, 0);
    head = Cat({head, field});
  }
  return Cat({head, Fill(64, 0xC9)});  // code follows the header
}

TEST(SubSongReaders, GbsHeaders) {
  struct Case {
    const char* name;
    Bytes file;
    Outcome outcome;
    size_t count;
    std::u16string title, artist, album;
  };
  const std::string full(32, 'T');
  const Bytes cut = GbsHeader(3, "Title", "A", "C");
  // The third text field is expected as the artist and the second as the album, not the reverse.
  // The cut file keeps 19 bytes, the 16 before the title plus "Tit", and still yields its 3 songs.
  // Five bytes hold a count of 9 but are too short a header, so the reader steps aside.
  const std::vector<Case> cases = {
      {"200 songs", GbsHeader(200, "Game", "Composer", "(c) Maker"), Outcome::kSubSongs, 200, u"Game",
       u"(c) Maker", u"Composer"},
      {"255 songs", GbsHeader(255, "G", "", ""), Outcome::kSubSongs, 255, u"G", u"", u""},
      {"0 songs: no rows", GbsHeader(0, "G", "A", "C"), Outcome::kSubSongs, 0, u"", u"C", u"A"},
      {"32 bytes without a terminator", GbsHeader(1, full, "", ""), Outcome::kSubSongs, 1,
       std::u16string(32, u'T'), u"", u""},
      {"CP932 title", GbsHeader(2, kTitleCp932, "", ""), Outcome::kSubSongs, 2, u"タイトル", u"", u""},
      {"cut in the title", Bytes(cut.begin(), cut.begin() + 19), Outcome::kSubSongs, 3, u"Tit", u"", u""},
      {"header cut short: not applied", Bytes{'G', 'B', 'S', 1, 9}, Outcome::kStepAside, 0, u"", u"", u""},
  };
  for (const Case& c : cases) {
    const SubSongList list = ReadSubSongs(SubSongFormat::kGbs, u"x.gbs", c.file, std::nullopt);
    EXPECT_EQ(list.outcome, c.outcome) << c.name;
    ASSERT_EQ(list.songs.size(), c.count) << c.name;
    // The title is compared once per row, so it plays no part in the cases that expect no rows.
    for (size_t i = 0; i < c.count; ++i) {
      EXPECT_EQ(list.songs[i].number, static_cast<int>(i) + 1) << c.name;
      EXPECT_EQ(list.songs[i].title, c.title) << c.name;
    }
    EXPECT_EQ(list.artist, c.artist) << c.name;
    EXPECT_EQ(list.album, c.album) << c.name;
  }
}

// The row count does not depend on the contents: an empty file, 3 bytes and 5000 bytes give the
// same 256 rows. The format comes from the upper-case extension here, so that step is covered too.
TEST(SubSongReaders, HesAlwaysHas256Songs) {
  for (const Bytes& file : {Bytes{}, Fill(3), Fill(5000)}) {
    const SubSongList list = ReadSubSongs(SubSongFormatOf(u"/m/Game.HES"), u"Game.HES", file, std::nullopt);
    EXPECT_EQ(list.outcome, Outcome::kSubSongs);
    // Must hold before front() and back() are used, as both are undefined on an empty vector.
    ASSERT_EQ(list.songs.size(), 256U);
    EXPECT_EQ(list.songs.front().number, 1);
    EXPECT_EQ(list.songs.front().title, u"Game.HES::0001");
    EXPECT_EQ(list.songs.back().number, 256);
    EXPECT_EQ(list.songs.back().title, u"Game.HES::0256");
  }
}

struct TitleCase {
  const char* name;
  Bytes file;
  Outcome outcome;
  std::u16string title, artist, album;
};

// The texts are expected on the list itself and the songs must be empty for every outcome. That
// leaves the outcome to tell three results apart: one entry, a format that applies but has no
// rows, and a reader that steps aside.
void CheckTitles(SubSongFormat format, const std::vector<TitleCase>& cases) {
  for (const TitleCase& c : cases) {
    const SubSongList list = ReadSubSongs(format, u"file", c.file, std::nullopt);
    EXPECT_EQ(list.outcome, c.outcome) << c.name;
    EXPECT_TRUE(list.songs.empty()) << c.name;
    EXPECT_EQ(list.title, c.title) << c.name;
    EXPECT_EQ(list.artist, c.artist) << c.name;
    EXPECT_EQ(list.album, c.album) << c.name;
  }
}

// An FMP file's end: the "FMC" block with its text, then `after` bytes.
Bytes FmpFile(size_t before, std::string_view text, size_t after = 8) {
  // The 0x20 byte after the mark is not part of the title, and the zero ends the text.
  return Cat({Fill(before), B("FMC"), {0x20}, B(text), {0}, Fill(after)});
}

TEST(SubSongReaders, FmpTitles) {
  // The search covers the last 512 bytes and, within them, the first 500 positions. "Early" makes
  // a 710-byte file whose tail starts at 198, past the mark at 100. "Late" makes 2009 bytes with a
  // tail from 1497, so its mark at 2000 is at position 503 and is missed. "Far" has its mark at
  // position 400 and is found.
  const std::vector<TitleCase> cases = {
      {"CRLF fields", FmpFile(40, "Title\r\nArtist\r\nAlbum"), Outcome::kOneEntry, u"Title", u"Artist", u"Album"},
      {"CR fields", FmpFile(40, "T\rA\rB"), Outcome::kOneEntry, u"T", u"A", u"B"},
      {"one field", FmpFile(0, "Only"), Outcome::kOneEntry, u"Only", u"", u""},
      {"CP932", FmpFile(3, std::string(kTitleCp932) + "\r\nX"), Outcome::kOneEntry, u"タイトル", u"X", u""},
      {"in the last 512 bytes of a long file", FmpFile(3000, "Far\rB\rC", 100), Outcome::kOneEntry, u"Far", u"B",
       u"C"},
      {"before the last 512 bytes: not applied", FmpFile(100, "Early", 600), Outcome::kStepAside, u"", u"", u""},
      {"past the first 500 positions of the tail: not applied", Cat({Fill(2000), FmpFile(0, "Late", 0)}),
       Outcome::kStepAside, u"", u"", u""},
      {"text runs to the end without a zero", Cat({Fill(10), B("FMC Tail\rEnd")}), Outcome::kOneEntry, u"Tail",
       u"End", u""},
      {"FMC at the very end", Cat({Fill(10), B("FMC")}), Outcome::kOneEntry, u"", u"", u""},
      {"no FMC", Fill(700), Outcome::kStepAside, u"", u"", u""},
      {"two bytes", B("FM"), Outcome::kStepAside, u"", u"", u""},
  };
  CheckTitles(SubSongFormat::kFmp, cases);
}

// A PMD file: code, the 0 / 0 or FF / 0 mark, three texts, then `after`.
Bytes PmdFile(size_t before, uint8_t middle, std::string_view texts, size_t after = 2) {
  return Cat({Fill(before), {0, middle, 0}, B(texts), Fill(after)});
}

TEST(SubSongReaders, PmdTitles) {
  // Texts with embedded zeros need an explicit length, or the string would end at the first zero.
  // In the first case the empty text between "Artist" and "Album" is passed over. "Early" makes
  // 709 bytes with a tail from 197, so the mark at 100 is out of reach. Without a mark PMD reports
  // no rows, where FMP steps aside.
  const std::vector<TitleCase> cases = {
      {"0 FF 0 mark", PmdFile(100, 0xFF, std::string("Title\0Artist\0\0Album\0", 20)), Outcome::kOneEntry,
       u"Title", u"Artist", u"Album"},
      {"0 0 0 mark", PmdFile(100, 0, std::string("T\0A\0B\0", 6)), Outcome::kOneEntry, u"T", u"A", u"B"},
      {"CP932", PmdFile(10, 0, std::string(kTitleCp932) + std::string("\0a\0b\0", 5)), Outcome::kOneEntry,
       u"タイトル", u"a", u"b"},
      {"texts run to the end", PmdFile(10, 0xFF, "Cut", 0), Outcome::kOneEntry, u"Cut", u"", u""},
      {"the last mark counts",
       Cat({PmdFile(10, 0, std::string("Old\0A\0B\0", 8)), PmdFile(10, 0xFF, std::string("New\0C\0D\0", 8))}),
       Outcome::kOneEntry, u"New", u"C", u"D"},
      {"in the tail of a long file", PmdFile(3000, 0, std::string("Far\0A\0B\0", 8), 200), Outcome::kOneEntry,
       u"Far", u"A", u"B"},
      {"before the last 512 bytes: no rows", PmdFile(100, 0, std::string("Early\0", 6), 600), Outcome::kSubSongs,
       u"", u"", u""},
      {"mark in the last two bytes is not looked at", Cat({Fill(600), {0, 0, 0}}), Outcome::kSubSongs, u"", u"",
       u""},
      {"no mark: no rows", Fill(300), Outcome::kSubSongs, u"", u"", u""},
      {"three bytes", Bytes{0, 0, 0}, Outcome::kSubSongs, u"", u"", u""},
  };
  CheckTitles(SubSongFormat::kPmd, cases);
}

TEST(SubSongReaders, TtaTitles) {
  const Bytes tag = testdata::Id3v1Tag({.title = "Title", .artist = "Artist", .album = "Album"});
  const Bytes full = testdata::Id3v1Tag(
      {.title = std::string(30, 't'), .artist = std::string(kTitleCp932), .album = std::string(30, 'b')});
  // The tag is searched for within the last 128 bytes, so a 46-byte file can hold a cut one. There
  // the 11 letters of "Short title" and 19 zeros fill the 30-byte title field, and "Art" is what
  // remains of the artist.
  const std::vector<TitleCase> cases = {
      {"tag at the end", Cat({Fill(4000), tag}), Outcome::kOneEntry, u"Title", u"Artist", u"Album"},
      {"30-byte fields, CP932", Cat({Fill(10), full}), Outcome::kOneEntry, std::u16string(30, u't'), u"タイトル",
       std::u16string(30, u'b')},
      {"short file: the tag cut by the end", Cat({Fill(10), B("TAGShort title"), Fill(19, 0), B("Art")}),
       Outcome::kOneEntry, u"Short title", u"Art", u""},
      {"TAG before the last 128 bytes: no rows", Cat({Fill(10), tag, Fill(200)}), Outcome::kSubSongs, u"", u"",
       u""},
      {"no tag: no rows", Fill(500), Outcome::kSubSongs, u"", u"", u""},
      {"TAG at the very end", Cat({Fill(10), B("TAG")}), Outcome::kOneEntry, u"", u"", u""},
      {"empty file", Bytes{}, Outcome::kSubSongs, u"", u"", u""},
  };
  CheckTitles(SubSongFormat::kTta, cases);
}

TEST(SubSongReaders, TheCodePageIsAParameter) {
  const AnsiDecoder latin1 = [](std::string_view bytes) {
    std::u16string out;
    // The step through uint8_t matters where char is signed: 0xC9 would otherwise be sign-extended
    // to 0xFFC9.
    for (const char c : bytes) out += static_cast<char16_t>(static_cast<uint8_t>(c));
    return out;
  };
  const Bytes file = Cat({Fill(10), B("TAG\xC9t\xE9")});
  EXPECT_EQ(ReadTtaTitles(file).title, u"\uFF89t\uFFFD");  // CP932: half-width katakana, a cut lead byte
  EXPECT_EQ(ReadTtaTitles(file, latin1).title, u"\u00C9t\u00E9");
  // The decoder must reach the titles of companion lists as well; at(0) throws if there is no row
  // instead of reading past the end.
  EXPECT_EQ(ReadSubSongs(SubSongFormat::kKss, u"k.kss", {}, B("x,1,\xC9,\n"), latin1).songs.at(0).title,
            u"\u00C9");
}

class TestRegistry final : public PluginRegistry {
 public:
  std::vector<PluginDeclaration> plugins;
  // The span views the public vector, so it goes stale when a test changes plugins afterwards.
  std::span<const PluginDeclaration> LoadedPlugins() const override { return plugins; }
};

TEST(MatchPlugin, FirstPluginThatDeclaredTheExtension) {
  TestRegistry registry;
  // An empty extension ends a plug-in's declarations: ".nsf" after it does not count for
  // kpikss.kpi, so "a.nsf" goes to kpinsf.kpi. ".kss" is declared twice and the earlier plug-in
  // wins.
  registry.plugins = {{u"kpikss.kpi", {u".kss", u".mgs", u"", u".nsf"}},
                      {u"kpinsf.kpi", {u".nsf", u".nsfe"}},
                      {u"other.kpi", {u".kss", u".hes"}}};
  // The last extension decides, in any case. A path ending in a dot matches nothing, not even the
  // empty entry declared above.
  const std::vector<std::pair<std::u16string, std::u16string>> cases = {
      {u"C:\\m\\A.KSS", u"kpikss.kpi"},  {u"/m/a.Mgs", u"kpikss.kpi"},
      {u"/m/a.nsf", u"kpinsf.kpi"},      {u"/m/a.hes", u"other.kpi"},
      {u"/m/a.tar.nsfe", u"kpinsf.kpi"}, {u"/m/a.tta", u""},
      {u"/m/dir.kss/noextension", u""},  {u"/m/a.", u""},
  };
  for (const auto& [path, module] : cases) {
    EXPECT_EQ(MatchPlugin(registry, path), module) << std::string(path.begin(), path.end());
  }
  EXPECT_EQ(MatchPlugin(NoPlugins(), u"/m/a.kss"), u"");
}

}  // namespace
}  // namespace miravo::tags
