// The Windows plug-in host under real Wine: the MinGW-w64 builds of
// miravo-kpi-host.exe and of the suite's test plug-in, started through
// PluginHost with the command HostCommandFor makes, in a Wine prefix made
// for this suite alone. The host describes the plug-in, renders what the
// native host renders byte for byte, hands the plug-in Windows names it can
// open (a Japanese one too), ends by itself when the plug-in crashes and is
// ended when it hangs, without a dialog and without leaving a process; a
// library without a record says so. The 32-bit host runs where this Wine can
// run 32-bit programs at all.
//
// One CTest test runs the whole suite, so Wine boots its prefix once. At
// the end the prefix's wineserver is killed and no process of the prefix
// may remain.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/plugin_command.h"
#include "engine/plugin_host.h"
#include "engine/plugin_protocol.h"

extern char** environ;

namespace miravo::engine {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr plugin::SoundInfo kRequested = {48000, 2, 16, 0xFFFFFFFF, 1, 0, 0, 0};
// The first answer of a host includes Wine starting its process.
constexpr auto kFirstAnswer = 30s;

std::string Env(const char* name) {
  const char* v = std::getenv(name);  // NOLINT(concurrency-mt-unsafe): read before any thread starts
  return v != nullptr ? v : "";
}

// Runs `argv` with the player's environment plus `environment`, its output
// thrown away; the exit status, or -1 when it did not start or ran out of
// `timeout` (it is killed then).
int RunAndWait(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
               std::chrono::milliseconds timeout) {
  std::vector<std::string> envStrings;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry(*e);
    const std::string name = entry.substr(0, entry.find('=') + 1);
    bool replaced = false;
    for (const std::string& v : environment) replaced = replaced || v.starts_with(name);
    if (!replaced) envStrings.push_back(entry);
  }
  envStrings.insert(envStrings.end(), environment.begin(), environment.end());
  std::vector<char*> args, env;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const std::string& v : envStrings) env.push_back(const_cast<char*>(v.c_str()));
  env.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  const auto until = Clock::now() + timeout;
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (Clock::now() > until) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(10ms);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The command lines of the processes that run in `prefix` (by their
// WINEPREFIX), the prefix's wineserver and services included.
std::vector<std::string> ProcessesOfPrefix(const std::string& prefix) {
  std::vector<std::string> found;
  const std::string wanted = "WINEPREFIX=" + prefix;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return found;
  while (const dirent* entry = readdir(proc)) {  // NOLINT(concurrency-mt-unsafe): one thread reads this stream
    const std::string pid = entry->d_name;
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string environment = ReadAll("/proc/" + pid + "/environ");
    bool inPrefix = false;
    for (size_t at = 0; at < environment.size() && !inPrefix;) {
      const size_t end = std::min(environment.find('\0', at), environment.size());
      inPrefix = environment.compare(at, end - at, wanted) == 0;
      at = end + 1;
    }
    if (!inPrefix) continue;
    std::string command = ReadAll("/proc/" + pid + "/cmdline");
    for (char& c : command)
      if (c == '\0') c = ' ';
    found.push_back(pid + ": ");
    found.back() += command;
  }
  closedir(proc);
  return found;
}

// What this process and the children it starts meanwhile write to standard
// error, kept in a file.
class StderrCapture {
 public:
  explicit StderrCapture(std::string file) : file_(std::move(file)) {
    std::fflush(stderr);
    saved_ = dup(STDERR_FILENO);
    const int fd = open(file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0) {
      dup2(fd, STDERR_FILENO);
      close(fd);
    }
  }
  ~StderrCapture() { Stop(); }
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;
  std::string Stop() {
    if (saved_ >= 0) {
      std::fflush(stderr);
      dup2(saved_, STDERR_FILENO);
      close(saved_);
      saved_ = -1;
    }
    return ReadAll(file_);
  }

 private:
  std::string file_;
  int saved_ = -1;
};

std::vector<std::string> HostsOfPrefix(const std::string& prefix) {
  std::vector<std::string> hosts;
  for (const std::string& p : ProcessesOfPrefix(prefix))
    if (p.find("miravo-kpi-host") != std::string::npos) hosts.push_back(p);
  return hosts;
}

// The Wine prefix of the suite, booted once, and what the suite found out
// about this machine.
struct WineSuite {
  std::string skip;  // why nothing can run here; empty when it can
  std::string wine, wineserver;
  std::string prefix;
  std::string files;  // a folder for the files the plug-in opens
  std::chrono::milliseconds boot{0};
};

WineSuite& Suite() {
  static WineSuite suite;
  return suite;
}

std::vector<std::string> WineEnvironment(const std::string& prefix) {
  return {"WINEPREFIX=" + prefix, kWineDebug, std::string("WINEDLLOVERRIDES=") + kWineQuietOverrides};
}

class WineEnvironmentSetup : public ::testing::Environment {
 public:
  void SetUp() override {
    WineSuite& s = Suite();
    const std::string host64 = MIRAVO_KPI_HOST_WINDOWS64, dll64 = MIRAVO_TEST_KPI_X86_64;
    if (host64.empty() || dll64.empty()) {
      Skip("built without MinGW-w64 (x86_64-w64-mingw32-g++-posix), so there is no Windows host to run");
      return;
    }
    if (!std::filesystem::exists(host64) || !std::filesystem::exists(dll64)) {
      Skip("the Windows host or the test DLL is not built: " + host64);
      return;
    }
    s.wine = FindProgramOnPath("wine", Env("PATH"));
    s.wineserver = FindProgramOnPath("wineserver", Env("PATH"));
    if (s.wine.empty() || s.wineserver.empty()) {
      Skip("no wine or wineserver on the PATH");
      return;
    }
    std::string pattern = (std::filesystem::temp_directory_path() / "miravo-wine-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
      Skip("no temporary folder for a Wine prefix");
      return;
    }
    root_ = pattern;
    s.prefix = root_ + "/prefix";
    s.files = root_ + "/files";
    std::filesystem::create_directories(s.prefix);
    std::filesystem::create_directories(s.files);
    const auto t0 = Clock::now();
    const int booted = RunAndWait({s.wine, "wineboot.exe", "--init"}, WineEnvironment(s.prefix), 120s);
    s.boot = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0);
    std::printf("PluginWine: wineboot of a fresh prefix took %lld ms\n", static_cast<long long>(s.boot.count()));
    if (booted != 0) Skip("wineboot did not make the prefix (status " + std::to_string(booted) + ")");
  }

  void TearDown() override {
    const WineSuite& s = Suite();
    if (!s.prefix.empty()) {
      // The prefix's server and every process in it end now.
      RunAndWait({s.wineserver, "-k"}, WineEnvironment(s.prefix), 30s);
      std::vector<std::string> left;
      for (int i = 0; i < 100; ++i) {
        left = ProcessesOfPrefix(s.prefix);
        if (left.empty()) break;
        std::this_thread::sleep_for(50ms);
      }
      EXPECT_TRUE(left.empty()) << "still running in the prefix: " << ::testing::PrintToString(left);
    }
    std::error_code ignored;
    if (!root_.empty()) std::filesystem::remove_all(root_, ignored);
  }

 private:
  static void Skip(const std::string& why) {
    Suite().skip = why;
    std::printf("PluginWine: the suite is skipped: %s\n", why.c_str());
  }
  std::string root_;
};

