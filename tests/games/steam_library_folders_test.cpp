// Steam's libraryfolders.vdf read as bytes: both forms Steam has written,
// what the limits drop, and every cut of a file.
#include "games/steam_library_folders.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace miravo::games {
namespace {

namespace fs = std::filesystem;
using Paths = std::vector<fs::path>;

// The span borrows the bytes of `text` and carries their count, so a string cut anywhere is passed
// as it is, with no terminator needed.
Paths Read(const std::string& text) {
  return SteamLibraryFolders(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

// The form current clients write: numbered objects with "path" and more.
const std::string kCurrent = R"("libraryfolders"
{
	"contentstatsid"		"-4810125335936227468"
	"0"
	{
		"path"		"/home/me/.local/share/Steam"
		"label"		""
		"contentid"		"2309234823"
		"totalsize"		"0"
		"apps"
		{
			"228980"		"1234"
			"1245620"		"5678"
		}
	}
	"1"
	{
		"path"		"/mnt/games/SteamLibrary"
		"label"		"games"
	}
}
)";

TEST(SteamLibraryFolders, ReadsTheFormsSteamWrites) {
  struct Case {
    const char* what;
    std::string text;
    Paths expected;
  } cases[] = {
      {"current", kCurrent, {"/home/me/.local/share/Steam", "/mnt/games/SteamLibrary"}},
      {"older: numbered paths, other keys around them",
       "\"LibraryFolders\"\n{\n\t\"TimeNextStatsReport\"\t\t\"1700000000\"\n\t\"ContentStatsID\"\t\t\"-1\"\n"
       "\t\"1\"\t\t\"/mnt/old\"\n\t\"2\"\t\t\"/media/usb/Steam\"\n}\n",
       {"/mnt/old", "/media/usb/Steam"}},
      {"escapes, comments, conditions, bare words, other case",
       "\xEF\xBB\xBF// written by hand\n" +
           std::string(R"(LIBRARYFOLDERS { "0" { PATH "/a \"quoted\"\\dir" [$LINUX] }
        "1" { "Path" "/b\\c" } } // end)"),
       {"/a \"quoted\"\\dir", "/b\\c"}},
      {"normal form, each once, paths elsewhere ignored",
       R"("other" { "0" { "path" "/not/this" } } "libraryfolders" { "0" { "path" "/x/./y/" } "1" { "path" "/x/y" }
          "2" { "deeper" { "path" "/nor/this" } } "3" "/z//" "label" "/not/a/number" })",
       {"/x/y", "/z"}},
      {"relative, \"..\" and empty paths dropped",
       R"("libraryfolders" { "0" { "path" "relative/lib" } "1" { "path" "/mnt/../etc" } "2" { "path" "" }
          "3" { "path" "D:\\SteamLibrary" } "4" { "path" "/ok" } "5" "~/lib" })",
       {"/ok"}},
      {"not a library list", "\"config\" { \"path\" \"/x\" }", {}},
      {"empty", "", {}},
  };
  // Vectors compare by order and count. Paths compare element by element, so "/x/y/" or "/x/./y"
  // would not equal the expected "/x/y".
  for (const Case& c : cases) EXPECT_EQ(Read(c.text), c.expected) << c.what;
}

TEST(SteamLibraryFolders, EveryCutOfAFileGivesWhatCameBeforeTheCut) {
  const Paths whole = Read(kCurrent);
  ASSERT_EQ(whole.size(), 2u);
  // The bound is inclusive, so the last round reads the whole text and the first an empty one.
  for (size_t cut = 0; cut <= kCurrent.size(); ++cut) {
    const Paths cutRead = Read(kCurrent.substr(0, cut));
    // std::equal walks `whole` for as many elements as `cutRead` has, so a longer result must stop
    // the test before that call.
    ASSERT_LE(cutRead.size(), whole.size()) << cut;
    EXPECT_TRUE(std::equal(cutRead.begin(), cutRead.end(), whole.begin())) << "cut at " << cut;
    // The first path is whole once its closing quote has been read.
    const size_t firstEnd = kCurrent.find("Steam\"") + 6;
    // `firstEnd` is the index of the S plus the six characters of Steam", one past the closing
    // quote. A cut of exactly that length holds the quote and must give the path.
    EXPECT_EQ(cutRead.empty(), cut < firstEnd) << "cut at " << cut;
  }
}

