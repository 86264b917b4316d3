/*
 * Checks how names written for Windows become Linux paths: settings folders through the drive
 * letters of a Wine prefix, and names inside a game's folder that must not lead out of it. The
 * fixtures build a real tree on disk in a temporary folder, and a map-backed lookup stands in for
 * the process environment. Expected paths are built from canonical ones, because resolved results
 * carry the on-disk spelling with links followed. A test may add or remove entries freely, since
 * the framework runs SetUp on a new fixture object for each test.
 */
#include "platform/game_path.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <map>

#include "tests/support/temp_dir.h"

namespace miravo::platform {
namespace {

namespace fs = std::filesystem;
using miravo::test::TempDir;

EnvironmentLookup Environment(std::map<std::string, std::string> vars) {
  // The closure owns the map, so the lookup stays valid after this function returns. An unset
  // variable gives nullopt and one set to "" gives an empty string, a difference the prefix tests
  // rely on.
  return [vars = std::move(vars)](const char* name) -> std::optional<std::string> {
    const auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

// Makes the entries below `root`: a name ending in "/" is a folder, any
// other a small file; missing parents are made too.
void MakeTree(const fs::path& root, std::initializer_list<std::string> entries) {
  for (const std::string& entry : entries) {
    const fs::path path = root / entry;
    if (entry.ends_with('/')) {
      fs::create_directories(path);
    } else {
      // Parents that already exist are left alone, so entries can share folders and a later call
      // can extend the same tree.
      fs::create_directories(path.parent_path());
      std::ofstream(path) << entry;
    }
  }
}

// Throws if the path does not exist, so call it only after the tree has been made.
fs::path Canonical(const fs::path& p) { return fs::canonical(p); }

std::u16string UpperCaseAscii(std::u16string s) {
  for (char16_t& c : s) {
    // Lower-case ASCII letters lie 0x20 above their capitals: 'a' 0x61 becomes 'A' 0x41. The range
    // check leaves digits, separators and non-ASCII units untouched.
    if (c >= u'a' && c <= u'z') c -= 0x20;
  }
  return s;
}

// ---------------------------------------------------------------------------
// The Wine prefix and the drive letters

TEST(WinePrefix, ComesFromWineprefixElseHome) {
  struct Case {
    std::map<std::string, std::string> vars;
    std::optional<fs::path> prefix;
  };
  // An empty WINEPREFIX counts as unset and falls back to HOME, but a relative one yields no
  // prefix even though HOME is usable.
  const Case cases[] = {
      {{{"WINEPREFIX", "/games/prefix"}, {"HOME", "/home/u"}}, fs::path("/games/prefix")},
      {{{"WINEPREFIX", ""}, {"HOME", "/home/u"}}, fs::path("/home/u/.wine")},
      {{{"HOME", "/home/u"}}, fs::path("/home/u/.wine")},
      {{{"WINEPREFIX", "relative/prefix"}, {"HOME", "/home/u"}}, std::nullopt},
      {{{"HOME", "relative"}}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WinePrefix(Environment(c.vars)), c.prefix) << testing::PrintToString(c.vars);
    // A relative $WINEPREFIX is the one thing said at start: the others are
    // Wine's own defaults or no prefix to look in.
    const bool relative = c.vars.contains("WINEPREFIX") && !c.vars.at("WINEPREFIX").empty() && !c.prefix;
    const auto problem = WinePrefixProblem(Environment(c.vars));
    EXPECT_EQ(problem.has_value(), relative) << testing::PrintToString(c.vars);
    if (problem)
      EXPECT_NE(problem->find("\"relative/prefix\" is not an absolute path"), std::string::npos) << *problem;
  }
}

class SettingsFolderTest : public testing::Test {
 protected:
  void SetUp() override {
    prefix = temp.path() / "prefix";
    MakeTree(prefix, {"drive_c/Falcom/YSF_WIN/", "drive_c/Falcom/notes.txt"});
    MakeTree(temp.path(), {"elsewhere/Games/ZWEI/"});
    fs::create_directories(prefix / "dosdevices");
    // The target is relative to the link's own folder, so "../drive_c" leads from dosdevices back
    // to the prefix.
    fs::create_directory_symlink("../drive_c", prefix / "dosdevices" / "c:");
    fs::create_directory_symlink(temp.path() / "elsewhere", prefix / "dosdevices" / "d:");
    fs::create_directory_symlink("/", prefix / "dosdevices" / "z:");
    // Built last because it copies the prefix path as text. HOME names a folder that is not
    // created, so a match can only come through WINEPREFIX.
    env = Environment({{"WINEPREFIX", prefix.string()}, {"HOME", (temp.path() / "home").string()}});
  }

  TempDir temp;
  fs::path prefix;
  EnvironmentLookup env;
};

TEST_F(SettingsFolderTest, DriveLettersMapThroughDosdevicesIgnoringCase) {
  const fs::path ysf = Canonical(prefix / "drive_c/Falcom/YSF_WIN");
  const fs::path zwei = Canonical(temp.path() / "elsewhere/Games/ZWEI");
  struct Case {
    std::u16string folder;
    fs::path expected;
  };
  // In the row with "x", the two leading ".." are dropped at the drive's root and the last one
  // cancels "x", leaving FALCOM\YSF_WIN. No folder "x" exists, so ".." has to be applied to the
  // written name before anything is looked up on disk.
  const Case cases[] = {
      {u"C:\\FALCOM\\YSF_WIN", ysf},
      {u"c:/falcom/ysf_win", ysf},
      {u"C:\\Falcom\\YSF_WIN\\", ysf},
      {u"C:\\\\Falcom\\.\\ysf_win", ysf},
      // ".." stops at the drive's root, as Windows has it.
      {u"C:\\..\\..\\FALCOM\\x\\..\\YSF_WIN", ysf},
      {u"D:\\games\\zwei", zwei},
      {u"C:", Canonical(prefix / "drive_c")},
      // Wine's Z: is the Linux root: the whole path is matched without case.
      {u"Z:" + zwei.u16string(), zwei},
      {u"z:" + UpperCaseAscii(zwei.u16string()), zwei},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ResolveSettingsFolder(c.folder, env), c.expected) << testing::PrintToString(c.folder);
  }
}

TEST_F(SettingsFolderTest, NamesNoFolderForAnythingElse) {
  const std::u16string cases[] = {
      u"",
      u"C:\\FALCOM\\MISSING",
      u"C:\\FALCOM\\notes.txt",  // a file
      u"E:\\FALCOM",             // no such drive
      u"FALCOM\\YSF_WIN",        // relative to nowhere
      u"C:FALCOM\\YSF_WIN",      // drive-relative
      u"\\FALCOM\\YSF_WIN",      // root of the current drive
      u"\\\\server\\share\\FALCOM",
      std::u16string(u"C:\\FALCOM\0\\YSF_WIN", 19),
      u"1:\\FALCOM",
  };
  for (const std::u16string& folder : cases) {
    EXPECT_EQ(ResolveSettingsFolder(folder, env), std::nullopt) << testing::PrintToString(folder);
  }
}

TEST_F(SettingsFolderTest, LinuxPathsAreUsedAsTheyStand) {
  const fs::path zwei = temp.path() / "elsewhere/Games/ZWEI";
  const std::u16string asWritten = zwei.u16string();
  EXPECT_EQ(ResolveSettingsFolder(asWritten, env), Canonical(zwei));
  // No case folding for a path written for Linux.
  std::u16string otherCase = asWritten;
  // Swaps the final "ZWEI", four units, for a spelling that is not on disk.
  otherCase.replace(otherCase.size() - 4, 4, u"zwei");
  EXPECT_EQ(ResolveSettingsFolder(otherCase, env), std::nullopt);
}

TEST_F(SettingsFolderTest, WithoutAPrefixOnlyLinuxPathsWork) {
  const EnvironmentLookup empty = Environment({});
  EXPECT_EQ(ResolveSettingsFolder(u"C:\\FALCOM\\YSF_WIN", empty), std::nullopt);
  EXPECT_TRUE(ResolveSettingsFolder(temp.path().u16string(), empty).has_value());
}

TEST_F(SettingsFolderTest, DriveCFallsBackToDriveCWhenItsLinkIsGone) {
  fs::remove(prefix / "dosdevices" / "c:");
  EXPECT_EQ(ResolveSettingsFolder(u"C:\\FALCOM\\YSF_WIN", env), Canonical(prefix / "drive_c/Falcom/YSF_WIN"));
  // A dangling drive link is no drive.
  fs::create_directory_symlink(temp.path() / "gone", prefix / "dosdevices" / "e:");
  // The path is the bare drive root, so the missing link target is the only reason left to fail.
  EXPECT_EQ(ResolveSettingsFolder(u"E:\\", env), std::nullopt);
}

// ---------------------------------------------------------------------------
// Names inside a game's folder

class InsideTest : public testing::Test {
 protected:
  void SetUp() override {
    root = temp.path() / "game";
    // "bgm/" and "BGM/" must be two separate folders, so the temporary folder has to be on a
    // case-sensitive file system.
    MakeTree(root, {"WAVE/WAVE44/SSO001.wav", "Wave_Dvd.Dat", "bgm/", "BGM/", "data/Bgm/XANA000.dec", "Image/",
                    "Cmusic/49music.wav"});
    MakeTree(temp.path(), {"outside/secret.txt", "game-other/x.txt"});
    // Has to follow MakeTree, as the folder must exist by then. Without it, a link in the
    // temporary path would make correct results compare unequal.
    root = Canonical(root);
  }

  TempDir temp;
  fs::path root;
};

TEST_F(InsideTest, MatchesEachComponentIgnoringCaseExactNameFirst) {
  struct Case {
    std::u16string name;
    fs::path expected;  // relative to root
  };
  // For "Bgm" the candidates differ first at 'B' 0x42 against 'b' 0x62, so "BGM" sorts first and
  // wins whatever order the directory lists them in.
  const Case cases[] = {
      {u"wave\\wave44\\sso001.WAV", "WAVE/WAVE44/SSO001.wav"},
      {u"WAVE/WAVE44/../../WAVE_DVD.DAT", "Wave_Dvd.Dat"},
      {u"DATA\\BGM\\xana000.dec", "data/Bgm/XANA000.dec"},
      {u"bgm", "bgm"},  // both "bgm" and "BGM" exist: the exact one wins
      {u"BGM", "BGM"},
      {u"Bgm", "BGM"},  // neither exact: the first in byte order
      {u".\\Cmusic\\.\\49MUSIC.wav", "Cmusic/49music.wav"},
      {u"", ""},
  };
  for (const Case& c : cases) {
    const auto resolved = ResolveInside(root, c.name);
    ASSERT_TRUE(resolved.has_value()) << testing::PrintToString(c.name);
    // Appending an empty path would add a trailing separator and compare unequal to the root, so
    // the empty case uses the root itself.
    EXPECT_EQ(*resolved, c.expected.empty() ? root : root / c.expected) << testing::PrintToString(c.name);
  }
}

TEST_F(InsideTest, CaseFoldingCoversNonAsciiLetters) {
  // These letters take several bytes in UTF-8, so folding only ASCII bytes would not match them.
  MakeTree(root, {"Éte/ＢＧＭ/", "Музыка/"});
  EXPECT_EQ(ResolveInside(root, u"éTE\\ｂｇｍ"), root / "Éte" / "ＢＧＭ");
  EXPECT_EQ(ResolveInside(root, u"МУЗЫКА"), root / "Музыка");
}

TEST_F(InsideTest, RefusesEveryWayOut) {
  fs::create_directory_symlink(temp.path() / "outside", root / "link_out");
  fs::create_symlink(temp.path() / "outside/secret.txt", root / "secret_link");
  fs::create_symlink(temp.path() / "nothing_here", root / "dangling");
  fs::create_symlink("loop_b", root / "loop_a");
  fs::create_symlink("loop_a", root / "loop_b");
  // A sibling whose name starts like the root is still outside it.
  fs::create_directory_symlink(temp.path() / "game-other", root / "sibling");

  // Unlike drive paths, where ".." stops at the root, a name that climbs above this root is
  // refused: "bgm\..\..\outside" goes down one level and up two.
  const std::u16string names[] = {
      u"..\\outside\\secret.txt",
      u"bgm\\..\\..\\outside\\secret.txt",
      u"..",
      u"\\etc\\passwd",
      u"/etc/passwd",
      u"C:\\windows",
      u"C:secret.txt",
      u"data\\bgm:stream",
      std::u16string(u"bgm\0..\\x", 9),
      u"link_out\\secret.txt",
      u"LINK_OUT",
      u"secret_link",
      u"dangling",
      u"loop_a",
      u"sibling\\x.txt",
      u"Wave_Dvd.Dat\\x",  // a file is no folder
      u"missing\\x",
  };
  for (const std::u16string& name : names) {
    EXPECT_EQ(ResolveInside(root, name), std::nullopt) << testing::PrintToString(name);
    // Permission for a new name must not loosen the checks. "dangling" is already an entry, so it
    // is no free name, and creating through it would write outside the root.
    EXPECT_EQ(ResolveInside(root, name, EntryMustExist::kNo), std::nullopt)
        << testing::PrintToString(name) << " (may be new)";
  }
}

TEST_F(InsideTest, LinksThatStayInsideAreFollowed) {
  // After this, "music\..\Image" must give Image under the root; taking ".." from the link's
  // target would look for data/Image instead.
  fs::create_directory_symlink("data/Bgm", root / "music");
  EXPECT_EQ(ResolveInside(root, u"MUSIC\\xana000.dec"), root / "data/Bgm/XANA000.dec");
  // ".." applies to the name as written, not to where the link leads.
  EXPECT_EQ(ResolveInside(root, u"music\\..\\Image"), root / "Image");
}

TEST_F(InsideTest, ANewNameIsAllowedOnlyAsTheLastComponentOfAFolderInside) {
  // The folder takes its on-disk spelling, while the new last component keeps the spelling asked
  // for.
  EXPECT_EQ(ResolveInside(root, u"image\\FS45.bik", EntryMustExist::kNo), root / "Image" / "FS45.bik");
  // Still absent after the call above, so resolving a new name does not create it.
  EXPECT_EQ(ResolveInside(root, u"image\\FS45.bik"), std::nullopt);
  // An existing entry of another case is reused rather than duplicated.
  MakeTree(root, {"Image/fs46.BIK"});
  EXPECT_EQ(ResolveInside(root, u"image\\FS46.bik", EntryMustExist::kNo), root / "Image" / "fs46.BIK");
  EXPECT_EQ(ResolveInside(root, u"NoFolder\\FS45.bik", EntryMustExist::kNo), std::nullopt);
}

TEST_F(InsideTest, RootMustBeAnExistingFolder) {
  EXPECT_EQ(ResolveInside(root / "missing", u"x"), std::nullopt);
  // An empty name normally resolves to the root itself, so the root must be checked even when
  // there is no component to walk.
  EXPECT_EQ(ResolveInside(root / "Wave_Dvd.Dat", u""), std::nullopt);
}

// ---------------------------------------------------------------------------
// Probes

TEST_F(InsideTest, ProbesTellFoldersAndReadableFilesWithoutBlocking) {
  // Must succeed, or the pipe check below would pass merely because the entry is missing. Mode
  // 0600 lets the owner read it, so the refusal comes from its type and not from permissions.
  ASSERT_EQ(::mkfifo((root / "pipe").c_str(), 0600), 0);
  EXPECT_TRUE(IsReadableFile(root / "Wave_Dvd.Dat"));
  EXPECT_FALSE(IsReadableFile(root / "bgm"));
  EXPECT_FALSE(IsReadableFile(root / "pipe"));  // would block a plain open
  EXPECT_FALSE(IsReadableFile(root / "missing"));
  EXPECT_TRUE(IsEnterableFolder(root / "bgm"));
  EXPECT_FALSE(IsEnterableFolder(root / "Wave_Dvd.Dat"));
  EXPECT_FALSE(IsEnterableFolder(root / "missing"));
}

TEST(FindEntryIgnoringCase, RefusesAnythingButOnePlainName) {
  TempDir temp;
  MakeTree(temp.path(), {"sub/File.txt"});
  EXPECT_EQ(FindEntryIgnoringCase(temp.path() / "sub", "FILE.TXT"), temp.path() / "sub" / "File.txt");
  // "sub/File.txt", "." and ".." do exist on disk, so nullopt here means the name was refused and
  // not just unmatched. The explicit length 3 keeps the zero byte; built from the bare literal,
  // the string would be just "a".
  for (const std::string& name : std::vector<std::string>{"", ".", "..", "sub/File.txt", std::string("a\0b", 3)}) {
    EXPECT_EQ(FindEntryIgnoringCase(temp.path(), name), std::nullopt) << testing::PrintToString(name);
  }
}

}  // namespace
}  // namespace miravo::platform
