// Title files: which lines name which rows, which lines are skipped, and that
// reading one never takes a huge file whole or waits on a FIFO.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>
#include <map>
#include <string>

#include "games/title_file.h"
#include "platform/utf.h"
#include "tests/support/temp_dir.h"

namespace miravo::games {
namespace {

using Titles = std::map<int32_t, std::u16string>;

// Passes the length along with the bytes, so a NUL inside the text reaches the parser instead of
// ending it.
TitleFile Parse(GameId game, std::string_view text) {
  return ParseTitleFile(game, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

TEST(TitleFile, LinesNameRowsByKeyOrAreSkipped) {
  using namespace std::string_literals;
  // Each "x" is one UTF-16 unit, so this title is exactly at the limit and one more "x" puts it
  // over.
  const std::string longest(kMaxTitleUnits, 'x');
  struct Case {
    const char* what;
    GameId game;
    // A std::string, so that the s suffix can carry the NUL case whole; a plain literal would be
    // cut at that byte.
    std::string text;
    Titles titles;
    int32_t skipped;
  };
  // Keys are matched as text: "1" does not name the row of "001". Comments, blank lines and a line
  // replaced by a later one do not count as skipped; a line that names no row or has an unusable
  // title does. The four invalid UTF-8 lines hold bytes that never occur in UTF-8, an overlong
  // form, an encoded surrogate and a sequence cut short.
  const Case cases[] = {
      {"key and title", 1, "001\t最初の曲\n010\t二曲目\n", {{0, u"最初の曲"}, {1, u"二曲目"}}, 0},
      {"comments and blank lines", 1, "# titles\n\n   \n\t\n001\tA\n#010\tB\n", {{0, u"A"}}, 0},
      {"CRLF line ends", 1, "001\tA\r\n010\tB\r\n", {{0, u"A"}, {1, u"B"}}, 0},
      {"a byte order mark",
       1,
       "\xEF\xBB\xBF"
       "001\tA\n",
       {{0, u"A"}},
       0},
      {"no final line end", 1, "001\tA", {{0, u"A"}}, 0},
      {"a later line wins", 1, "001\tA\n001\tB\n", {{0, u"B"}}, 0},
      {"an unknown key", 1, "999\tA\n001\tB\n", {{0, u"B"}}, 1},
      {"a number in other digits", 1, "1\tA\n", {}, 1},
      {"no tab", 1, "001 A\n", {}, 1},
      {"an empty title", 1, "001\t\n001\t \n", {}, 2},
      {"a control character",
       1,
       "001\tA\x01"
       "B\n",
       {},
       1},
      {"a NUL byte", 1, "001\tA\0B\n010\tC\n"s, {{1, u"C"}}, 1},
      {"invalid UTF-8", 1, "001\t\xFF\xFE\n010\t\xC0\xAF\n011\t\xED\xA0\x80\n012\t\xE3\x81\n", {}, 4},
      {"the longest title", 1, "001\t" + longest + "\n", {{0, platform::Utf8ToUtf16(longest)}}, 0},
      {"a title too long", 1, "001\t" + longest + "x\n", {}, 1},
      // Two rows with one key: the key names the first, "#2" the second.
      {"a shared key", 18, "ED3940DA\tA\nED3940DA#2\tB\nED3200DA\tC\n", {{0, u"A"}, {1, u"B"}, {2, u"C"}}, 0},
      {"no third row", 18, "ED3940DA#3\tA\nED3940DA#0\tB\nED3940DA#x\tC\nED3940DA#\tD\n", {}, 4},
      {"game −15's two 41 rows", -15, "41#2\t中国語\n41\t日本語\n", {{0, u"日本語"}, {1, u"中国語"}}, 0},
      // Movie rows share the key "★", counted in list order.
      {"movie rows", 5, "★\tロゴ\n★#2\t二本目\n★#9\tX\n", {{40, u"ロゴ"}, {41, u"二本目"}}, 1},
      {"a movie row before the indexed rows", 6, "★\tロゴ\n★#6\t最後\n", {{141, u"ロゴ"}, {146, u"最後"}}, 0},
      {"movie rows of a two-character list", -14, "★\t盡頭\n★#2\tX\n", {{43, u"盡頭"}, {45, u"X"}}, 0},
      {"games 3 and 4 by their two digits", 3, "22\tA\n", {{21, u"A"}}, 0},
      {"game 11's first row", 11, "YS1&2\tA\nYS1&2OP\tB\n", {{0, u"A"}}, 1},
      {"a key with a blank in the list", 14, "boss\tA\n", {{35, u"A"}}, 0},
      {"an unknown game", 0, "001\tA\n", {}, 1},
  };
  for (const Case& c : cases) {
    const TitleFile file = Parse(c.game, c.text);
    EXPECT_EQ(file.titles, c.titles) << c.what;
    // Catches a bad line that was dropped without being counted, which the titles alone would not
    // show.
    EXPECT_EQ(file.skippedLines, c.skipped) << c.what;
  }
}

class TitleFileOnDisk : public testing::Test {
 protected:
  void SetUp() override { std::filesystem::create_directory(dir_.path() / "titles"); }
  // Only builds the name, such as titles/SC.txt for game 1; the test decides whether a file, a
  // folder or a FIFO goes there.
  std::filesystem::path TitlePath(std::string_view code) const {
    return dir_.path() / "titles" / (std::string(code) + ".txt");
  }
  test::TempDir dir_;
};

TEST_F(TitleFileOnDisk, ReadsTheGamesFileFromTheProgramFolder) {
  std::ofstream(TitlePath("3rd")) << "100\t地方の町\n";
  // The reader takes the folder that holds titles, not titles itself. Key "100" names row 5 of
  // game 6.
  EXPECT_EQ(ReadTitleFile(dir_.path(), 6).titles, (Titles{{5, u"地方の町"}}));
  EXPECT_TRUE(ReadTitleFile(dir_.path(), 1).titles.empty());  // no file for game 1
}

TEST_F(TitleFileOnDisk, RefusesAFileOverTheLimit) {
  std::string text = "001\tA\n";
  // Pads the text with "#" to 10 MiB. The padding is one long comment after a good first line, so
  // if the file were read its title would appear.
  text.resize(10 << 20, '#');
  std::ofstream(TitlePath("SC")) << text;
  EXPECT_TRUE(ReadTitleFile(dir_.path(), 1).titles.empty());
  // One byte within the limit is read.
  text.resize(kMaxTitleFileBytes);
  // The text is now exactly kMaxTitleFileBytes long, and the limit itself is allowed.
  std::ofstream(TitlePath("SC"), std::ios::trunc) << text;
  EXPECT_EQ(ReadTitleFile(dir_.path(), 1).titles, (Titles{{0, u"A"}}));
}

TEST_F(TitleFileOnDisk, AFifoOrAFolderGivesNoTitlesWithoutWaiting) {
  std::filesystem::create_directory(TitlePath("FC"));
  EXPECT_TRUE(ReadTitleFile(dir_.path(), 2).titles.empty());

  const std::string fifo = TitlePath("SC").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Opening a FIFO to read normally blocks until a writer comes, so the read runs on its own
  // thread, where the test can time it.
  auto read = std::async(std::launch::async, [&] { return ReadTitleFile(dir_.path(), 1); });
  if (read.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    // Release the reader so that the test ends, then fail.
    const int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    // Closing the only writer gives the reader its end of file.
    if (writer >= 0) close(writer);
    // The reader uses dir_, so it must finish before FAIL returns from the test.
    read.wait();
    FAIL() << "reading a FIFO waited for a writer";
  }
  EXPECT_TRUE(read.get().titles.empty());
}

TEST(TitleFile, ShownTitleFallsBackToTheCatalogs) {
  // The two rows share a key and the file names only the second, so the first must show the
  // catalog's title.
  const TitleFile file = Parse(18, "ED3940DA#2\t別の題\n");
  const auto first = ReadRow(18, 0);
  const auto second = ReadRow(18, 1);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(ShownTitle(*first, file), u"白き魔女ゲルド");
  EXPECT_EQ(ShownTitle(*second, file), u"別の題");
  // The row's own title stays the catalog's: the loader picks the part of
  // the file by it.
  EXPECT_EQ(second->title, u"もうひとつの英雄たちの物語");
}

}  // namespace
}  // namespace miravo::games
