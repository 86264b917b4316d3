// Miravo as a user gets it: the tree `cmake --install` makes and the Debian
// package CPack makes from the same build, both staged by stage.sh before
// the suite runs. What they hold, what the desktop's and AppStream's
// validators and man(1) make of the files, what the package depends on, and
// the installed programs run from where they were installed or unpacked,
// headless, as a user who cannot write that folder.
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QImage>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/ogg_fixtures.h"
#include "tests/support/player_process.h"
#include "tests/support/temp_dir.h"

// POSIX leaves this declaration to the program. The array ends with a null pointer, which is what
// stops the loop in InheritedEnvironment.
extern char** environ;

namespace miravo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path kPrefix = MIRAVO_INSTALL_PREFIX;
const fs::path kPackageFolder = MIRAVO_PACKAGE_FOLDER;
// The unpacked package. Its usr folder corresponds to kPrefix, so the same relative paths serve
// both.
const fs::path kPackageRoot = kPackageFolder / "root";
const std::string kVersion = MIRAVO_VERSION;
// Drives both the list of expected files and the check of each picture's pixels, so a new size
// needs only an entry here.
constexpr int kIconSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};
constexpr const char* kMetainfo = "share/metainfo/io.github.miravo.Miravo.metainfo.xml";

struct Command {
  int status = -1;  // exit status; -1 when it did not start or end in time
  std::string out, err;
};

// Returns a copy, so a caller can append variables for a child without changing the test's own
// environment.
std::vector<std::string> InheritedEnvironment() {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  return env;
}

// A file that cannot be opened reads as an empty string. Callers that must tell the two apart
// check for existence or for emptiness themselves.
std::string ReadAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Runs `argv` to its end; a bare program name is looked up on PATH.
Command RunCommand(std::vector<std::string> argv, const std::vector<std::string>& env = InheritedEnvironment(),
                   std::chrono::milliseconds timeout = 60s) {
  // `argv` must not be empty. A name with a slash runs as given; any other goes to env, which does
  // the PATH lookup.
  if (argv.front().find('/') == std::string::npos) argv.insert(argv.begin(), "/usr/bin/env");
  // Output goes to files rather than pipes, so a child that prints a lot never blocks on a reader.
  // They are read only after the wait, and the folder lasts until this function returns.
  const test::TempDir outputs;
  const fs::path out = outputs.path() / "out", err = outputs.path() / "err";
  Command c;
  const pid_t pid = test::SpawnProgram(argv, env, out, err, false);
  // The status is still -1 and both outputs are empty, so a check for status 0 fails.
  if (pid < 0) return c;
  c.status = test::PlayerSandbox::Wait(pid, timeout);
  c.out = ReadAll(out);
  c.err = ReadAll(err);
  return c;
}

std::string Describe(const Command& c) { return "status " + std::to_string(c.status) + "\n" + c.out + c.err; }

// Empty parts are dropped: "a,,b" gives a and b, and an empty string gives nothing. Hence an empty
// list of Windows hosts adds no expected file and counts as zero.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, separator)) {
    if (!part.empty()) parts.push_back(part);
  }
  return parts;
}

std::string Trim(const std::string& s) {
  const size_t first = s.find_first_not_of(" \t\n");
  if (first == std::string::npos) return {};
  // For " amd64\n" the first kept index is 1 and the last is 5, so 5 - 1 + 1 = 5 characters
  // remain.
  return s.substr(first, s.find_last_not_of(" \t\n") - first + 1);
}

// What both the tree and the package (under usr/) hold: the programs, the
// desktop files, the icon at every size, the manual pages.
std::set<std::string> ExpectedFiles() {
  std::set<std::string> files = {
      "bin/miravo",
      "bin/miravo-render",
      "bin/miravo-kpi-host",
      "share/applications/miravo.desktop",
      "share/icons/hicolor/scalable/apps/miravo.svg",
      kMetainfo,
      "share/man/man1/miravo.1.gz",
      "share/man/man1/miravo-render.1.gz",
  };
  for (int size : kIconSizes) {
    files.insert("share/icons/hicolor/" + std::to_string(size) + "x" + std::to_string(size) + "/apps/miravo.png");
  }
  for (const std::string& host : Split(MIRAVO_WINDOWS_HOSTS, ',')) files.insert("bin/" + host);
  return files;
}

// The files (and links) under `root`, as paths relative to it.
std::set<std::string> FilesUnder(const fs::path& root) {
  std::set<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    // is_directory() follows links, so a link to a folder would be passed over without the second
    // test.
    if (!entry.is_directory() || entry.is_symlink()) files.insert(fs::relative(entry.path(), root).string());
  }
  return files;
}

