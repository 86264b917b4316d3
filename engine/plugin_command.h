// Which host runs a kpi library, and the command that starts it: a Linux
// shared library runs in miravo-kpi-host, a Windows DLL in the Windows host
// of its architecture (miravo-kpi-host-x86_64.exe or -i686.exe) under Wine.
// What cannot run is told to the user in one sentence instead.
//
// Pure functions, except ReadLibraryKind (reads a file's head) and
// FindProgramOnPath (looks at the file system).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "engine/plugin_host.h"
#include "platform/game_path.h"

namespace miravo::engine {

enum class LibraryKind {
  kUnknown,    // neither an ELF nor a PE image we can run, or cut short
  kNative,     // an ELF shared library: dlopen in the Linux host
  kWindows64,  // a PE image for x86-64 (machine 0x8664)
  kWindows32,  // a PE image for i386 (machine 0x14c)
};

// How many bytes of a library's head LibraryKindOf needs at most: a PE
// image whose header starts further in is taken as unknown.
inline constexpr size_t kLibraryHeadBytes = 4096;

// The kind from the first bytes of the file (up to kLibraryHeadBytes). A PE
// image is "MZ", the header offset at byte 60, "PE\0\0" there and the COFF
// machine after it; any of that missing or beyond `head` is unknown.
LibraryKind LibraryKindOf(std::span<const uint8_t> head);

// The kind of the file at `path`; kUnknown when it cannot be read.
LibraryKind ReadLibraryKind(const std::string& path);

// The host programs the player has (full paths); an empty one is missing.
struct HostPrograms {
  std::string native;
  std::string windows64;
  std::string windows32;
};

struct WineSetup {
  std::string wine;    // the wine program (FindProgramOnPath); empty: none
  std::string prefix;  // WINEPREFIX for the host; empty: Wine's own default
  // The user's WINEDLLOVERRIDES, kept after ours so that the user's own
  // choices for a name win.
  std::string dllOverrides;
};

// What Wine is told for every Windows host: no debug channels on the
// player's error stream, and none of the programs that would put up a
// window and wait (the Mono and Gecko install prompts, the crash debugger)
// or write into the user's desktop menus.
inline constexpr const char* kWineDebug = "WINEDEBUG=-all";
inline constexpr const char* kWineQuietOverrides = "mscoree,mshtml=;winemenubuilder.exe,winedbg.exe=d";

// Wine as this environment has it: "wine" (else "wine64") on its PATH, the
// prefix the games are found in (platform::WinePrefix) and the user's
// overrides.
WineSetup WineFromEnvironment(const platform::EnvironmentLookup& environment);

// A command for PluginHost::Start, or the message (UTF-8, for the user)
// that says why the library cannot be played.
struct HostPlan {
  std::optional<HostCommand> command;
  std::string message;
};

// The command that runs `library` (a Unix path) of `kind`:
//  - native: the native host with the library;
//  - Windows: `wine <host.exe> <library>`, with WINEPREFIX when a prefix is
//    given, kWineDebug and the overrides above; the host turns the Unix
//    path into a Windows one itself.
// The host starts in `workingFolder` (empty: the player's).
HostPlan HostCommandFor(const std::string& library, LibraryKind kind, const HostPrograms& programs,
                        const WineSetup& wine, const std::string& workingFolder);

// The first executable regular file `name` in the folders of `pathValue`
// (a PATH value, ':' separated); empty folders are skipped, not taken as the
// current one. A name with a '/' is taken as it stands. Empty when none.
std::string FindProgramOnPath(const std::string& name, const std::string& pathValue);

}  // namespace miravo::engine