[[maybe_unused]] const ::testing::Environment* const kWine =
    ::testing::AddGlobalTestEnvironment(new WineEnvironmentSetup);

class PluginWine : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!Suite().skip.empty()) GTEST_SKIP() << Suite().skip;
  }

  static HostCommand CommandFor(const std::string& library, const std::vector<std::string>& extra = {}) {
    const HostPrograms programs{MIRAVO_KPI_HOST, MIRAVO_KPI_HOST_WINDOWS64, MIRAVO_KPI_HOST_WINDOWS32};
    const HostPlan plan =
        HostCommandFor(library, ReadLibraryKind(library), programs, {Suite().wine, Suite().prefix, ""}, "");
    EXPECT_TRUE(plan.command) << plan.message;
    HostCommand command = plan.command.value_or(HostCommand{});
    command.environment.insert(command.environment.end(), extra.begin(), extra.end());
    return command;
  }

  static std::unique_ptr<PluginHost> Start(const HostCommand& command) {
    std::string error;
    auto host = PluginHost::Start(command, &error);
    EXPECT_NE(host, nullptr) << error;
    return host;
  }

  // A file for the plug-in to open (its content is never read as sound).
  static std::string File(const std::string& relative) {
    const std::filesystem::path path = std::filesystem::path(Suite().files) / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << "kpi test file\n";
    return path.string();
  }
};

// Sub-song 2 of the sine plug-in (set position 2,000, then 0), every byte
// until the end, in reads of 16 KiB.
struct Rendered {
  plugin::OpenResult opened;
  std::vector<uint8_t> pcm;
  bool ended = false;  // the plug-in said "no more" before the limit
};