bool IsElf(const fs::path& file) {
  constexpr char kMagic[4] = {0x7f, 'E', 'L', 'F'};
  std::ifstream in(file, std::ios::binary);
  char head[4] = {};
  in.read(head, sizeof head);
  // A file shorter than four bytes fails the read and counts as not ELF. The magic has no
  // terminator, hence memcmp.
  return in && std::memcmp(head, kMagic, sizeof kMagic) == 0;
}

// The one .deb that stage.sh made.
fs::path PackageFile() {
  // Folder iteration has no set order, so the answer is definite only while the folder holds a
  // single package.
  for (const auto& entry : fs::directory_iterator(kPackageFolder)) {
    if (entry.path().extension() == ".deb") return entry.path();
  }
  // An empty path means no package; the first DebianPackage test asserts against it.
  return {};
}

std::string PackageField(const std::string& field) {
  return Trim(RunCommand({"dpkg-deb", "-f", PackageFile().string(), field}).out);
}

// ---- the installed tree ----------------------------------------------------

TEST(InstallTree, HoldsTheProgramsDesktopFilesIconsAndManualPagesAndNothingElse) {
  // Iterating over a missing folder would throw, so the test stops here with a hint instead.
  ASSERT_TRUE(fs::is_directory(kPrefix)) << "stage.sh tree makes it before the suite";
  EXPECT_EQ(FilesUnder(kPrefix), ExpectedFiles());
  for (const std::string& file : FilesUnder(kPrefix)) {
    const bool executable = (fs::status(kPrefix / file).permissions() & fs::perms::owner_exec) != fs::perms::none;
    // Comparing the two booleans checks both directions: a program without the bit fails, and so
    // does a data file with it.
    EXPECT_EQ(executable, file.rfind("bin/", 0) == 0) << file << ": only the programs are executable";
  }
}

TEST(InstallTree, IconsAreDrawnAtTheSizeOfTheirFolder) {
  for (int size : kIconSizes) {
    const std::string n = std::to_string(size);
    const fs::path file = kPrefix / ("share/icons/hicolor/" + n + "x" + n + "/apps/miravo.png");
    const QImage image = QImage(QString::fromStdString(file.string())).convertToFormat(QImage::Format_ARGB32);
    ASSERT_FALSE(image.isNull()) << file;
    EXPECT_EQ(image.size(), QSize(size, size)) << file;
    int opaque = 0;
    for (int y = 0; y < size; ++y) {
      // Only fully opaque pixels count, so smoothed edges do not help. At size 16 more than 128 of
      // the 256 pixels must be opaque.
      for (int x = 0; x < size; ++x) opaque += qAlpha(image.pixel(x, y)) == 255;
    }
    // The rounded face fills most of the square and leaves its corners clear.
    EXPECT_GT(opaque, size * size / 2) << file;
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << file;
    EXPECT_EQ(qAlpha(image.pixel(size - 1, size - 1)), 0) << file;
  }
}

TEST(InstallTree, DesktopEntryPassesItsValidatorAndNamesTheInstalledProgramAndIcon) {
  const fs::path entry = kPrefix / "share/applications/miravo.desktop";
  const Command validate = RunCommand({"desktop-file-validate", entry.string()});
  EXPECT_EQ(validate.status, 0) << Describe(validate);
  EXPECT_EQ(validate.out + validate.err, "") << "no warnings or hints either";

  const std::string text = ReadAll(entry);
  std::smatch m;
  // The (^|\n) group ties the key to the start of a line, so a longer key that ends in "Icon" does
  // not match. The value is therefore group 2.
  ASSERT_TRUE(std::regex_search(text, m, std::regex("(^|\n)Icon=([^\n]*)")));
  const std::string icon = m[2];
  EXPECT_TRUE(fs::is_regular_file(kPrefix / ("share/icons/hicolor/scalable/apps/" + icon + ".svg"))) << icon;
  EXPECT_TRUE(fs::is_regular_file(kPrefix / ("share/icons/hicolor/48x48/apps/" + icon + ".png"))) << icon;
  int execs = 0;
  // The capture ends at the first space, so arguments after the program name are left out. The
  // newline that ends the line is not consumed either, which lets an Exec on the very next line
  // match.
  const std::regex exec("(^|\n)Exec=([^ \n]+)");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), exec); it != std::sregex_iterator(); ++it) {
    ++execs;
    EXPECT_TRUE(fs::is_regular_file(kPrefix / "bin" / (*it)[2].str())) << (*it)[0];
  }
  EXPECT_EQ(execs, 7) << "the entry and its six actions";
}

