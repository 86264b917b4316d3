// The plug-in registry: which files of the plug-in folders are libraries,
// what each declared (normalised as the lookup compares it), broken ones
// listed and never chosen, and the real host asked about the suite's own
// plug-in.
#include "engine/plugin_registry.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>

#include "engine/plugin_host.h"
#include "tests/support/temp_dir.h"

namespace miravo::engine {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Writes small trees of one-byte files into a temporary folder and checks what the registry finds
// there, in which order, and which entry a song name leads to. The scan gets its answers through a
// callback, so most cases feed it from a map keyed by file name and load no library. One test
// starts the real host instead, and the folder rules are checked with a made-up environment.
void Touch(const fs::path& file) {
  // An ofstream creates no folders and fails silently, so without this step the files in
  // subfolders would be missing.
  fs::create_directories(file.parent_path());
  std::ofstream(file) << "x";
}

TEST(PluginRegistry, LibrariesAreFoundInTheFoldersAndTheirSubfoldersInNameOrderOnce) {
  test::TempDir dir;
  const fs::path a = dir.path() / "a";
  const fs::path b = dir.path() / "b";
  // The tree covers a suffix in capitals, a file that is no library, and libraries one and two
  // levels down; the search goes down one level only.
  for (const char* name : {"z.so", "m.KPI", "c.dll", "readme.txt", "sub/deep.kpi", "sub/sub2/too-deep.kpi"})
    Touch(a / name);
  Touch(b / "other.so");
  fs::create_symlink(a / "z.so", b / "link.so");  // the same file as a/z.so
  const std::vector<fs::path> folders = {a, dir.path() / "missing", b};
  const std::vector<fs::path> found = FindPluginLibraries(folders);
  // Folders keep the order given, and a folder's own files come before those of its subfolders:
  // a/z.so precedes a/sub/deep.kpi, which a plain sort of the paths would reverse.
  const std::vector<fs::path> want = {a / "c.dll", a / "m.KPI", a / "z.so", a / "sub" / "deep.kpi",
                                      b / "other.so"};
  EXPECT_EQ(found, want);
}

TEST(PluginRegistry, DeclarationsAreNormalisedAndBrokenLibrariesAreListedButNeverChosen) {
  test::TempDir dir;
  for (const char* name : {"a.so", "b.so", "c.so", "d.so"}) Touch(dir.path() / name);
  std::map<std::string, LibraryAnswer> answers;
  // ".MDX" and "mdx" both become ".mdx" and count once, so two extensions remain, in the order
  // declared.
  answers["a.so"] = {false, plugin::Description{true, {".MDX", "mdx", ".m"}}, {}};
  answers["b.so"] = {false, std::nullopt, u"起動できません"};
  // An answer without a record and without a problem text is broken too; the registry supplies the
  // message itself.
  answers["c.so"] = {true, plugin::Description{false, {}}, {}};
  answers["d.so"] = {true, plugin::Description{true, {".mdx", ".spc"}}, {}};
  const std::vector<fs::path> folders = {dir.path()};
  const PluginRegistry registry =
      ScanPlugins(folders, [&](const fs::path& library) { return answers[library.filename().string()]; });
  ASSERT_EQ(registry.entries().size(), 4u);
  EXPECT_EQ(registry.entries()[0].extensions, (std::vector<std::u16string>{u".mdx", u".m"}));
  EXPECT_TRUE(registry.entries()[1].broken);
  EXPECT_EQ(registry.entries()[1].problem, u"起動できません");
  EXPECT_TRUE(registry.entries()[2].broken);
  EXPECT_EQ(registry.entries()[2].problem, u"kpi構造体を獲得できませんでした。");
  EXPECT_TRUE(registry.entries()[3].windows);
  ASSERT_EQ(registry.LoadedPlugins().size(), 2u);

  // The first plug-in that declared the extension wins; case and sub-song
  // suffix of the lookup name are the caller's.
  EXPECT_EQ(registry.FindPlugin(u"/m/song.MDX"), dir.path() / "a.so");
  EXPECT_EQ(registry.FindPlugin(u"/m/game.spc"), dir.path() / "d.so");
  EXPECT_EQ(registry.FindPlugin(u"/m/game.ogg"), std::nullopt);
  // The only dot belongs to the folder, so the name has no extension and must not reach a.so.
  EXPECT_EQ(registry.FindPlugin(u"/m.mdx/noextension"), std::nullopt);

  // A stop asked for before the scan ends it with what it has.
  int asked = 0;
  // At the first library asked is 0 and the scan goes on; once a.so is counted the stop holds,
  // leaving one entry out of four.
  const PluginRegistry stopped = ScanPlugins(
      folders, [&](const fs::path& l) { return ++asked, answers[l.filename().string()]; },
      [&] { return asked >= 1; });
  EXPECT_EQ(stopped.entries().size(), 1u);
}

TEST(PluginRegistry, TheRealHostTellsWhatTheSuitesPlugInsDeclare) {
  std::string error;
  auto host = PluginHost::Start(MIRAVO_KPI_HOST, MIRAVO_TEST_KPI, &error);
  ASSERT_NE(host, nullptr) << error;
  const auto description = host->Describe(2s);
  ASSERT_TRUE(description);
  EXPECT_TRUE(description->hasRecord);
  // The host passes extensions on as declared, capitals included; normalising them is the scan's
  // work.
  EXPECT_EQ(description->extensions, (std::vector<std::string>{".mtk", ".Mts", ".gbs"}));
  host = PluginHost::Start(MIRAVO_KPI_HOST, MIRAVO_TEST_KPI_NO_RECORD, &error);
  ASSERT_NE(host, nullptr) << error;
  const auto none = host->Describe(2s);
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->hasRecord);
}

TEST(PluginRegistry, ThePlugInFoldersFollowTheDataHome) {
  auto env = [](std::map<std::string, std::string> values) {
    // The map is captured by value because the parameter is gone once env returns.
    return [values](const char* name) -> std::optional<std::string> {
      const auto it = values.find(name);
      if (it == values.end()) return std::nullopt;
      return it->second;
    };
  };
  EXPECT_EQ(PluginFolders("/opt/miravo", env({{"XDG_DATA_HOME", "/d"}, {"HOME", "/h"}})),
            (std::vector<fs::path>{"/opt/miravo/plugins", "/d/miravo/plugins"}));
  // A relative XDG_DATA_HOME is ignored and HOME decides, as if it were unset.
  EXPECT_EQ(PluginFolders("/opt/miravo", env({{"XDG_DATA_HOME", "relative"}, {"HOME", "/h"}})),
            (std::vector<fs::path>{"/opt/miravo/plugins", "/h/.local/share/miravo/plugins"}));
  EXPECT_EQ(PluginFolders("", env({})), std::vector<fs::path>{});
}

}  // namespace
}  // namespace miravo::engine
