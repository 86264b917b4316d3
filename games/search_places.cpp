/*
 * Builds the list of folders to search from a few environment variables and the files that
 * launchers keep on disk. CollectPlaces works out the base folders and feeds candidate paths to a
 * PlaceList, which keeps those that hold drive_c or a steamapps folder and drops a canonical path
 * it already has. Lutris configurations and Steam's library files lead to further candidates. The
 * order of the calls matters: the first description of a folder stays, and Proton's prefixes can
 * be looked for only once the libraries are known.
 */
#include "games/search_places.h"

#include <set>
#include <utility>

#include "games/folder_reader.h"
#include "games/steam_library_folders.h"

namespace miravo::games {
namespace {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// The environment

std::optional<fs::path> AbsoluteVariable(const platform::EnvironmentLookup& env, const char* name) {
  const auto value = env(name);
  // A relative path would depend on the working directory, so it counts as unset:
  // XDG_DATA_HOME=data falls back to ~/.local/share.
  if (!value || value->empty() || value->front() != '/') return std::nullopt;
  return fs::path(*value);
}

// The base folders the places are built from. A member stays empty when neither its variable nor
// HOME gives an absolute path, so users of each must test it.
struct HomeFolders {
  std::optional<fs::path> home;
  std::optional<fs::path> data;    // $XDG_DATA_HOME, else ~/.local/share
  std::optional<fs::path> config;  // $XDG_CONFIG_HOME, else ~/.config
  std::optional<fs::path> canonicalHome;
};

HomeFolders HomeFoldersOf(const platform::EnvironmentLookup& env) {
  HomeFolders folders;
  folders.home = AbsoluteVariable(env, "HOME");
  folders.data = AbsoluteVariable(env, "XDG_DATA_HOME");
  folders.config = AbsoluteVariable(env, "XDG_CONFIG_HOME");
  // The defaults need HOME, but a set XDG variable works without it.
  if (!folders.data && folders.home) folders.data = *folders.home / ".local" / "share";
  if (!folders.config && folders.home) folders.config = *folders.home / ".config";
  if (folders.home) folders.canonicalHome = Canonical(*folders.home);
  return folders;
}

// A folder as people read it: below the home folder as "~/...".
std::string Shown(const fs::path& folder, const HomeFolders& homes) {
  if (homes.home) {
    // Places are stored canonical while HOME may be a link, so both spellings are tried. With
    // HOME=/home/a linking to /data/a, the folder /data/a/Games fails against the first base and
    // gives "~/Games" against the second. The home folder itself (".") is shown by its full path.
    for (const fs::path& base : {*homes.home, homes.canonicalHome.value_or(*homes.home)}) {
      const fs::path relative = folder.lexically_relative(base);
      if (!relative.empty() && *relative.begin() != ".." && relative != ".") return "~/" + relative.string();
    }
  }
  return folder.string();
}

// ---------------------------------------------------------------------------
// Lutris' YAML files: one value, read line by line

constexpr size_t kMaxYamlLine = 4096;

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// A YAML scalar as Lutris writes a path: plain, '...' or "...". Nullopt for
// an empty value, null, or one written in a form not read here.
std::optional<std::string> YamlScalar(std::string_view value) {
  value = Trimmed(value);
  if (value.empty()) return std::nullopt;
  std::string out;
  // Whatever follows the closing quote is ignored, so a comment after a quoted value does no harm.
  // A quoted "null" is text, since the test for null comes later.
  if (value.front() == '\'' || value.front() == '"') {
    const char quote = value.front();
    for (size_t i = 1; i < value.size(); ++i) {
      const char c = value[i];
      if (c == quote) {
        // In single quotes a doubled quote stands for one: 'it''s' gives it's.
        if (quote == '\'' && i + 1 < value.size() && value[i + 1] == '\'') {
          out += '\'';
          ++i;
          continue;
        }
        if (out.empty()) return std::nullopt;
        return out;
      }
      if (quote == '"' && c == '\\' && i + 1 < value.size()) {
        const char escaped = value[++i];
        if (escaped != '\\' && escaped != '"' && escaped != '/') return std::nullopt;
        out += escaped;
        continue;
      }
      out += c;
    }
    return std::nullopt;  // unterminated
  }
  // A # starts a comment only after a space: "/a#b" stays whole, "/a #b" gives "/a". The value
  // begins with a non-blank character, so the cut leaves at least one and front() below is valid.
  if (const size_t comment = value.find(" #"); comment != std::string_view::npos) {
    value = Trimmed(value.substr(0, comment));
  }
  if (value == "~" || value == "null" || value == "Null" || value == "NULL") return std::nullopt;
  // Flow collections and block scalars start with these characters and are not read as text.
  if (value.front() == '{' || value.front() == '[' || value.front() == '|' || value.front() == '>') {
    return std::nullopt;
  }
  return std::string(value);
}

}  // namespace

// Makes one pass over the lines and stops at the first matching key, even when its value cannot be
// read. For "game" and "prefix", the line "game:" sets `top`, then "  prefix: /p" sets
// `childIndent` to 2 and returns "/p". A "prefix" indented by 4 under another child would be
// passed over.
std::optional<std::string> LutrisConfigValue(std::span<const uint8_t> bytes, std::string_view section,
                                             std::string_view key) {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  std::string top;         // the top-level key the line is under
  size_t childIndent = 0;  // the indentation of the section's keys; 0: none read yet
  size_t begin = 0;
  while (begin < text.size()) {
    size_t end = text.find('\n', begin);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(begin, end - begin);
    // Moved on before the checks below, so that their `continue` goes to the next line.
    begin = end + 1;
    if (line.size() > kMaxYamlLine) continue;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const size_t indent = line.find_first_not_of(' ');
    // Blank lines and comments leave before `childIndent` is set; an indented comment must not
    // decide the level of the section's keys.
    if (indent == std::string_view::npos || line[indent] == '#' || line[indent] == '\t') continue;
    const std::string_view content = line.substr(indent);
    const size_t colon = content.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view name = Trimmed(content.substr(0, colon));
    const std::string_view rest = content.substr(colon + 1);
    // An empty `rest` passes, because a section heading such as "game:" has nothing after its
    // colon.
    if (!rest.empty() && rest.front() != ' ' && rest.front() != '\t') continue;  // "C:\x" is no key
    if (indent == 0) {
      top = std::string(name);
      // Sections may be indented differently, so the level is learned anew under each top-level
      // key.
      childIndent = 0;
      if (section.empty() && name == key) return YamlScalar(rest);
      continue;
    }
    if (section.empty() || top != section) continue;
    if (childIndent == 0) childIndent = indent;
    if (indent == childIndent && name == key) return YamlScalar(rest);
  }
  return std::nullopt;
}

namespace {

// A path from a YAML file: "~/" stands for the home folder.
std::optional<fs::path> ConfigPath(const std::optional<std::string>& value, const HomeFolders& homes) {
  // A NUL would end the path early in system calls. YamlScalar gives no empty text, which front()
  // below relies on.
  if (!value || value->find('\0') != std::string::npos) return std::nullopt;
  if (value->starts_with("~/")) {
    if (!homes.home) return std::nullopt;
    return *homes.home / value->substr(2);
  }
  // Relative paths and forms such as "~name/x" are refused, as there is no folder to take them
  // from.
  if (value->front() != '/') return std::nullopt;
  return fs::path(*value);
}

}  // namespace

// ---------------------------------------------------------------------------
// The places

// A Steam library's steamapps folder (older clients wrote "SteamApps").
std::optional<fs::path> SteamAppsOf(FolderReader& reader, const fs::path& library) {
  for (const char* name : {"steamapps", "SteamApps"}) {
    if (reader.IsFolder(library / name)) return library / name;
  }
  return std::nullopt;
}

namespace {

// Collects places in the order they are offered, without duplicates. `seen_` holds the canonical
// paths of both kinds, and `libraries_` the Steam libraries for the later Proton pass. It keeps
// references to the reader, the home folders and the limits, so these must outlive it.
class PlaceList {
 public:
  PlaceList(FolderReader& reader, const HomeFolders& homes, const SearchLimits& limits)
      : reader_(reader), homes_(homes), limits_(limits) {}