Rendered RenderSubsongTwo(PluginHost& host, const std::string& path, std::chrono::milliseconds firstAnswer) {
  Rendered r;
  r.opened = host.Open(path, kRequested, firstAnswer);
  if (r.opened.status != plugin::OpenStatus::kOpened) return r;
  if (!host.SetPosition(2000, 5s) || !host.SetPosition(0, 5s)) return r;
  std::vector<uint8_t> chunk(16384);
  for (int i = 0; i < 1000; ++i) {
    const size_t n = host.Render(chunk.data(), static_cast<uint32_t>(chunk.size()), 5s);
    if (n == 0) {
      r.ended = true;
      break;
    }
    r.pcm.insert(r.pcm.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(n));
  }
  return r;
}

void ExpectSameAsNative(const HostCommand& windows, const std::string& path) {
  std::string error;
  auto native = PluginHost::Start(MIRAVO_KPI_HOST, MIRAVO_TEST_KPI, &error);
  ASSERT_NE(native, nullptr) << error;
  auto host = PluginHost::Start(windows, &error);
  ASSERT_NE(host, nullptr) << error;
  const Rendered expected = RenderSubsongTwo(*native, path, 5s);
  const Rendered got = RenderSubsongTwo(*host, path, kFirstAnswer);
  ASSERT_EQ(expected.opened.status, plugin::OpenStatus::kOpened);
  ASSERT_EQ(got.opened.status, plugin::OpenStatus::kOpened);
  EXPECT_EQ(got.opened.info, expected.opened.info);
  EXPECT_TRUE(expected.ended);
  EXPECT_TRUE(got.ended);
  EXPECT_EQ(expected.pcm.size(), 2u * 48000 * 4) << "two seconds of sub-song 2";
  ASSERT_EQ(got.pcm.size(), expected.pcm.size());
  EXPECT_TRUE(got.pcm == expected.pcm) << "the PCM differs from the native host's";
  host->Close(5s);
  EXPECT_FALSE(host->alive());
}

TEST_F(PluginWine, TheHostDescribesThePlugInAndRendersWhatTheNativeHostRenders) {
  const std::string dll = MIRAVO_TEST_KPI_X86_64;
  ASSERT_EQ(ReadLibraryKind(dll), LibraryKind::kWindows64);
  const HostCommand command = CommandFor(dll);
  ASSERT_EQ(command.argv.size(), 3u);
  EXPECT_EQ(command.argv[0], Suite().wine);
  {
    auto host = Start(command);
    ASSERT_NE(host, nullptr);
    const auto t0 = Clock::now();
    const std::optional<plugin::Description> description = host->Describe(kFirstAnswer);
    std::printf(
        "PluginWine: the first answer of a Windows host took %lld ms\n",
        static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count()));
    ASSERT_TRUE(description);
    EXPECT_TRUE(description->hasRecord);
    EXPECT_EQ(description->extensions, (std::vector<std::string>{".mtk", ".Mts", ".gbs"}));
    EXPECT_EQ(host->Open(File("plain.wav"), kRequested, 5s).status, plugin::OpenStatus::kNotOpened)
        << "a file the plug-in refuses";
    EXPECT_TRUE(host->alive());
  }
  ExpectSameAsNative(command, File("song-sine.mtk"));
}

TEST_F(PluginWine, APlugInGetsAWindowsNameItCanOpenForAJapaneseFileName) {
  // "name" files: the plug-in opens only what fopen finds under the name it
  // was given, and renders that name. Which name it is depends on Wine's
  // ANSI code page, which follows the locale: under the suite's own locale
  // (C.UTF-8 on a build machine: a Western code page) "曲" has no form, so the
  // host gives the folder's short name, which is ASCII.
  const std::string path = File("曲/x-name.mtk");
  auto host = Start(CommandFor(MIRAVO_TEST_KPI_X86_64));
  ASSERT_NE(host, nullptr);
  ASSERT_EQ(host->Open(path, kRequested, kFirstAnswer).status, plugin::OpenStatus::kOpened)
      << "the plug-in could not open its file by the name it got";
  std::vector<uint8_t> name(4096);
  name.resize(host->Render(name.data(), static_cast<uint32_t>(name.size()), 5s));
  const std::string got(name.begin(), name.end());
  std::string windowsFolder = "Z:" + Suite().files;
  for (char& c : windowsFolder)
    if (c == '/') c = '\\';
  if (got == windowsFolder + "\\\x8B\xC8\\x-name.mtk") return;  // code page 932: the name itself
  // The short form: every component that is no valid 8.3 name is spelt in
  // ASCII ("MIRA~XZB" for the temporary folder, "_~~~~FD3" for "曲").
  for (const char c : got) ASSERT_LT(static_cast<unsigned char>(c), 0x80) << "a short name is ASCII: " << got;
  ASSERT_TRUE(got.starts_with("Z:\\")) << got;
  ASSERT_TRUE(got.ends_with("\\x-name.mtk")) << got;
  const std::string folders = got.substr(0, got.size() - std::string("\\x-name.mtk").size());
  const std::string folder = folders.substr(folders.rfind('\\') + 1);
  EXPECT_TRUE(folders.ends_with("\\files\\" + folder)) << got;
  EXPECT_NE(folder.find('~'), std::string::npos) << "the short name of \"曲\": " << folder;
}

