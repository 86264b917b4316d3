// The PVI path as Wine's reg tool prints it, and the Linux plug-ins' copy;
// what the plug-in list says of a 32-bit plug-in where Wine cannot run it.
#include "app/pvi_store.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/plugin_hosts.h"

#include "tests/support/temp_dir.h"

namespace miravo::app {
namespace {

namespace fs = std::filesystem;

TEST(PviStore, TheValueIsReadFromRegQueryOutput) {
  struct Case {
    const char* what;
    std::string output;
    std::optional<std::u16string> value;
  };
  const Case cases[] = {
      {"one path", "\r\nHKEY_CURRENT_USER\\Software\\...\\SearchPath\r\n    PVI    REG_SZ    c:\\pvi\\\r\n\r\n",
       u"c:\\pvi\\"},
      {"two paths with a space", "    PVI    REG_SZ    c:\\my pvi\\;x:\\y\\\n", u"c:\\my pvi\\;x:\\y\\"},
      {"empty value", "    PVI    REG_SZ\n", u""},
      {"UTF-8 of the locale", "    PVI    REG_SZ    c:\\音源\\\n", u"c:\\音源\\"},
      {"another value of the key", "    PVIX    REG_SZ    c:\\x\\\n", std::nullopt},
      {"another type", "    PVI    REG_DWORD    0x1\n", std::nullopt},
      {"nothing", "", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(PviFromRegQuery(c.output), c.value) << c.what;
  const std::string huge = "    PVI    REG_SZ    " + std::string(30000, 'a') + "\n";
  EXPECT_EQ(PviFromRegQuery(huge)->size(), kPviMaxUnits) << "cut to the buffer";
}

TEST(PviStore, TheLinuxCopyIsTheFileWithoutItsLineEnd) {
  test::TempDir dir;
  EXPECT_EQ(ReadPviFile(dir.path()), std::nullopt);
  std::ofstream(dir.path() / kPviFileName) << "/usr/share/pvi/\n";
  EXPECT_EQ(ReadPviFile(dir.path()), u"/usr/share/pvi/");
}

// A 32-bit plug-in on a Wine that cannot run 32-bit programs: the list
// names the cause.
// Where Wine runs 32-bit programs the plug-in describes itself; elsewhere it
// is listed as broken with the reason, never with another failure.
TEST(PluginHosts, A32BitPlugInAnswersOrIsBrokenBecauseWineRunsNo32BitPrograms) {
  const std::string dll = MIRAVO_TEST_KPI_I686;
  if (dll.empty() || !fs::exists(dll)) GTEST_SKIP() << "no MinGW-w64 build of the 32-bit test plug-in";
  if (std::system("command -v wine > /dev/null 2>&1") != 0) GTEST_SKIP() << "no Wine on the PATH";
  test::TempDir dir;
  const std::string prefix = (dir.path() / "wine").string();
  auto env = [prefix](const char* name) -> std::optional<std::string> {
    if (std::string(name) == "WINEPREFIX") return prefix;
    const char* v = std::getenv(name);  // NOLINT(concurrency-mt-unsafe)
    return v ? std::optional<std::string>(v) : std::nullopt;
  };
  const PluginHosts hosts(fs::path(MIRAVO_KPI_HOST).parent_path(), env);
  const engine::LibraryAnswer answer = hosts.Describe(dll);
  std::system(("WINEPREFIX='" + prefix + "' wineserver -k > /dev/null 2>&1").c_str());
  EXPECT_TRUE(answer.windows);
  if (answer.description) {
    EXPECT_TRUE(answer.problem.empty());
    EXPECT_FALSE(answer.description->extensions.empty());
  } else {
    EXPECT_EQ(answer.problem, kNo32BitWine);
  }
}

}  // namespace
}  // namespace miravo::app
