/*
 * Finds out from a library's first bytes what kind it is, and turns that kind, the installed host
 * programs and the Wine setup into either a command line or a Japanese message for the user. A
 * caller passes the kind from ReadLibraryKind to HostCommandFor, along with the WineSetup that
 * WineFromEnvironment fills by searching the PATH. Nothing is started here and no state is kept
 * between calls.
 */
#include "engine/plugin_command.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string_view>
#include <vector>

#include "platform/byte_order.h"

namespace miravo::engine {

namespace {

constexpr size_t kPeOffsetField = 0x3C;  // where "MZ" images keep the PE header's offset
constexpr uint16_t kMachineAmd64 = 0x8664;
constexpr uint16_t kMachineI386 = 0x14C;

bool StartsWith(std::span<const uint8_t> bytes, size_t at, std::string_view magic) {
  // Subtracting only after `at` is known to be within the span keeps a huge `at` from wrapping
  // round, as `at + magic.size()` could.
  if (at > bytes.size() || bytes.size() - at < magic.size()) return false;
  for (size_t i = 0; i < magic.size(); ++i)
    if (bytes[at + i] != static_cast<uint8_t>(magic[i])) return false;
  return true;
}

}  // namespace

LibraryKind LibraryKindOf(std::span<const uint8_t> head) {
  if (StartsWith(head, 0,
                 "\x7F"
                 "ELF"))
    return LibraryKind::kNative;
  if (!StartsWith(head, 0, "MZ") || head.size() < kPeOffsetField + 4) return LibraryKind::kUnknown;
  // The offset comes from the file and can be any 32-bit value, so it is checked by subtraction
  // before use. With a 4096-byte head, 4090 just leaves the six bytes needed, and 4091 gives
  // kUnknown.
  const uint32_t pe = platform::LittleEndian32(head.data() + kPeOffsetField);
  // "PE\0\0" and the two bytes of the machine after it.
  if (pe > head.size() || head.size() - pe < 6 || !StartsWith(head, pe, std::string_view("PE\0\0", 4)))
    return LibraryKind::kUnknown;
  switch (platform::LittleEndian16(head.data() + pe + 4)) {
    case kMachineAmd64: return LibraryKind::kWindows64;
    case kMachineI386: return LibraryKind::kWindows32;
    default: return LibraryKind::kUnknown;
  }
}

LibraryKind ReadLibraryKind(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return LibraryKind::kUnknown;
  std::vector<uint8_t> head(kLibraryHeadBytes);
  file.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
  // A file shorter than the buffer fails the read but still sets gcount. Cutting to that count
  // keeps the buffer's zero filling from being judged as file content.
  head.resize(static_cast<size_t>(file.gcount()));
  return LibraryKindOf(head);
}

HostPlan HostCommandFor(const std::string& library, LibraryKind kind, const HostPrograms& programs,
                        const WineSetup& wine, const std::string& workingFolder) {
  HostPlan plan;
  switch (kind) {
    case LibraryKind::kNative:
      if (programs.native.empty()) {
        plan.message = "kpiを読み込むプラグインホスト (miravo-kpi-host) が見つかりません。";
        return plan;
      }
      plan.command = HostCommand{{programs.native, library}, workingFolder, {}};
      return plan;
    case LibraryKind::kWindows64:
    case LibraryKind::kWindows32: {
      if (wine.wine.empty()) {
        plan.message = "Windows用のkpiを再生するにはWineが必要です。";
        return plan;
      }
      const bool wide = kind == LibraryKind::kWindows64;
      const std::string& host = wide ? programs.windows64 : programs.windows32;
      if (host.empty()) {
        plan.message = wide ? "64ビットのWindows用kpiを読み込むホスト (miravo-kpi-host-x86_64.exe) がありません。"
                            : "32ビットのWindows用kpiを読み込むホスト (miravo-kpi-host-i686.exe) がありません。";
        return plan;
      }
      HostCommand command{{wine.wine, host, library}, workingFolder, {}};
      // Without a prefix the variable is not added, so a WINEPREFIX in the player's own
      // environment reaches Wine unchanged.
      if (!wine.prefix.empty()) command.environment.push_back("WINEPREFIX=" + wine.prefix);
      command.environment.emplace_back(kWineDebug);
      std::string overrides = std::string("WINEDLLOVERRIDES=") + kWineQuietOverrides;
      // PluginHost::Start drops an inherited variable of the same name, so the user's value has to
      // be joined in here or it would be lost. A user's "d3d9=n" ends up after the quiet
      // overrides, behind a ';'.
      if (!wine.dllOverrides.empty()) overrides += ";" + wine.dllOverrides;
      command.environment.push_back(std::move(overrides));
      plan.command = std::move(command);
      return plan;
    }
    case LibraryKind::kUnknown: break;
  }
  plan.message = "このkpiはLinuxのライブラリでもWindowsのDLLでもないため読み込めません。";
  return plan;
}

std::string FindProgramOnPath(const std::string& name, const std::string& pathValue) {
  const auto runnable = [](const std::string& file) {
    struct stat st {};
    // Folders usually carry the execute bit too, hence the test for a regular file. stat follows
    // links, so a link to a program counts.
    return stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(file.c_str(), X_OK) == 0;
  };
  if (name.empty()) return {};
  if (name.find('/') != std::string::npos) return runnable(name) ? name : std::string();
  size_t start = 0;
  // `<=` lets the last folder end the loop by itself: `end` is then the size and `start` goes one
  // past it. For "/a::/b" `start` takes 0, 3 (empty, skipped), 4 and then 7, which is beyond the
  // size of 6.
  while (start <= pathValue.size()) {
    size_t end = pathValue.find(':', start);
    if (end == std::string::npos) end = pathValue.size();
    if (end > start) {
      std::string folder = pathValue.substr(start, end - start);
      if (folder.back() != '/') folder += '/';
      std::string candidate = folder + name;
      if (runnable(candidate)) return candidate;
    }
    start = end + 1;
  }
  return {};
}

WineSetup WineFromEnvironment(const platform::EnvironmentLookup& environment) {
  WineSetup wine;
  const std::string path = environment("PATH").value_or("");
  wine.wine = FindProgramOnPath("wine", path);
  if (wine.wine.empty()) wine.wine = FindProgramOnPath("wine64", path);
  if (const auto prefix = platform::WinePrefix(environment)) wine.prefix = prefix->string();
  wine.dllOverrides = environment("WINEDLLOVERRIDES").value_or("");
  return wine;
}

}  // namespace miravo::engine