  void AddPrefix(const fs::path& folder, const std::string& where) {
    if (reader_.IsFolder(folder / "drive_c")) Add(SearchPlace::Kind::kPrefix, folder, where);
  }

  void AddLibrary(const fs::path& folder) {
    if (!SteamAppsOf(reader_, folder)) return;
    // Only a newly added library is remembered, and back() is then the place just added. A library
    // reached through two links so has its Proton prefixes listed once.
    if (Add(SearchPlace::Kind::kSteamLibrary, folder, "Steam library " + Shown(folder, homes_))) {
      libraries_.push_back(places_.back().folder);
    }
  }

  // Every folder below `parent` that is a prefix (or holds one named
  // `inner`); `where` makes the description of each from its name.
  template <typename Describe>
  void AddPrefixesIn(const fs::path& parent, Describe where, std::string_view inner = {}) {
    const auto folder = reader_.Existing(parent);
    if (!folder) return;
    const auto listing = reader_.Read(*folder);
    if (!listing) return;
    for (const Entry& entry : listing->entries) {
      if (entry.type == EntryType::kOther || entry.name.starts_with('.')) continue;
      // With `inner` "pfx", the entry "1234" leads to compatdata/1234/pfx; without it, the entry
      // itself is the candidate.
      const fs::path prefix = inner.empty() ? *folder / entry.name : *folder / entry.name / inner;
      AddPrefix(prefix, where(entry.name, prefix));
    }
  }