TEST(InstallTree, MetainfoPassesAppStreamAndNamesTheEntryTheProgramsAndThisVersion) {
  const fs::path metainfo = kPrefix / kMetainfo;
  // --no-net keeps the validator from fetching the URLs in the file, so the result does not depend
  // on a connection.
  const Command validate = RunCommand({"appstreamcli", "validate", "--no-net", metainfo.string()});
  EXPECT_EQ(validate.status, 0) << Describe(validate);
  // Each line is looked at as well as the status, so a reported warning fails the test even when
  // the validator exits with 0.
  for (const std::string& line : Split(validate.out + validate.err, '\n')) {
    EXPECT_FALSE(line.rfind("E:", 0) == 0 || line.rfind("W:", 0) == 0) << line;
  }

  const std::string text = ReadAll(metainfo);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(text, m, std::regex("<id>([^<]+)</id>")));
  EXPECT_EQ(metainfo.filename().string(), m[1].str() + ".metainfo.xml") << "AppStream finds a file by its id";
  ASSERT_TRUE(std::regex_search(text, m, std::regex("<launchable type=\"desktop-id\">([^<]+)</launchable>")));
  EXPECT_TRUE(fs::is_regular_file(kPrefix / "share/applications" / m[1].str())) << m[1];
  int binaries = 0;
  const std::regex binary("<binary>([^<]+)</binary>");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), binary); it != std::sregex_iterator(); ++it) {
    ++binaries;
    EXPECT_TRUE(fs::is_regular_file(kPrefix / "bin" / (*it)[1].str())) << (*it)[1];
  }
  EXPECT_EQ(binaries, 2);
  // The search stops at the first release element, so the newest release has to stand first in the
  // file.
  ASSERT_TRUE(std::regex_search(text, m, std::regex("<release version=\"([^\"]+)\"")));
  EXPECT_EQ(m[1].str(), kVersion) << "the newest release is the project's version";
}

// Every option a program's --help names: "-o", "--out", …
std::set<std::string> OptionsIn(const std::string& help) {
  std::set<std::string> options;
  // An option must follow the start, white space, a comma, a bracket or a bar. Without that,
  // "-render" would be picked out of "miravo-render". The name itself may hold hyphens, so a long
  // option is taken whole.
  const std::regex option("(^|[\\s,\\[|])(--?[a-z][a-z-]*)");
  for (auto it = std::sregex_iterator(help.begin(), help.end(), option); it != std::sregex_iterator(); ++it) {
    options.insert((*it)[2]);
  }
  return options;
}

TEST(InstallTree, ManualPagesRenderWithoutWarningsAndDescribeEveryOptionOfTheirProgram) {
  struct Page {
    std::string program;
    std::vector<std::string> alsoNamed;  // besides every option of --help
  };
  const Page pages[] = {
      {"miravo",
       {"*1", "*2", "*3", "*4", "*5", "*6", "WINEPREFIX", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_MUSIC_DIR",
        "SDL_AUDIODRIVER", "Quillonu.dat", "titles/", "plugins/"}},
      {"miravo-render", {"EXIT STATUS", "WINEPREFIX", "XDG_CONFIG_HOME", "Quillonu.dat", "titles/"}},
  };
  std::vector<std::string> env = InheritedEnvironment();
  // A fixed width and a UTF-8 locale keep the rendered text independent of the terminal and
  // language of whoever runs the suite.
  env.insert(env.end(), {"MANWIDTH=80", "LC_ALL=C.UTF-8"});
  for (const Page& page : pages) {
    SCOPED_TRACE(page.program);
    const fs::path file = kPrefix / "share/man/man1" / (page.program + ".1.gz");
    const Command man = RunCommand({"man", "-l", "--warnings=w", file.string()}, env);
    EXPECT_EQ(man.status, 0) << Describe(man);
    EXPECT_EQ(man.err, "") << "man(1) warns of nothing";
    // The path travels as $1, so the shell never parses it; the extra "sh" fills $0. The
    // pipeline's status is groff's, and -z drops the formatted page so that only warnings remain.
    const Command groff =
        RunCommand({"/bin/sh", "-c", "zcat \"$1\" | groff -man -ww -z", "sh", file.string()}, env);
    EXPECT_EQ(groff.status, 0) << Describe(groff);
    EXPECT_EQ(groff.err, "") << "groff warns of nothing";
    // apropos and whatis read the NAME line.
    const Command whatis = RunCommand({"lexgrog", file.string()}, env);
    EXPECT_EQ(whatis.status, 0) << Describe(whatis);
    // lexgrog puts the name and description in quotes. With the opening quote and " - " in the
    // pattern, an entry for miravo-render cannot pass for miravo.
    EXPECT_NE(whatis.out.find("\"" + page.program + " - "), std::string::npos) << whatis.out;

    const std::string text = man.out;
    for (const char* section : {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "ENVIRONMENT", "FILES"}) {
      EXPECT_NE(text.find("\n" + std::string(section) + "\n"), std::string::npos) << section;
    }
    EXPECT_NE(text.find("Miravo " + kVersion), std::string::npos) << "the page's header names this version";
    const Command help = RunCommand({(kPrefix / "bin" / page.program).string(), "--help"});
    ASSERT_EQ(help.status, 0) << Describe(help);
    std::set<std::string> named = OptionsIn(help.out);
    // Guards the parser: if it found no options in the help text, the loop below would have little
    // to check and would pass unnoticed.
    EXPECT_TRUE(named.count("--help")) << help.out;
    named.insert(page.alsoNamed.begin(), page.alsoNamed.end());
    for (const std::string& word : named)
      EXPECT_NE(text.find(word), std::string::npos) << word << " is not in the page";
  }
}

