/*
 * Turns the path of a plug-in library into a running host process, and reports a failure as text
 * in the result. CommandFor does the part both public calls share: it reads the library's kind,
 * sees which host programs are on disk and builds the command. Describe starts a host for one
 * question and drops it on return, while Load passes its host on to the connection it gives back.
 */
#include "app/plugin_hosts.h"

#include <system_error>

#include "app/pvi_store.h"
#include "engine/plugin_command.h"
#include "platform/utf.h"

namespace miravo::app {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// A Linux host answers at once; Wine may first make its prefix.
constexpr auto kNativeDescribeWait = 3s;
constexpr auto kWineDescribeWait = 30s;

}  // namespace

PluginHosts::PluginHosts(fs::path hostFolder, platform::EnvironmentLookup environment, fs::path programFolder)
    : hostFolder_(std::move(hostFolder)),
      environment_(std::move(environment)),
      programFolder_(std::move(programFolder)) {}

fs::path PluginHosts::DefaultHostFolder(const platform::EnvironmentLookup& environment) {
  // A variable that is set but empty counts as not set.
  if (const auto folder = environment("MIRAVO_PLUGIN_HOSTS"); folder && !folder->empty()) return *folder;
  std::error_code error;
  const fs::path exe = fs::read_symlink("/proc/self/exe", error);
  return error ? fs::path() : exe.parent_path();
}

std::optional<PluginHosts::Command> PluginHosts::CommandFor(const fs::path& library,
                                                            std::u16string* failure) const {
  const engine::LibraryKind kind = engine::ReadLibraryKind(library.string());
  const engine::HostPrograms programs{(hostFolder_ / "miravo-kpi-host").string(),
                                      (hostFolder_ / "miravo-kpi-host-x86_64.exe").string(),
                                      (hostFolder_ / "miravo-kpi-host-i686.exe").string()};
  auto exists = [](const std::string& file) {
    std::error_code error;
    return fs::is_regular_file(file, error);
  };
  engine::HostPrograms present;
  // A host program that is not on disk keeps its default in `present`, so HostCommandFor plans
  // with what is really there.
  if (exists(programs.native)) present.native = programs.native;
  if (exists(programs.windows64)) present.windows64 = programs.windows64;
  if (exists(programs.windows32)) present.windows32 = programs.windows32;
  // The prefix the games are found in is the one the plug-ins run in.
  const engine::WineSetup wine = engine::WineFromEnvironment(environment_);
  // The plug-in runs in its own folder, where it finds the files it brings.
  engine::HostPlan plan =
      engine::HostCommandFor(library.string(), kind, present, wine, library.parent_path().string());
  // `failure` is written on this path alone and without a check, so callers must pass a real
  // pointer.
  if (!plan.command) {
    *failure = platform::Utf8ToUtf16KeepingBytes(plan.message);
    return std::nullopt;
  }
  Command c{std::move(*plan.command),
            kind == engine::LibraryKind::kWindows64 || kind == engine::LibraryKind::kWindows32,
            kind == engine::LibraryKind::kWindows32};
  // The file is read again for each command, so a changed path reaches the next host started. An
  // empty file still sets the variable, to an empty text; an unreadable one adds nothing.
  if (!c.windows && !programFolder_.empty()) {
    if (const std::optional<std::u16string> pvi = ReadPviFile(programFolder_))
      c.command.environment.push_back("MIRAVO_PVI_PATH=" + platform::Utf16ToUtf8(*pvi));
  }
  return c;
}

engine::LibraryAnswer PluginHosts::Describe(const fs::path& library) const {
  engine::LibraryAnswer answer;
  std::u16string failure;
  const std::optional<Command> c = CommandFor(library, &failure);
  if (!c) {
    answer.problem = failure;
    return answer;
  }
  answer.windows = c->windows;
  std::string error;
  std::unique_ptr<engine::PluginHost> host = engine::PluginHost::Start(c->command, &error);
  if (!host) {
    answer.problem = platform::Utf8ToUtf16KeepingBytes(error);
    return answer;
  }
  answer.description = host->Describe(c->windows ? kWineDescribeWait : kNativeDescribeWait);
  // A Wine without its 32-bit half ends a 32-bit host before it says a word.
  if (!answer.description && c->windows32) answer.problem = kNo32BitWine;
  return answer;
}

engine::PluginLoad PluginHosts::Load(const fs::path& library, engine::PluginGains gains) const {
  engine::PluginLoad load;
  load.gains = gains;
  // CommandFor puts its message straight into the result; `connection` is filled in only at the
  // end, once a host has started.
  const std::optional<Command> c = CommandFor(library, &load.failure);
  if (!c) return load;
  std::string error;
  std::unique_ptr<engine::PluginHost> host = engine::PluginHost::Start(c->command, &error);
  if (!host) {
    load.failure = u"kpiを読み込めませんでした。\n" + platform::Utf8ToUtf16KeepingBytes(error);
    return load;
  }
  engine::HostedPlugin::Waits waits;
  // Opening may be the first use of the prefix, so it gets the same 30 s as Describe; the other
  // waits keep their defaults.
  if (c->windows) waits.open = kWineDescribeWait;
  load.connection = std::make_unique<engine::HostedPlugin>(std::move(host), waits);
  return load;
}

}  // namespace miravo::app