  // The prefix of every Lutris game configuration in `folder`.
  void AddLutrisConfigs(const fs::path& folder) {
    const auto canonical = reader_.Existing(folder);
    if (!canonical) return;
    const auto listing = reader_.Read(*canonical);
    if (!listing) return;
    for (const Entry& entry : listing->entries) {
      if (entry.type == EntryType::kFolder || !entry.name.ends_with(".yml")) continue;
      const auto bytes = reader_.ReadFile(*canonical / entry.name, limits_.maxConfigBytes);
      if (!bytes) continue;
      auto prefix = ConfigPath(LutrisConfigValue(*bytes, "game", "prefix"), homes_);
      // The top-level key is tried when the one under "game" is absent, and also when its value is
      // no usable path.
      if (!prefix) prefix = ConfigPath(LutrisConfigValue(*bytes, "", "prefix"), homes_);
      // The description shows the path as the configuration gives it, tidied, while the place
      // stores the canonical one.
      if (prefix) AddPrefix(*prefix, "Lutris prefix " + Shown(prefix->lexically_normal(), homes_));
    }
  }

  // Lutris' game folder from its system.yml, when one says.
  std::optional<fs::path> LutrisGameFolder(const fs::path& lutrisFolder) {
    const auto bytes = reader_.ReadFile(lutrisFolder / "system.yml", limits_.maxConfigBytes);
    if (!bytes) return std::nullopt;
    return ConfigPath(LutrisConfigValue(*bytes, "system", "game_path"), homes_);
  }

  // The Steam installation at `root` (when there is one): itself and every
  // library its libraryfolders.vdf lists.
  void AddSteam(const fs::path& root) {
    const auto steamApps = SteamAppsOf(reader_, root);
    if (!steamApps) return;
    // A root that is already listed adds nothing here, but its library files are still read below.
    AddLibrary(root);
    // Both files are read when both exist; libraries named in each are dropped by `seen_`.
    for (const fs::path& file : {*steamApps / "libraryfolders.vdf", root / "config" / "libraryfolders.vdf"}) {
      // The extra byte lets a file beyond the limit be told from one that just fits.
      const auto bytes = reader_.ReadFile(file, kMaxLibraryFoldersBytes + 1);
      if (!bytes) continue;
      for (const fs::path& library : SteamLibraryFolders(*bytes)) AddLibrary(library);
    }
  }

  // Proton's prefixes in every library added, after all of them.
  void AddProtonPrefixes() {
    // AddPrefixesIn adds to `places_` and leaves `libraries_` alone, so the loop's iterators stay
    // valid.
    for (const fs::path& library : libraries_) {
      const auto steamApps = SteamAppsOf(reader_, library);
      if (!steamApps) continue;
      const std::string shown = Shown(library, homes_);
      AddPrefixesIn(
          *steamApps / "compatdata",
          [&shown](const std::string& id, const fs::path&) {
            std::string where = "Steam Proton prefix ";
            return where.append(id).append(" in ").append(shown);
          },
          "pfx");
    }
  }

  // Moves the list out, so this must be the last call.
  std::vector<SearchPlace> Take() { return std::move(places_); }

 private:
  // Returns false when the folder cannot be made canonical or is already listed, under either
  // kind. The first kind and description offered are the ones kept.
  bool Add(SearchPlace::Kind kind, const fs::path& folder, const std::string& where) {
    const auto canonical = Canonical(folder);
    if (!canonical || !seen_.insert(canonical->native()).second) return false;
    places_.push_back({kind, *canonical, where});
    return true;
  }