TEST_F(PluginWine, UnderAJapaneseLocaleTheNameReachesThePlugInInCodePage932) {
  // Wine takes its ANSI code page from the locale; a ja_JP.UTF-8 locale made
  // for the suite gives code page 932, where "曲" has its own two bytes.
  const std::string locales = Suite().files + "/locales";
  std::filesystem::create_directories(locales);
  const std::string localedef = FindProgramOnPath("localedef", Env("PATH"));
  if (localedef.empty()) GTEST_SKIP() << "no localedef to make a ja_JP.UTF-8 locale";
  RunAndWait({localedef, "-i", "ja_JP", "-f", "UTF-8", locales + "/ja_JP.UTF-8"}, {}, 60s);
  if (!std::filesystem::exists(locales + "/ja_JP.UTF-8/LC_CTYPE"))
    GTEST_SKIP() << "localedef made no ja_JP.UTF-8 locale (are the locale sources installed?)";
  const std::string path = File("曲/y-name.mtk");
  auto host = Start(CommandFor(MIRAVO_TEST_KPI_X86_64, {"LOCPATH=" + locales, "LC_ALL=ja_JP.UTF-8"}));
  ASSERT_NE(host, nullptr);
  ASSERT_EQ(host->Open(path, kRequested, kFirstAnswer).status, plugin::OpenStatus::kOpened);
  std::vector<uint8_t> name(4096);
  name.resize(host->Render(name.data(), static_cast<uint32_t>(name.size()), 5s));
  std::string expected = "Z:" + Suite().files + "/\x8B\xC8/y-name.mtk";
  for (char& c : expected)
    if (c == '/') c = '\\';
  EXPECT_EQ(std::string(name.begin(), name.end()), expected);
}

TEST_F(PluginWine, APlugInThatCrashesOrHangsEndsItsHostWithinTheCallersWait) {
  struct Case {
    const char* file;
    std::chrono::milliseconds wait;   // for each render after the first
    std::chrono::milliseconds limit;  // the host is gone by then
  };
  // A crash ends the host by itself, well before the long wait, in the
  // host's own filter: Wine starts no debugger (which would say so on the
  // error stream, and write its report into the socket). A hang is ended by
  // the caller's wait.
  const Case cases[] = {{"x-crash.mtk", 10s, 3s}, {"x-hang.mtk", 300ms, 2s}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    StderrCapture errors(Suite().files + "/stderr.txt");
    auto host = Start(CommandFor(MIRAVO_TEST_KPI_X86_64));
    ASSERT_NE(host, nullptr);
    ASSERT_EQ(host->Open(File(c.file), kRequested, kFirstAnswer).status, plugin::OpenStatus::kOpened);
    std::vector<uint8_t> pcm(4096);
    EXPECT_EQ(host->Render(pcm.data(), 4096, 5s), 4096u);
    size_t got = 4096;
    const auto t0 = Clock::now();
    for (int i = 0; i < 3 && got > 0; ++i) got = host->Render(pcm.data(), 4096, c.wait);
    const auto took = Clock::now() - t0;
    EXPECT_EQ(got, 0u) << "the failed render counts as the end";
    EXPECT_LT(took, c.limit);
    EXPECT_FALSE(host->alive());
    EXPECT_FALSE(host->SetPosition(0, 100ms));
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1) << "the host has been waited for";
    EXPECT_EQ(HostsOfPrefix(Suite().prefix), std::vector<std::string>{}) << "no host is left in the prefix";
    const std::string written = errors.Stop();
    EXPECT_EQ(written.find("Unhandled"), std::string::npos) << written;
    EXPECT_EQ(written.find("debugger"), std::string::npos) << written;
  }
}

