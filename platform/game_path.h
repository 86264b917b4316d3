// Where the games' files are on disk. The settings hold Windows folders such
// as "C:\FALCOM\YSF_WIN", and the games ask for names such as
// "..\..\WAVE_DVD.DAT" or "RELEASE\MUSIC" that Windows matches without regard
// to case. On Linux the games live in a Wine prefix: a drive letter maps
// through the prefix's dosdevices/ links, "\" separates components, and each
// component is looked up the way Windows would (an exact match first, else
// the one that differs only in case).
//
// Nothing here changes the process's current directory, and a name resolved
// inside a game's folder can never lead outside it.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace miravo::platform {

// Looks up an environment variable; nullopt when it is not set.
using EnvironmentLookup = std::function<std::optional<std::string>(const char* name)>;

// The real environment of this process.
EnvironmentLookup ProcessEnvironment();

// The Wine prefix: $WINEPREFIX when it is set and not empty, else $HOME/.wine.
// Nullopt when $WINEPREFIX is relative (Wine refuses it too) or neither
// variable gives a folder. The folder is not checked for existence.
std::optional<std::filesystem::path> WinePrefix(const EnvironmentLookup& env);
// What is wrong with $WINEPREFIX for a message at start: a relative path,
// which Wine refuses and which leaves every "C:\" folder unresolved.
// Nullopt when nothing is wrong.
std::optional<std::string> WinePrefixProblem(const EnvironmentLookup& env);

// The existing folder a settings folder field names, as a canonical path
// (symbolic links resolved), or nullopt when there is none.
//  - "X:\..." (either separator): drive X of the Wine prefix, through
//    `prefix`/dosdevices/x:; the components below the drive are matched
//    case-insensitively, and ".." stops at the drive's root as on Windows.
//  - "/...": a Linux path, used as it stands.
//  - anything else (empty, relative, "C:name", UNC "\\server\share") names
//    no folder.
std::optional<std::filesystem::path> ResolveSettingsFolder(std::u16string_view folder,
                                                           const EnvironmentLookup& env);

// Whether the name's last component must already exist.
enum class EntryMustExist { kYes, kNo };

// Resolves `relative` ("\" or "/" separated, "." and ".." applied to the
// names as written, as Windows does) below the existing folder `root`,
// matching every component case-insensitively; an exact match wins.
// Returns the canonical path, or nullopt when:
//  - `relative` is absolute ("\x", "/x", "C:...") or holds a ':' or NUL;
//  - ".." would climb above `root`;
//  - a component is missing (the last one may be missing with
//    EntryMustExist::kNo, and is then returned as written);
//  - a component before the last is no folder;
//  - a symbolic link on the way leads outside `root`, dangles or loops.
// An empty `relative` names `root` itself.
std::optional<std::filesystem::path> ResolveInside(const std::filesystem::path& root, std::u16string_view relative,
                                                   EntryMustExist mustExist = EntryMustExist::kYes);

// The entry of `folder` whose name is `name` (UTF-8), or that differs from it
// only in case; the exact name wins, and among several case variants the
// first in byte order. Nullopt when there is none or `name` is no single
// plain component. The entry is returned as found, links not followed.
std::optional<std::filesystem::path> FindEntryIgnoringCase(const std::filesystem::path& folder,
                                                           std::string_view name);

// A folder that exists and can be searched (what "changing into it" needs).
bool IsEnterableFolder(const std::filesystem::path& folder);

// A regular file that can be opened for reading. The probe never blocks,
// whatever kind of entry stands at the path.
bool IsReadableFile(const std::filesystem::path& file);

}  // namespace miravo::platform