TEST(SteamLibraryFolders, LimitsEndTheReadingAndKeepWhatCameBefore) {
  // The outer object stays open here, so each case appends its own entries and decides whether to
  // close it.
  const std::string before = "\"libraryfolders\" { \"0\" { \"path\" \"/before\" } ";

  // Nesting: 16 objects open at once are read, a 17th ends it; 10,000 never recurse.
  const auto nested = [&before](int inner) {
    std::string text = before;
    for (int i = 0; i < inner; ++i) text += " \"k\" {";
    for (int i = 0; i < inner; ++i) text += " }";
    // The outer object counts as well: nested(15) has 1 + 15 = 16 open at the deepest point, so
    // "/after" is reached, while nested(16) has 17 and loses it.
    return text + " \"1\" \"/after\" }";
  };
  EXPECT_EQ(Read(nested(15)), (Paths{"/before", "/after"}));
  EXPECT_EQ(Read(nested(16)), Paths{"/before"});
  std::string deep = before;
  for (int i = 0; i < 10000; ++i) deep += "\"k\" {";
  EXPECT_EQ(Read(deep + "\"1\" \"/inside\""), Paths{"/before"});
  EXPECT_EQ(Read(before + std::string(10000, '{')), Paths{"/before"});
  EXPECT_TRUE(Read(std::string(10000, '{')).empty());

  // Strings: 4,096 bytes are read, one more ends it.
  const std::string longest = "/" + std::string(4095, 'a');
  // The slash and 4,095 letters make 4,096 bytes. The next case adds one letter and must lose
  // "/after" along with the long path.
  EXPECT_EQ(Read(before + "\"1\" { \"path\" \"" + longest + "\" } }"), (Paths{"/before", longest}));
  EXPECT_EQ(Read(before + "\"1\" { \"path\" \"" + longest + "a\" } \"2\" \"/after\" }"), Paths{"/before"});
  EXPECT_EQ(Read(before + "\"1\" " + std::string(5000, 'b') + " }"), Paths{"/before"});

  // Size: up to 1 MiB is read; a bigger file is not read at all.
  std::string padded = before + "}";
  // Newlines fill the text to exactly the limit without adding an entry.
  padded += std::string(kMaxLibraryFoldersBytes - padded.size(), '\n');
  EXPECT_EQ(Read(padded), Paths{"/before"});
  // Unlike the other limits, this one drops "/before" too, since the size decides before anything
  // is read.
  EXPECT_TRUE(Read(padded + "\n").empty());
  EXPECT_TRUE(Read(before + "\"1\" \"/" + std::string(1 << 20, 'c') + "\" }").empty()) << "a 1 MiB string";
}

TEST(SteamLibraryFolders, BrokenSyntaxEndsTheReading) {
  // In each text the fault stands before "/after", so an empty result shows that reading stopped
  // there and did not resume at a later well-formed entry.
  for (const std::string broken :
       {"\"libraryfolders\" { \"0\" { \"path\" } \"1\" \"/after\" }",
        "\"libraryfolders\" { } } \"libraryfolders\" { \"1\" \"/after\" }",
        "\"libraryfolders\" { { \"1\" \"/after\" } }", "\"libraryfolders\" { \"1\" [$WIN32 \"/after\" }",
        "{ \"libraryfolders\" { \"1\" \"/after\" } }"}) {
    EXPECT_TRUE(Read(broken).empty()) << broken;
  }
}

}  // namespace
}  // namespace miravo::games