TEST_F(PluginWine, AHungHostIsEndedAtOnceEvenWhileWineItselfDoesNotAnswer) {
  // Wine may run the Windows host as a second process beside the one the
  // caller started, and ends it on its own only when its server gets round
  // to it. With the prefix's server stopped it never does: whatever ends
  // the host here is the caller alone.
  auto host = Start(CommandFor(MIRAVO_TEST_KPI_X86_64));
  ASSERT_NE(host, nullptr);
  ASSERT_EQ(host->Open(File("x-hang.mtk"), kRequested, kFirstAnswer).status, plugin::OpenStatus::kOpened);
  std::vector<uint8_t> pcm(4096);
  ASSERT_EQ(host->Render(pcm.data(), 4096, 5s), 4096u);
  pid_t server = -1;
  for (const std::string& p : ProcessesOfPrefix(Suite().prefix))
    if (p.find("wineserver") != std::string::npos) server = std::stoi(p);
  ASSERT_GT(server, 0) << "the prefix's server runs";
  ASSERT_EQ(kill(server, SIGSTOP), 0);
  struct Resume {
    pid_t pid;
    ~Resume() { kill(pid, SIGCONT); }
  } resume{server};
  EXPECT_EQ(host->Render(pcm.data(), 4096, 300ms), 0u);
  EXPECT_FALSE(host->alive());
  EXPECT_EQ(HostsOfPrefix(Suite().prefix), std::vector<std::string>{}) << "no host is left in the prefix";
}

TEST_F(PluginWine, ALibraryWithoutARecordOrThatDoesNotLoadSaysSo) {
  for (const std::string& library : {std::string(MIRAVO_TEST_KPI_NO_RECORD_X86_64), Suite().files + "/none.kpi"}) {
    SCOPED_TRACE(library);
    HostCommand command = CommandFor(MIRAVO_TEST_KPI_X86_64);
    command.argv.back() = library;  // the same host, another library
    auto host = Start(command);
    ASSERT_NE(host, nullptr);
    const std::optional<plugin::Description> description = host->Describe(kFirstAnswer);
    ASSERT_TRUE(description);
    EXPECT_FALSE(description->hasRecord);
    EXPECT_EQ(host->Open(File("a-sine.mtk"), kRequested, 5s).status, plugin::OpenStatus::kNoRecord);
  }
}

TEST_F(PluginWine, The32BitHostRunsA32BitPlugInWhereWineRuns32BitPrograms) {
  const std::string host32 = MIRAVO_KPI_HOST_WINDOWS32, dll32 = MIRAVO_TEST_KPI_I686;
  if (host32.empty() || dll32.empty()) GTEST_SKIP() << "built without the i686 MinGW-w64 compiler";
  ASSERT_EQ(ReadLibraryKind(dll32), LibraryKind::kWindows32);
  ASSERT_EQ(ReadLibraryKind(host32), LibraryKind::kWindows32);
  // Whether this Wine runs 32-bit code at all: the host without arguments
  // prints its usage and ends with status 2. A Wine without its 32-bit half
  // (Debian's wine32) ends it before it runs, with another status.
  const int probe = RunAndWait({Suite().wine, host32}, WineEnvironment(Suite().prefix), 60s);
  if (probe != 2)
    GTEST_SKIP() << "this Wine runs no 32-bit programs (the i686 host ended with status " << probe
                 << " instead of 2; Debian needs wine32:i386 for them)";
  const HostCommand command = CommandFor(dll32);
  {
    auto host = Start(command);
    ASSERT_NE(host, nullptr);
    const std::optional<plugin::Description> description = host->Describe(kFirstAnswer);
    ASSERT_TRUE(description);
    EXPECT_TRUE(description->hasRecord) << "the decorated stdcall export is found";
    EXPECT_EQ(description->extensions, (std::vector<std::string>{".mtk", ".Mts", ".gbs"}));
  }
  ExpectSameAsNative(command, File("song32-sine.mtk"));
  HostCommand noRecord = command;
  noRecord.argv.back() = MIRAVO_TEST_KPI_NO_RECORD_I686;
  auto host = Start(noRecord);
  ASSERT_NE(host, nullptr);
  EXPECT_EQ(host->Open(File("b-sine.mtk"), kRequested, kFirstAnswer).status, plugin::OpenStatus::kNoRecord);
}

}  // namespace
}  // namespace miravo::engine
