// Which host runs a kpi library: the kind read from generated ELF and PE
// heads (whole, cut and damaged), the command line and environment of each
// host, Wine's included, the messages for what cannot run, and the search
// of the PATH for the wine program.
#include "engine/plugin_command.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <span>
#include <fstream>
#include <string>
#include <vector>

#include "platform/byte_order.h"
#include "tests/support/temp_dir.h"

namespace miravo::engine {
namespace {

// A PE image's head: "MZ", the header offset at 60, "PE\0\0" and the
// machine there, padded to `size` bytes (cut when `size` is smaller).
std::vector<uint8_t> PeHead(uint16_t machine, uint32_t peOffset = 0x80, size_t size = 512) {
  std::vector<uint8_t> b(size, 0);
  const uint8_t start[] = {'M', 'Z'};
  uint8_t offset[4];
  platform::StoreLittleEndian32(offset, peOffset);
  const uint8_t header[] = {'P', 'E', 0, 0, static_cast<uint8_t>(machine), static_cast<uint8_t>(machine >> 8)};
  // Bytes that would land past the end are dropped, which is how the cut heads are made: with size
  // 0x85 and the header at 0x80, the signature and the low machine byte are written and the high
  // one is lost. An offset of 0xFFFFFFFE writes no header at all.
  const auto put = [&](size_t at, std::span<const uint8_t> bytes) {
    for (size_t i = 0; i < bytes.size() && at + i < b.size(); ++i) b[at + i] = bytes[i];
  };
  put(0, start);
  put(0x3C, offset);
  put(peOffset, header);
  return b;
}

// A literal passed here ends at its first NUL, because string_view measures it that way:
// "MZ\x90\x00" gives three bytes, not four.
std::vector<uint8_t> Bytes(std::string_view s) { return {s.begin(), s.end()}; }

TEST(PluginCommand, TheLibraryKindComesFromTheHeadsMagicAndMachine) {
  struct Case {
    const char* what;
    std::vector<uint8_t> head;
    LibraryKind kind;
  };
  std::vector<uint8_t> noSignature = PeHead(0x8664);
  // Offset 0x81 is the second byte of the signature at 0x80. The machine behind it is still the
  // x86-64 one, so the signature alone decides.
  noSignature[0x81] = 'X';  // "PX\0\0"
  std::vector<uint8_t> farHeader = PeHead(0x14C, 0x3F8, 0x400);
  // The header takes six bytes, four of signature and two of machine, so at 0x80 a head of 0x86
  // bytes is the shortest that can be told. The offset near 4 GiB is about the sum: 0xFFFFFFFE + 6
  // is 4 in 32 bits, which a bounds check in that width would let through. The ELF literals are
  // split after \x7F because a hex escape runs on over hex digits and would swallow the E.
  const Case cases[] = {
      {"ELF",
       Bytes("\x7F"
             "ELF\x02\x01\x01"),
       LibraryKind::kNative},
      {"PE x86-64", PeHead(0x8664), LibraryKind::kWindows64},
      {"PE i386", PeHead(0x14C), LibraryKind::kWindows32},
      {"PE i386, header far in", farHeader, LibraryKind::kWindows32},
      {"PE ARM64", PeHead(0xAA64), LibraryKind::kUnknown},
      {"PE IA-64", PeHead(0x200), LibraryKind::kUnknown},
      {"MZ without PE signature", noSignature, LibraryKind::kUnknown},
      {"cut inside the machine field", PeHead(0x8664, 0x80, 0x85), LibraryKind::kUnknown},
      {"cut right after the signature", PeHead(0x8664, 0x80, 0x84), LibraryKind::kUnknown},
      {"cut exactly after the machine", PeHead(0x8664, 0x80, 0x86), LibraryKind::kWindows64},
      {"header offset beyond the head", PeHead(0x8664, 0x2000, 0x100), LibraryKind::kUnknown},
      {"header offset near 4 GiB", PeHead(0x8664, 0xFFFFFFFE, 0x100), LibraryKind::kUnknown},
      {"MZ cut before the offset field", Bytes("MZ\x90\x00"), LibraryKind::kUnknown},
      {"ELF magic cut",
       Bytes("\x7F"
             "EL"),
       LibraryKind::kUnknown},
      {"empty", {}, LibraryKind::kUnknown},
      {"text", Bytes("#!/bin/sh\nexit 0\n"), LibraryKind::kUnknown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(LibraryKindOf(c.head), c.kind);
  }
}

TEST(PluginCommand, AFileIsReadForItsKindAndAnUnreadableOneIsUnknown) {
  test::TempDir dir;
  const auto write = [&](const std::string& name, const std::vector<uint8_t>& bytes) {
    std::ofstream(dir.File(name), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return dir.File(name);
  };
  // A header offset just inside the bytes ReadLibraryKind reads, and one
  // just outside, in files longer than that.
  std::vector<uint8_t> inside = PeHead(0x14C, kLibraryHeadBytes - 6, 3 * kLibraryHeadBytes);
  // Six header bytes from kLibraryHeadBytes - 5 end one byte past the part that is read, so the
  // machine's high byte (0x01 of 0x014C) is missing. From - 6 the header's last byte is also the
  // last one read.
  std::vector<uint8_t> outside = PeHead(0x14C, kLibraryHeadBytes - 5, 3 * kLibraryHeadBytes);
  EXPECT_EQ(ReadLibraryKind(write("inside.kpi", inside)), LibraryKind::kWindows32);
  EXPECT_EQ(ReadLibraryKind(write("outside.kpi", outside)), LibraryKind::kUnknown);
  EXPECT_EQ(ReadLibraryKind(write("short.kpi", PeHead(0x8664, 0x40, 0x46))), LibraryKind::kWindows64);
  EXPECT_EQ(ReadLibraryKind(MIRAVO_TEST_KPI), LibraryKind::kNative) << "the suite's own plug-in";
  EXPECT_EQ(ReadLibraryKind(dir.File("missing.kpi")), LibraryKind::kUnknown);
  // On Linux a folder can be opened for reading and fails only at the read, so a successful open
  // must not be taken for a readable head.
  EXPECT_EQ(ReadLibraryKind(dir.path().string()), LibraryKind::kUnknown) << "a folder";
}

TEST(PluginCommand, EachKindRunsInItsHostOrSaysWhyNot) {
  const HostPrograms all{"/opt/miravo/bin/miravo-kpi-host", "/opt/miravo/bin/miravo-kpi-host-x86_64.exe",
                         "/opt/miravo/bin/miravo-kpi-host-i686.exe"};
  // An empty program path stands for a host that is not there.
  const HostPrograms onlyNative{all.native, "", ""};
  // In order: the wine program, the prefix and the user's own DLL overrides. An empty program
  // means no Wine; an empty prefix leaves WINEPREFIX out of the environment.
  const WineSetup wine{"/usr/bin/wine", "/home/u/.wine", ""};
  const WineSetup wineDefaultPrefix{"/usr/bin/wine", "", ""};
  const WineSetup userOverrides{"/usr/bin/wine", "/p", "d3d9=n"};
  const WineSetup noWine{"", "/home/u/.wine", ""};
  const std::string quiet = std::string("WINEDLLOVERRIDES=") + kWineQuietOverrides;
  const std::string lib = "/home/u/kpi/音源.kpi";
  struct Case {
    const char* what;
    LibraryKind kind;
    HostPrograms programs;
    WineSetup wine;
    std::vector<std::string> argv;  // empty: no command
    std::vector<std::string> environment;
    const char* message;  // a part of it, when there is no command
  };
  // The environment lists are compared whole, so the order of their entries counts too. A native
  // library gets no entries and runs without Wine.
  const Case cases[] = {
      {"native", LibraryKind::kNative, all, noWine, {all.native, lib}, {}, ""},
      {"native without its host",
       LibraryKind::kNative,
       {"", all.windows64, all.windows32},
       wine,
       {},
       {},
       "miravo-kpi-host"},
      {"Windows x86-64",
       LibraryKind::kWindows64,
       all,
       wine,
       {"/usr/bin/wine", all.windows64, lib},
       {"WINEPREFIX=/home/u/.wine", kWineDebug, quiet},
       ""},
      {"Windows i686",
       LibraryKind::kWindows32,
       all,
       wine,
       {"/usr/bin/wine", all.windows32, lib},
       {"WINEPREFIX=/home/u/.wine", kWineDebug, quiet},
       ""},
      {"Wine's default prefix",
       LibraryKind::kWindows64,
       all,
       wineDefaultPrefix,
       {"/usr/bin/wine", all.windows64, lib},
       {kWineDebug, quiet},
       ""},
      {"the user's overrides after ours",
       LibraryKind::kWindows32,
       all,
       userOverrides,
       {"/usr/bin/wine", all.windows32, lib},
       {"WINEPREFIX=/p", kWineDebug, quiet + ";d3d9=n"},
       ""},
      {"Windows without Wine",
       LibraryKind::kWindows64,
       all,
       noWine,
       {},
       {},
       "Windows用のkpiを再生するにはWineが必要です。"},
      {"32-bit without Wine", LibraryKind::kWindows32, all, noWine, {}, {}, "Wineが必要です"},
      {"64-bit without its host", LibraryKind::kWindows64, onlyNative, wine, {}, {}, "miravo-kpi-host-x86_64.exe"},
      {"32-bit without its host",
       LibraryKind::kWindows32,
       {all.native, all.windows64, ""},
       wine,
       {},
       {},
       "32ビット"},
      {"unknown", LibraryKind::kUnknown, all, wine, {}, {}, "読み込めません"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const HostPlan plan = HostCommandFor(lib, c.kind, c.programs, c.wine, "/home/u/kpi");
    // An empty argv marks the rows that must fail. Their message is matched by a part that tells
    // the cause, such as the name of the missing program.
    if (c.argv.empty()) {
      EXPECT_FALSE(plan.command);
      EXPECT_NE(plan.message.find(c.message), std::string::npos) << plan.message;
      EXPECT_FALSE(plan.message.empty());
      continue;
    }
    // Fatal, since the checks below dereference the command.
    ASSERT_TRUE(plan.command) << plan.message;
    EXPECT_EQ(plan.message, "");
    EXPECT_EQ(plan.command->argv, c.argv);
    EXPECT_EQ(plan.command->environment, c.environment);
    // The folder and the library stay Unix paths for the Windows hosts too.
    EXPECT_EQ(plan.command->workingFolder, "/home/u/kpi");
  }
}

TEST(PluginCommand, ThePathIsSearchedForAnExecutableFileInOrder) {
  test::TempDir dir;
  const auto folder = [&](const std::string& name) {
    std::filesystem::create_directories(dir.path() / name);
    return dir.File(name);
  };
  // The stream is closed at the end of its statement, before chmod, which sets the mode exactly; a
  // mode given at creation would be narrowed by the umask.
  const auto file = [&](const std::string& path, bool executable) {
    std::ofstream(path) << "#!/bin/sh\n";
    chmod(path.c_str(), executable ? 0755 : 0644);
  };
  const std::string a = folder("a"), b = folder("b"), c = folder("c"), d = folder("d");
  file(a + "/wine", false);                          // not executable
  // A folder normally carries execute bits, which mean search there, so testing the permission
  // alone would take this one for a program.
  std::filesystem::create_directories(b + "/wine");  // a folder
  file(c + "/wine", true);                           // the first that runs
  file(d + "/wine", true);
  struct Case {
    const char* what;
    std::string name, path, found;
  };
  // A name with a slash bypasses the PATH: d/wine is found with only a on it, and a/wine gives
  // nothing although c holds a wine that runs. Empty elements, which a POSIX shell reads as the
  // current folder, are passed over. An empty name must not match the folder c itself.
  const Case cases[] = {
      {"the first that runs wins", "wine", a + ":" + b + ":" + c + ":" + d, c + "/wine"},
      {"order of the PATH", "wine", d + ":" + c, d + "/wine"},
      {"a trailing slash", "wine", c + "/", c + "/wine"},
      {"empty folders are skipped", "wine", "::" + c + ":", c + "/wine"},
      {"none runs", "wine", a + ":" + b, ""},
      {"missing name", "wine64", c + ":" + d, ""},
      {"empty PATH", "wine", "", ""},
      {"a path as it stands", d + "/wine", a, d + "/wine"},
      {"a path that does not run", a + "/wine", c, ""},
      {"empty name", "", c, ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    EXPECT_EQ(FindProgramOnPath(k.name, k.path), k.found);
  }
}

}  // namespace
}  // namespace miravo::engine