  FolderReader& reader_;
  const HomeFolders& homes_;
  const SearchLimits& limits_;
  std::vector<SearchPlace> places_;
  std::set<std::string> seen_;
  std::vector<fs::path> libraries_;
};

}  // namespace

std::vector<SearchPlace> CollectPlaces(FolderReader& reader, const platform::EnvironmentLookup& env,
                                       const SearchLimits& limits) {
  const HomeFolders homes = HomeFoldersOf(env);
  PlaceList places(reader, homes, limits);
  // Describes a prefix by its path, where `named` below uses the entry's name, as in "Bottles
  // bottle x (Flatpak)". The inner lambdas copy `what`, since they outlive the call that makes
  // them.
  const auto prefixNamed = [&homes](const std::string& what) {
    return [&homes, what](const std::string&, const fs::path& folder) { return what + Shown(folder, homes); };
  };
  const auto named = [](const std::string& what, const std::string& suffix = "") {
    return [what, suffix](const std::string& name, const fs::path&) { return what + name + suffix; };
  };

  // Wine's own.
  if (const auto prefix = AbsoluteVariable(env, "WINEPREFIX")) {
    places.AddPrefix(*prefix, "Wine prefix " + Shown(*prefix, homes));
  }
  if (homes.home) places.AddPrefix(*homes.home / ".wine", "Wine prefix ~/.wine");

  // Lutris: the prefixes its games' configurations name, then the prefixes
  // in its game folder.
  std::vector<fs::path> lutrisFolders;
  // Configurations are looked for under both data and config folders, and again in the Flatpak's
  // own tree.
  if (homes.data) lutrisFolders.push_back(*homes.data / "lutris");
  if (homes.config) lutrisFolders.push_back(*homes.config / "lutris");
  if (homes.home) {
    const fs::path flatpak = *homes.home / ".var" / "app" / "net.lutris.Lutris";
    lutrisFolders.push_back(flatpak / "data" / "lutris");
    lutrisFolders.push_back(flatpak / "config" / "lutris");
  }
  for (const fs::path& folder : lutrisFolders) places.AddLutrisConfigs(folder / "games");
  std::vector<fs::path> gameFolders;
  for (const fs::path& folder : lutrisFolders) {
    if (auto gameFolder = places.LutrisGameFolder(folder)) gameFolders.push_back(std::move(*gameFolder));
  }
  // ~/Games is searched even when a system.yml names another folder.
  if (homes.home) gameFolders.push_back(*homes.home / "Games");
  for (const fs::path& folder : gameFolders) places.AddPrefixesIn(folder, prefixNamed("Lutris prefix "));

  // Bottles: every bottle is a prefix.
  if (homes.data) places.AddPrefixesIn(*homes.data / "bottles" / "bottles", named("Bottles bottle "));
  if (homes.home) {
    places.AddPrefixesIn(*homes.home / ".var" / "app" / "com.usebottles.bottles" / "data" / "bottles" / "bottles",
                         named("Bottles bottle ", " (Flatpak)"));
  }

  // PlayOnLinux.
  if (homes.home) places.AddPrefixesIn(*homes.home / ".PlayOnLinux" / "wineprefix", named("PlayOnLinux prefix "));

  // Steam: its libraries, then Proton's prefixes in them.
  std::vector<fs::path> steamRoots;
  if (homes.home) {
    // These two are usually links to one of the installations below; the canonical path makes them
    // one place.
    steamRoots.push_back(*homes.home / ".steam" / "steam");
    steamRoots.push_back(*homes.home / ".steam" / "root");
  }
  if (homes.data) steamRoots.push_back(*homes.data / "Steam");
  if (homes.home) {
    // The same as the entry from `homes.data` unless XDG_DATA_HOME points elsewhere, in which case
    // both are looked at.
    steamRoots.push_back(*homes.home / ".local" / "share" / "Steam");
    steamRoots.push_back(*homes.home / ".var" / "app" / "com.valvesoftware.Steam" / ".local" / "share" / "Steam");
    steamRoots.push_back(*homes.home / "snap" / "steam" / "common" / ".local" / "share" / "Steam");
  }
  for (const fs::path& root : steamRoots) {
    if (const auto canonical = reader.Existing(root)) places.AddSteam(*canonical);
  }
  // Must follow the loop above, or the libraries added later would have no Proton prefixes listed.
  places.AddProtonPrefixes();
  return places.Take();
}

std::vector<SearchPlace> ListSearchPlaces(const platform::EnvironmentLookup& env, const SearchLimits& limits,
                                          SearchStats* stats) {
  // Gives the reader counters to write to when the caller wants none; declared before the reader
  // so that it outlives it.
  SearchStats own;
  FolderReader reader(limits, stats ? *stats : own, nullptr);
  return CollectPlaces(reader, env, limits);
}

}  // namespace miravo::games
