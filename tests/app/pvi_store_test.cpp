// The PVI path as Wine's reg tool prints it, and the Linux plug-ins' copy.
#include "app/pvi_store.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/temp_dir.h"

namespace miravo::app {
namespace {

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

}  // namespace
}  // namespace miravo::app