// ---- the programs, from the tree and from the unpacked package -------------

struct Installation {
  // Becomes the last part of the test's name, where GoogleTest accepts only letters, digits and
  // underscores.
  const char* name;
  fs::path prefix;  // holds bin/ and share/
};

// GoogleTest finds this by argument-dependent lookup and uses it to show the parameter in its
// messages.
void PrintTo(const Installation& installation, std::ostream* out) {
  *out << installation.name << " " << installation.prefix;
}

// Every TEST_P on this fixture runs once for each installation listed at INSTANTIATE_TEST_SUITE_P,
// and must take its paths from GetParam() rather than from kPrefix.
class InstalledPrograms : public testing::TestWithParam<Installation> {
 protected:
  fs::path Program(const std::string& name) const { return GetParam().prefix / "bin" / name; }
};

TEST_P(InstalledPrograms, StartWithoutADisplayAndPrintTheirVersionAndUsage) {
  const test::TempDir home;
  // The environment is built from nothing, so no DISPLAY or WAYLAND_DISPLAY of the session reaches
  // the programs.
  const std::vector<std::string> env = {"PATH=/usr/bin:/bin", "HOME=" + home.path().string(), "LC_ALL=C.UTF-8"};

  const Command version = RunCommand({Program("miravo").string(), "--version"}, env);
  EXPECT_EQ(version.status, 0) << Describe(version);
  EXPECT_EQ(version.out, "miravo " + kVersion + "\n");

  const Command render = RunCommand({Program("miravo-render").string(), "--help"}, env);
  EXPECT_EQ(render.status, 0) << Describe(render);
  EXPECT_EQ(render.out.rfind("usage: miravo-render", 0), 0u) << render.out;
  EXPECT_NE(render.out.find("--all"), std::string::npos);

  // The host links and starts; without a plug-in it says how it is used.
  const Command host = RunCommand({Program("miravo-kpi-host").string()}, env);
  EXPECT_EQ(host.status, 2) << Describe(host);
  EXPECT_NE(host.err.find("usage: miravo-kpi-host"), std::string::npos) << host.err;
}

TEST_P(InstalledPrograms, HoldNoPathOfTheSourceOrBuildTree) {
  // Debug information may name the sources (the unstripped tree has it); what
  // a program reads at run time may not, so each is looked at stripped.
  const test::TempDir scratch;
  // The slash after the source folder keeps a neighbour whose name merely begins the same way,
  // such as one ending in "-data", from matching.
  const std::vector<std::string> paths = {fs::path(MIRAVO_SOURCE_DIR).string() + "/", MIRAVO_BINARY_DIR};
  int programs = 0;
  for (const auto& entry : fs::directory_iterator(GetParam().prefix / "bin")) {
    ++programs;
    fs::path file = entry.path();
    if (IsElf(file)) {
      const fs::path stripped = scratch.path() / file.filename();
      // strip writes to the scratch folder, so the installation stays as it was for the other
      // tests.
      const Command strip = RunCommand({"strip", "--strip-all", "-o", stripped.string(), file.string()});
      ASSERT_EQ(strip.status, 0) << Describe(strip);
      file = stripped;
    }
    const std::string bytes = ReadAll(file);
    // An unreadable file would contain neither path and pass the search below.
    ASSERT_FALSE(bytes.empty()) << file;
    for (const std::string& path : paths) {
      EXPECT_EQ(bytes.find(path), std::string::npos) << entry.path().filename() << " holds " << path;
    }
  }
  // The three are miravo, miravo-render and miravo-kpi-host. The count also shows that the loop
  // did visit the programs.
  EXPECT_EQ(programs, 3 + static_cast<int>(Split(MIRAVO_WINDOWS_HOSTS, ',').size()));
}

// The part of a decoded file a test looks for: samples from its first sound on.
std::vector<int16_t> Signature(const std::vector<int16_t>& decoded, size_t samples = 256) {
  // Leading zeros are skipped because silence would match at many places in a recording. Input of
  // zeros alone gives an empty result, and one whose first sound is 100 samples before the end
  // gives just those 100.
  size_t first = 0;
  while (first < decoded.size() && decoded[first] == 0) ++first;
  return {decoded.begin() + static_cast<std::ptrdiff_t>(first),
          decoded.begin() + static_cast<std::ptrdiff_t>(std::min(decoded.size(), first + samples))};
}

std::vector<int16_t> Samples(const fs::path& file) {
  const std::string bytes = ReadAll(file);
  // Division drops an odd last byte, which matters because the file is also read while the player
  // is still writing to it.
  std::vector<int16_t> samples(bytes.size() / 2);
  if (!samples.empty()) std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  return samples;
}

// Whether `uid` can walk down to `file`: every folder above it lets others
// (or that user) search it.
bool Reachable(const fs::path& file, uid_t uid) {
  // The walk starts at the folder that holds the file and tests the root folder too before it
  // ends. Group permission is not considered, so a folder open only through a group counts as
  // closed; the caller then merely works from a copy.
  for (fs::path folder = fs::absolute(file).parent_path();; folder = folder.parent_path()) {
    struct stat st {};
    if (stat(folder.c_str(), &st) != 0) return false;
    if (!(st.st_mode & S_IXOTH) && st.st_uid != uid) return false;
    if (folder == folder.root_path()) return true;
  }
}

// The installed player with a file on its command line, the way an installed
// program runs: its own folder cannot be written (as root, it runs as
// "nobody"; otherwise the folder is made read-only for the time of the test),
// so its settings go to $XDG_CONFIG_HOME/miravo.
TEST_P(InstalledPrograms, PlayerPlaysAFileHeadlessAndKeepsItsSettingsInTheConfigFolder) {
  const test::TempDir dir;
  fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
  const bool root = geteuid() == 0;
  // The entry lives in storage of the C library that a later getpw call may overwrite, so none may
  // come between here and the last use of `nobody`.
  const passwd* nobody = root ? getpwnam("nobody") : nullptr;
  if (root) {
    ASSERT_NE(nobody, nullptr) << "the unprivileged user to run as";
  }
  for (const char* folder : {"home", "config", "data", "state", "cache", "runtime", "out"}) {
    const fs::path p = dir.path() / folder;
    fs::create_directory(p);
    if (root) {
      // The player runs as this user and has to write its settings and the recorded sound into
      // these folders.
      ASSERT_EQ(chown(p.c_str(), nobody->pw_uid, nobody->pw_gid), 0) << p;
    }
  }
  // Replaces the mode with 0700, which the XDG rules demand of a runtime folder.
  fs::permissions(dir.path() / "runtime", fs::perms::owner_all);

  fs::path prefix = GetParam().prefix;
  if (root && !Reachable(prefix / "bin/miravo", nobody->pw_uid)) {
    // The build tree lies where that user cannot go (a home folder): the
    // installation is moved, as it stands, to where it can.
    std::cerr << "note: " << prefix << " is out of reach of \"nobody\"; playing from a copy of it\n";
    fs::copy(prefix, dir.path() / "moved", fs::copy_options::recursive);
    prefix = dir.path() / "moved";
  }
  const fs::path bin = prefix / "bin";
  // Taken before the player starts and compared at the end, to show that the run left nothing in
  // the folder.
  const std::set<std::string> programs = FilesUnder(bin);
  const fs::perms binPerms = fs::status(bin).permissions();
  // An ASSERT returns from the test at once, so the permissions are put back by a destructor,
  // which runs on every way out. It uses the overload with an error code because a destructor must
  // not throw.
  struct Restore {
    fs::path folder;
    fs::perms perms;
    ~Restore() {
      std::error_code ignored;
      fs::permissions(folder, perms, ignored);
    }
  } restore{bin, binPerms};
  if (!root) {
    fs::permissions(bin, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
  }

  const auto tone = test::WriteOggFixture(dir.path() / "tone.ogg", 7, 44100, 2, 44100, {"TITLE=installed"});
  ASSERT_FALSE(tone.decoded.empty());
  // SDL's disk driver writes the samples meant for a sound card to this file, where the test can
  // compare them with the decoded tone.
  const fs::path device = dir.path() / "out" / "device.raw";
  const std::string d = dir.path().string();
  const std::vector<std::string> env = {"PATH=/usr/bin:/bin",
                                        "HOME=" + d + "/home",
                                        "XDG_CONFIG_HOME=" + d + "/config",
                                        "XDG_DATA_HOME=" + d + "/data",
                                        "XDG_STATE_HOME=" + d + "/state",
                                        "XDG_CACHE_HOME=" + d + "/cache",
                                        "XDG_RUNTIME_DIR=" + d + "/runtime",
                                        "WINEPREFIX=" + d + "/no-wine",
                                        "LC_ALL=C.UTF-8",
                                        "QT_QPA_PLATFORM=offscreen",
                                        "SDL_AUDIODRIVER=disk",
                                        "SDL_DISKAUDIOFILE=" + device.string()};
  std::vector<std::string> argv = {(bin / "miravo").string(), tone.path};
  if (root) {
    // setpriv replaces itself with the player, so the process ID stays the same and the SIGTERM
    // below reaches the player. --clear-groups drops root's supplementary groups, and "--" ends
    // setpriv's own options.
    argv.insert(argv.begin(), {"/usr/bin/setpriv", "--reuid=" + std::to_string(nobody->pw_uid),
                               "--regid=" + std::to_string(nobody->pw_gid), "--clear-groups", "--"});
  }
  const fs::path log = dir.path() / "player.log";
  const pid_t pid = test::SpawnProgram(argv, env, log, log, false);
  ASSERT_GT(pid, 0);
  // Covers the ASSERTs that leave before the player is stopped. It is declared after `restore` and
  // so destroyed first: the player is gone before its folder becomes writable again.
  struct Reap {
    pid_t pid;
    ~Reap() {
      // Signal 0 only asks whether the process exists.
      if (pid > 0 && kill(pid, 0) == 0) test::PlayerSandbox::Wait(pid, 0ms);  // kills what still runs
    }
  } reap{pid};

  const auto signature = Signature(tone.decoded);
  size_t at = std::string::npos;
  ASSERT_TRUE(test::WaitFor(
      [&] {
        const auto heard = Samples(device);
        at = test::FindSamples(heard, signature);
        // Finding the start is not enough: the whole tone and more than 44,100 further samples
        // must have arrived, so that there is a stretch after the end to check for silence.
        return at != std::string::npos && heard.size() > at + tone.decoded.size() + 44100;
      },
      20s))
      << ReadAll(log);
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  EXPECT_EQ(test::PlayerSandbox::Wait(pid, 10s), 0) << ReadAll(log);
  // The process has been waited for, and the system may give its number to another one, so the
  // destructor must not touch it.
  reap.pid = -1;

  // Read again after the exit, since the copy in the wait above may lack what the player wrote
  // last.
  const auto heard = Samples(device);
  size_t lead = 0;
  while (tone.decoded[lead] == 0) ++lead;
  // Both are unsigned, so a smaller `at` would wrap around in the subtraction.
  ASSERT_GE(at, lead);
  // The signature begins at the first nonzero sample, `lead` samples into the file. With a lead of
  // 3 and a match at 5,003, the file began at 5,000.
  const size_t start = at - lead;  // where the file's first sample landed
  ASSERT_LE(start + tone.decoded.size(), heard.size());
  // Samples must be equal, not merely close, so a change of volume, rate or format between decoder
  // and device fails here.
  for (size_t i = 0; i < tone.decoded.size(); ++i) ASSERT_EQ(heard[start + i], tone.decoded[i]) << i;
  for (size_t i = start + tone.decoded.size(); i < heard.size(); ++i) {
    ASSERT_EQ(heard[i], 0) << "nothing may follow the end; sample " << i;
  }

  const fs::path settings = dir.path() / "config/miravo/Quillonu.dat";
  ASSERT_TRUE(fs::is_regular_file(settings)) << ReadAll(log);
  EXPECT_EQ(fs::file_size(settings), 53444u);
  EXPECT_EQ(FilesUnder(bin), programs) << "nothing is written beside the installed programs";
}

// The last argument names each instance after its installation instead of by index, as in
// PlayerPlaysAFileHeadlessAndKeepsItsSettingsInTheConfigFolder/Package.
INSTANTIATE_TEST_SUITE_P(FromTheirFolder, InstalledPrograms,
                         testing::Values(Installation{"InstallTree", kPrefix},
                                         Installation{"Package", kPackageRoot / "usr"}),
                         [](const testing::TestParamInfo<Installation>& info) { return info.param.name; });

// ---- the Debian package ----------------------------------------------------

TEST(DebianPackage, IsNamedForThisVersionAndHoldsTheInstallationUnderUsr) {
  const fs::path deb = PackageFile();
  ASSERT_FALSE(deb.empty()) << "stage.sh package makes it before the suite";
  const std::string arch = Trim(RunCommand({"dpkg", "--print-architecture"}).out);
  EXPECT_EQ(deb.filename().string(), "miravo_" + kVersion + "_" + arch + ".deb");
  EXPECT_EQ(PackageField("Package"), "miravo");
  EXPECT_EQ(PackageField("Version"), kVersion);
  EXPECT_EQ(PackageField("Architecture"), arch);

  // dpkg-deb -c: "-rwxr-xr-x root/root 1234 2026-01-01 00:00 ./usr/bin/miravo".
  std::set<std::string> listed;
  for (const std::string& line : Split(ReadAll(kPackageFolder / "contents.txt"), '\n')) {
    const size_t path = line.find(" ./");
    ASSERT_NE(path, std::string::npos) << line;
    // Skipping the three characters of " ./" leaves "usr/bin/miravo", and substr(4) below turns
    // that into "bin/miravo", the form ExpectedFiles uses.
    const std::string name = line.substr(path + 3);
    // Folders have lines of their own in the listing and are not part of the expected set.
    if (line[0] == 'd') continue;
    ASSERT_EQ(name.rfind("usr/", 0), 0u) << "everything lies under /usr: " << line;
    listed.insert(name.substr(4));
    // The first ten characters are the type and mode, so a link, whose line begins with "l", fails
    // as well.
    EXPECT_EQ(line.compare(0, 10, name.rfind("usr/bin/", 0) == 0 ? "-rwxr-xr-x" : "-rw-r--r--"), 0) << line;
    EXPECT_NE(line.find(" root/root "), std::string::npos) << line;
  }
  EXPECT_EQ(listed, ExpectedFiles());
  EXPECT_EQ(FilesUnder(kPackageRoot / "usr"), ExpectedFiles()) << "what dpkg -x unpacked";
  // Besides the programs (stripped in the package), the same bytes as the tree.
  for (const std::string& file : ExpectedFiles()) {
    if (IsElf(kPrefix / file)) continue;
    EXPECT_EQ(ReadAll(kPackageRoot / "usr" / file), ReadAll(kPrefix / file)) << file;
  }
}

// One clause of a Depends field: "libc6 (>= 2.34)", "a | b".
struct Alternative {
  // Relation and version are both empty when the clause accepts any version.
  std::string name, relation, version;
};

// The outer list holds the clauses between commas, all of which must be met; each inner list holds
// the choices between bars, of which one is enough.
std::vector<std::vector<Alternative>> ParseRelations(const std::string& field) {
  std::vector<std::vector<Alternative>> clauses;
  // Group 1 is the name, 4 the relation and 5 the version, so "libc6 (>= 2.34)" gives libc6, >=
  // and 2.34. A suffix such as ":any" lands in group 2 and is dropped.
  const std::regex one(
      "^\\s*([a-z0-9][a-z0-9.+-]*)(:[a-z0-9-]+)?\\s*(\\(\\s*(<<|<=|=|>=|>>)\\s*([^)\\s]+)\\s*\\))?\\s*$");
  for (const std::string& clause : Split(field, ',')) {
    std::vector<Alternative> alternatives;
    for (const std::string& text : Split(clause, '|')) {
      std::smatch m;
      if (!std::regex_match(text, m, one)) {
        ADD_FAILURE() << "not a package relation: \"" << text << "\"";
        // The failure is recorded but parsing goes on. A clause left with no readable choice stays
        // in the result as an empty list, which the dependency test reports as not met.
        continue;
      }
      alternatives.push_back({m[1], m[4], m[5]});
    }
    clauses.push_back(alternatives);
  }
  return clauses;
}

// The version of `name` installed for `arch` (or for all architectures).
std::optional<std::string> InstalledVersion(const std::string& name, const std::string& arch) {
  // dpkg-query expands the ${...} fields itself; no shell is involved. It prints a line for each
  // installed architecture, hence the search through the lines below.
  const Command q = RunCommand({"dpkg-query", "-W", "-f=${db:Status-Status} ${Version} ${Architecture}\n", name});
  for (const std::string& line : Split(q.out, '\n')) {
    const std::vector<std::string> fields = Split(line, ' ');
    // A package that was removed but left its configuration has another status and does not count
    // as installed.
    if (fields.size() == 3 && fields[0] == "installed" && (fields[2] == arch || fields[2] == "all"))
      return fields[1];
  }
  return std::nullopt;
}

TEST(DebianPackage, DependsOnTheLibrariesItsProgramsLinkAndEveryDependencyIsInstalledHere) {
  const std::string arch = PackageField("Architecture");
  const std::string depends = PackageField("Depends");
  const auto clauses = ParseRelations(depends);
  ASSERT_FALSE(clauses.empty()) << depends;
  // A library offered only as one of several choices does not get in here, so the checks below
  // demand a clause of its own for each name.
  std::map<std::string, Alternative> single;  // the clauses of one package each
  for (const auto& alternatives : clauses) {
    bool met = false;
    for (const Alternative& a : alternatives) {
      const std::optional<std::string> installed = InstalledVersion(a.name, arch);
      if (!installed) continue;
      // dpkg compares by Debian's version rules, which plain string order would get wrong: 2.9 is
      // older than 2.34. Status 0 means the relation holds; if not, the next choice is tried.
      met = a.relation.empty() ||
            RunCommand({"dpkg", "--compare-versions", *installed, a.relation, a.version}).status == 0;
      if (met) break;
    }
    std::string text;
    for (const Alternative& a : alternatives) text += a.name + " " + a.relation + " " + a.version + " | ";
    EXPECT_TRUE(met) << "not installed here: " << text;
    if (alternatives.size() == 1) single[alternatives.front().name] = alternatives.front();
  }

  // Found by dpkg-shlibdeps in the programs, each with the least version
  // whose symbols they use.
  for (const char* library : {"libc6", "libstdc++6", "libqt6widgets6", "libqt6dbus6", "libsdl2-2.0-0",
                              "libvorbisfile3", "libmad0", "libflac12", "libgstreamer1.0-0", "libavcodec59"}) {
    // The test must end here if the entry is missing, because operator[] on the next line would
    // otherwise create an empty one.
    ASSERT_TRUE(single.count(library)) << library << " is missing from " << depends;
    EXPECT_FALSE(single[library].version.empty()) << library << " carries no version: not computed";
  }
  // Loaded by name at run time, where dpkg-shlibdeps cannot see them.
  for (const char* plugin : {"gstreamer1.0-plugins-base", "gstreamer1.0-plugins-good", "gstreamer1.0-plugins-bad",
                             "gstreamer1.0-libav", "libqt6svg6", "fonts-ipafont-gothic"}) {
    EXPECT_TRUE(single.count(plugin)) << plugin << " is missing from " << depends;
  }
  const auto recommends = ParseRelations(PackageField("Recommends"));
  std::set<std::string> recommended;
  for (const auto& alternatives : recommends) {
    for (const Alternative& a : alternatives) recommended.insert(a.name);
  }
  EXPECT_TRUE(recommended.count("wine")) << "the Windows plug-ins run under Wine";
  EXPECT_TRUE(recommended.count("qt6-wayland")) << "Qt's native Wayland platform";

  // What `apt install ./miravo_….deb` would do here: install the package and
  // nothing else.
  const Command apt =
      RunCommand({"apt-get", "install", "--simulate", "--no-install-recommends", PackageFile().string()});
  EXPECT_EQ(apt.status, 0) << Describe(apt);
  std::vector<std::string> installs;
  for (const std::string& line : Split(apt.out, '\n')) {
    // The search for a space starts at index 5, after "Inst ", so the line is cut behind the
    // package name and its version is left out.
    if (line.rfind("Inst ", 0) == 0) installs.push_back(line.substr(0, line.find(' ', 5)));
  }
  // A second entry would be a dependency that apt still had to fetch.
  EXPECT_EQ(installs, std::vector<std::string>{"Inst miravo"}) << apt.out;
}

}  // namespace
}  // namespace miravo
