#include "games/installed_game_search.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <ctime>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "games/catalog.h"
#include "games/music_location.h"
#include "games/steam_library_folders.h"
#include "games/track_resolution.h"
#include "games/wav_tracks.h"
#include "platform/ascii_case.h"
#include "platform/regular_file.h"
#include "platform/replace_file.h"
#include "platform/text_fields.h"
#include "platform/utf.h"

namespace miravo::games {
namespace {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// Reading folders

using FolderKey = std::pair<dev_t, ino_t>;

enum class EntryType { kFolder, kLink, kOther };

struct Entry {
  std::string name;
  EntryType type = EntryType::kOther;
};

struct Listing {
  FolderKey key{};
  std::vector<Entry> entries;  // by name
};

std::string AsciiLower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

// Whether opening a folder follows a link at its last component: the walks
// never do; resolving a name below a folder does, as Wine does.
enum class Links { kNotFollowed, kFollowed };

// A folder opened for reading, closed with the object.
class OpenFolder {
 public:
  OpenFolder(int at, const char* name, Links links = Links::kNotFollowed)
      : fd_(::openat(
            at, name,
            O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC | (links == Links::kFollowed ? 0 : O_NOFOLLOW))) {}
  explicit OpenFolder(const fs::path& path, Links links = Links::kNotFollowed)
      : OpenFolder(AT_FDCWD, path.c_str(), links) {}
  ~OpenFolder() {
    if (fd_ >= 0) ::close(fd_);
  }
  OpenFolder(const OpenFolder&) = delete;
  OpenFolder& operator=(const OpenFolder&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

std::optional<fs::path> Canonical(const fs::path& path) {
  std::error_code ec;
  fs::path canonical = fs::canonical(path, ec);
  if (ec) return std::nullopt;
  return canonical;
}

std::optional<FolderKey> KeyOf(int fd) {
  struct stat info {};
  if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISDIR(info.st_mode)) return std::nullopt;
  return FolderKey{info.st_dev, info.st_ino};
}

int64_t Nanoseconds(const timespec& time) { return int64_t{time.tv_sec} * 1'000'000'000 + time.tv_nsec; }

// What `path` is, as the stamp of a search keeps it.
SearchStamp::Item SnapshotOf(const fs::path& path, const struct stat& info) {
  SearchStamp::Item item;
  item.path = path;
  item.kind = S_ISDIR(info.st_mode) ? 'd' : S_ISREG(info.st_mode) ? 'f' : 'o';
  item.modified = Nanoseconds(info.st_mtim);
  item.changed = Nanoseconds(info.st_ctim);
  item.size = info.st_size;
  return item;
}
SearchStamp::Item Snapshot(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return SearchStamp::Item{.path = path};  // kind '-': nothing there
  return SnapshotOf(path, info);
}

// Every folder and file the search reads goes through here, so that the
// cap holds for the places and the walks together and the search's stamp
// lists all it depended on.
class FolderReader {
 public:
  FolderReader(const SearchLimits& limits, SearchStats& stats, std::vector<SearchStamp::Item>* noted)
      : limits_(limits), stats_(stats), noted_(noted), buffer_(size_t{32} * 1024) {}

  // The entries of the folder `path` open on `fd`, or nullopt when it cannot
  // be read or the cap is reached. `fd` stays open and is read only once.
  std::optional<Listing> Read(int fd, const fs::path& path) {
    struct stat info {};
    if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISDIR(info.st_mode)) return std::nullopt;
    const FolderKey key{info.st_dev, info.st_ino};
    if (const auto it = kept_.find(key); it != kept_.end()) {
      Listing listing = std::move(it->second);
      kept_.erase(it);
      return listing;
    }
    if (stats_.listings >= limits_.maxListings) {
      stats_.capReached = true;
      return std::nullopt;
    }
    ++stats_.listings;
    if (noted_ && notedPaths_.insert(path.native()).second) noted_->push_back(SnapshotOf(path, info));
    Listing listing;
    listing.key = key;
    for (;;) {
      const ssize_t bytes = ::getdents64(fd, buffer_.data(), buffer_.size());
      if (bytes <= 0) break;
      for (ssize_t at = 0; at < bytes;) {
        const auto* entry = reinterpret_cast<const dirent64*>(buffer_.data() + at);
        at += entry->d_reclen;
        const std::string_view name(entry->d_name);
        if (name == "." || name == "..") continue;
        unsigned char kind = entry->d_type;
        if (kind == DT_UNKNOWN) {
          struct stat info {};
          if (::fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0) {
            kind = S_ISDIR(info.st_mode) ? DT_DIR : S_ISLNK(info.st_mode) ? DT_LNK : DT_REG;
          }
        }
        const EntryType type = kind == DT_DIR   ? EntryType::kFolder
                               : kind == DT_LNK ? EntryType::kLink
                                                : EntryType::kOther;
        listing.entries.push_back({std::string(name), type});
        if (listing.entries.size() >= limits_.maxEntriesPerListing) break;
      }
      if (listing.entries.size() >= limits_.maxEntriesPerListing) break;
    }
    std::sort(listing.entries.begin(), listing.entries.end(),
              [](const Entry& a, const Entry& b) { return a.name < b.name; });
    return listing;
  }

  // The same for a folder named by its path.
  std::optional<Listing> Read(const fs::path& folder, Links links = Links::kNotFollowed) {
    const OpenFolder open(folder, links);
    return Read(open.fd(), folder);
  }

  // Reads like Read, and keeps the listing for the next Read of the same
  // folder (a walk that reaches a folder a probe has looked into).
  const Listing* ReadAndKeep(int fd, const fs::path& path) {
    const auto key = KeyOf(fd);
    if (!key) {
      Note(path);
      return nullptr;
    }
    if (const auto it = kept_.find(*key); it != kept_.end()) return &it->second;
    auto listing = Read(fd, path);
    if (!listing) return nullptr;
    return &kept_.insert_or_assign(*key, std::move(*listing)).first->second;
  }
  const Listing* ReadAndKeep(const fs::path& folder, Links links) {
    const OpenFolder open(folder, links);
    return ReadAndKeep(open.fd(), folder);
  }

  // Whether `path` is a folder (a link followed).
  bool IsFolder(const fs::path& path) { return Note(path) == 'd'; }

  // The canonical form of `path`; nullopt when it names nothing.
  std::optional<fs::path> Existing(const fs::path& path) {
    auto canonical = Canonical(path);
    if (!canonical) Note(path);
    return canonical;
  }

  // The first `maxBytes` of a regular file.
  std::optional<std::vector<uint8_t>> ReadFile(const fs::path& file, uint64_t maxBytes) {
    if (Note(file) != 'f') return std::nullopt;
    return platform::ReadRegularFile(file, maxBytes);
  }

  bool CapReached() const { return stats_.capReached; }

 private:
  // Adds what `path` is now to the stamp; its kind.
  char Note(const fs::path& path) {
    SearchStamp::Item item = Snapshot(path);
    const char kind = item.kind;
    if (noted_ && notedPaths_.insert(path.native()).second) noted_->push_back(std::move(item));
    return kind;
  }

  const SearchLimits& limits_;
  SearchStats& stats_;
  std::vector<SearchStamp::Item>* noted_;
  std::set<std::string> notedPaths_;
  std::vector<char> buffer_;
  std::map<FolderKey, Listing> kept_;
};

bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

// The entry named `name` as Windows matches names: the exact name, else the
// first (in byte order) that differs from it only in case. The names looked
// for are ASCII, so ASCII case is all there is to it.
const Entry* FindEntry(const Listing& listing, std::string_view name) {
  const auto exact = std::lower_bound(listing.entries.begin(), listing.entries.end(), name,
                                      [](const Entry& entry, std::string_view n) { return entry.name < n; });
  if (exact != listing.entries.end() && exact->name == name) return &*exact;
  for (const Entry& entry : listing.entries) {
    if (EqualIgnoringAsciiCase(entry.name, name)) return &entry;
  }
  return nullptr;
}

// What an entry of the folder open on `fd` is, a link followed.
bool IsFolderEntry(int fd, const Entry& entry) {
  if (entry.type != EntryType::kLink) return entry.type == EntryType::kFolder;
  struct stat info {};
  return ::fstatat(fd, entry.name.c_str(), &info, 0) == 0 && S_ISDIR(info.st_mode);
}
bool IsFileEntry(int fd, const Entry& entry) {
  if (entry.type == EntryType::kFolder) return false;
  struct stat info {};
  return ::fstatat(fd, entry.name.c_str(), &info, 0) == 0 && S_ISREG(info.st_mode);
}

// The components of a Windows-style relative name ("RELEASE\\MUSIC"), as UTF-8.
std::vector<std::string> Components(std::u16string_view relative) {
  std::vector<std::string> components;
  size_t begin = 0;
  while (begin <= relative.size()) {
    const size_t end = std::min(relative.find(u'\\', begin), relative.size());
    if (end > begin) components.push_back(platform::Utf16ToUtf8(relative.substr(begin, end - begin)));
    begin = end + 1;
  }
  return components;
}

// ---------------------------------------------------------------------------
// The environment

std::optional<fs::path> AbsoluteVariable(const platform::EnvironmentLookup& env, const char* name) {
  const auto value = env(name);
  if (!value || value->empty() || value->front() != '/') return std::nullopt;
  return fs::path(*value);
}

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
  if (!folders.data && folders.home) folders.data = *folders.home / ".local" / "share";
  if (!folders.config && folders.home) folders.config = *folders.home / ".config";
  if (folders.home) folders.canonicalHome = Canonical(*folders.home);
  return folders;
}

// A folder as people read it: below the home folder as "~/...".
std::string Shown(const fs::path& folder, const HomeFolders& homes) {
  if (homes.home) {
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
  if (value.front() == '\'' || value.front() == '"') {
    const char quote = value.front();
    for (size_t i = 1; i < value.size(); ++i) {
      const char c = value[i];
      if (c == quote) {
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
  if (const size_t comment = value.find(" #"); comment != std::string_view::npos) {
    value = Trimmed(value.substr(0, comment));
  }
  if (value == "~" || value == "null" || value == "Null" || value == "NULL") return std::nullopt;
  if (value.front() == '{' || value.front() == '[' || value.front() == '|' || value.front() == '>') {
    return std::nullopt;
  }
  return std::string(value);
}

}  // namespace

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
    begin = end + 1;
    if (line.size() > kMaxYamlLine) continue;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const size_t indent = line.find_first_not_of(' ');
    if (indent == std::string_view::npos || line[indent] == '#' || line[indent] == '\t') continue;
    const std::string_view content = line.substr(indent);
    const size_t colon = content.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view name = Trimmed(content.substr(0, colon));
    const std::string_view rest = content.substr(colon + 1);
    if (!rest.empty() && rest.front() != ' ' && rest.front() != '\t') continue;  // "C:\x" is no key
    if (indent == 0) {
      top = std::string(name);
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
  if (!value || value->find('\0') != std::string::npos) return std::nullopt;
  if (value->starts_with("~/")) {
    if (!homes.home) return std::nullopt;
    return *homes.home / value->substr(2);
  }
  if (value->front() != '/') return std::nullopt;
  return fs::path(*value);
}

// ---------------------------------------------------------------------------
// The places

// A Steam library's steamapps folder (older clients wrote "SteamApps").
std::optional<fs::path> SteamAppsOf(FolderReader& reader, const fs::path& library) {
  for (const char* name : {"steamapps", "SteamApps"}) {
    if (reader.IsFolder(library / name)) return library / name;
  }
  return std::nullopt;
}

class PlaceList {
 public:
  PlaceList(FolderReader& reader, const HomeFolders& homes, const SearchLimits& limits)
      : reader_(reader), homes_(homes), limits_(limits) {}

  void AddPrefix(const fs::path& folder, const std::string& where) {
    if (reader_.IsFolder(folder / "drive_c")) Add(SearchPlace::Kind::kPrefix, folder, where);
  }

  void AddLibrary(const fs::path& folder) {
    if (!SteamAppsOf(reader_, folder)) return;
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
      if (!prefix) prefix = ConfigPath(LutrisConfigValue(*bytes, "", "prefix"), homes_);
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
    AddLibrary(root);
    for (const fs::path& file : {*steamApps / "libraryfolders.vdf", root / "config" / "libraryfolders.vdf"}) {
      const auto bytes = reader_.ReadFile(file, kMaxLibraryFoldersBytes + 1);
      if (!bytes) continue;
      for (const fs::path& library : SteamLibraryFolders(*bytes)) AddLibrary(library);
    }
  }

  // Proton's prefixes in every library added, after all of them.
  void AddProtonPrefixes() {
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

  std::vector<SearchPlace> Take() { return std::move(places_); }

 private:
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

std::vector<SearchPlace> CollectPlaces(FolderReader& reader, const platform::EnvironmentLookup& env,
                                       const SearchLimits& limits) {
  const HomeFolders homes = HomeFoldersOf(env);
  PlaceList places(reader, homes, limits);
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
    steamRoots.push_back(*homes.home / ".steam" / "steam");
    steamRoots.push_back(*homes.home / ".steam" / "root");
  }
  if (homes.data) steamRoots.push_back(*homes.data / "Steam");
  if (homes.home) {
    steamRoots.push_back(*homes.home / ".local" / "share" / "Steam");
    steamRoots.push_back(*homes.home / ".var" / "app" / "com.valvesoftware.Steam" / ".local" / "share" / "Steam");
    steamRoots.push_back(*homes.home / "snap" / "steam" / "common" / ".local" / "share" / "Steam");
  }
  for (const fs::path& root : steamRoots) {
    if (const auto canonical = reader.Existing(root)) places.AddSteam(*canonical);
  }
  places.AddProtonPrefixes();
  return places.Take();
}

// ---------------------------------------------------------------------------
// Whose music a folder holds

// How much of a game's song list a music location holds.
struct Evidence {
  int present = 0;    // rows whose track is there
  int audioRows = 0;  // rows that name a track
};

// What a walk goes through.
enum class WalkKind {
  kDriveC,   // a prefix's drive C:
  kLibrary,  // a Steam library's steamapps/common
};

// Folders of drive C: that Wine or Windows make and no game is installed
// in; a walk passes over them. By lower-case name and depth.
bool WindowsOwnFolder(std::string_view lower, int depth, std::string_view parentLower) {
  if (lower == "appdata") return true;  // per-user settings and caches, anywhere
  if (depth == 1) return lower == "windows" || lower == "programdata";
  if (depth == 2 && (parentLower == "program files" || parentLower == "program files (x86)")) {
    return lower == "common files" || lower == "internet explorer" || lower == "windows media player" ||
           lower == "windows nt";
  }
  return false;
}

class Search {
 public:
  Search(const settings::SettingsRecord& record, const platform::EnvironmentLookup& env,
         std::span<const GameId> games, const SearchLimits& limits, SearchStats& stats,
         std::vector<SearchStamp::Item>* read)
      : record_(std::make_unique<settings::SettingsRecord>(record)),
        names_(std::make_unique<settings::SettingsRecord>(record)),
        env_(env),
        limits_(limits),
        stats_(stats),
        reader_(limits, stats, read) {
    // Without a folder, BuildRequest names these games' tracks without
    // entering a location (the search has entered it already).
    for (const GameId game : {11, 12, 13, -14}) settings::SetString((*names_).*FindGame(game)->folderField, u"");
    for (const GameInfo& game : AllGames()) {
      if (std::find(games.begin(), games.end(), game.id) != games.end()) wanted_.insert(game.id);
      // The entries of a folder that make it worth entering for the game:
      // the first component of each music folder, or the archive.
      for (const MusicFolderChoice& choice : game.FolderChoices()) {
        const std::u16string_view first = choice.subPath.substr(0, choice.subPath.find(u'\\'));
        const std::u16string_view name = first.empty() ? game.archive : first;
        auto& games = gamesByEntry_[AsciiLower(platform::Utf16ToUtf8(name))];
        if (std::find(games.begin(), games.end(), game.id) == games.end()) games.push_back(game.id);
      }
    }
  }

  std::vector<FoundGame> Run() {
    if (wanted_.empty()) return {};
    const std::vector<SearchPlace> places = CollectPlaces(reader_, env_, limits_);
    for (const SearchPlace& place : places) {
      if (Done()) break;
      ++stats_.places;
      if (place.kind == SearchPlace::Kind::kPrefix) {
        SearchPrefix(place);
      } else if (const auto steamApps = SteamAppsOf(reader_, place.folder)) {
        if (const auto common = reader_.Existing(*steamApps / "common")) {
          Walk(*common, WalkKind::kLibrary, place.where);
        }
      }
    }
    std::vector<FoundGame> found;
    for (const GameInfo& game : AllGames()) {
      const auto it = found_.find(game.id);
      if (it != found_.end()) found.push_back(it->second);
    }
    return found;
  }

 private:
  bool Done() const { return found_.size() == wanted_.size() || reader_.CapReached(); }
  bool Wanted(GameId game) const { return wanted_.contains(game) && !found_.contains(game); }

  // The games' default folders through the prefix's drive C:, then drive_c,
  // then the libraries of a Steam for Windows installed in the prefix.
  void SearchPrefix(const SearchPlace& place) {
    const platform::EnvironmentLookup prefixEnv = [&](const char* name) -> std::optional<std::string> {
      if (std::string_view(name) == "WINEPREFIX") return place.folder.string();
      return env_(name);
    };
    if (const auto driveC = platform::ResolveSettingsFolder(u"C:\\", prefixEnv)) {
      ProbeDefaultFolders(*driveC, place.where);
    }
    libraries_.clear();
    if (const auto driveC = reader_.Existing(place.folder / "drive_c"))
      Walk(*driveC, WalkKind::kDriveC, place.where);
    for (const fs::path& steamApps : std::vector<fs::path>(std::move(libraries_))) {
      Walk(steamApps / "common", WalkKind::kLibrary, place.where + ", Steam for Windows");
    }
  }

  // Each wanted game's default folder below drive C:, its components matched
  // as Windows matches names and links followed as Wine follows them; each
  // folder on the way is read once.
  void ProbeDefaultFolders(const fs::path& driveC, const std::string& where) {
    for (const GameInfo& game : AllGames()) {
      if (Done()) return;
      if (!Wanted(game.id) || !game.defaultFolder.starts_with(u"C:\\")) continue;
      fs::path folder = driveC;
      const Listing* listing = reader_.ReadAndKeep(folder, Links::kFollowed);
      for (const std::string& component : Components(game.defaultFolder.substr(3))) {
        const Entry* entry = listing ? FindEntry(*listing, component) : nullptr;
        listing = nullptr;
        if (!entry) break;
        folder /= entry->name;
        listing = reader_.ReadAndKeep(folder, Links::kFollowed);
      }
      if (!listing || probed_.contains(listing->key)) continue;
      const OpenFolder open(folder, Links::kFollowed);
      if (KeyOf(open.fd()) == listing->key) Probe(open.fd(), folder, *listing, where);
    }
  }

  void Walk(const fs::path& root, WalkKind kind, const std::string& where) {
    const OpenFolder open(root);
    if (open.fd() >= 0) {
      WalkFrom(open.fd(), root, 0, kind, "", where);
    } else {
      reader_.IsFolder(root);  // noted as missing
    }
  }

  // Depth first from the folder open on `fd`, to the walk's depth; the root
  // (depth 0) is read but holds no game. Each folder is opened relative to
  // its parent, links never followed.
  void WalkFrom(int fd, const fs::path& folder, int depth, WalkKind kind, const std::string& lowerName,
                const std::string& where) {
    const auto key = KeyOf(fd);
    if (!key || !walked_.insert(*key).second) return;
    const auto listing = reader_.Read(fd, folder);
    if (!listing) return;
    if (depth > 0 && !probed_.contains(listing->key)) Probe(fd, folder, *listing, where);
    const int maxDepth = std::min(kind == WalkKind::kDriveC ? limits_.prefixDepth : limits_.libraryDepth, 16);
    if (depth >= maxDepth) return;
    for (const Entry& entry : listing->entries) {
      if (Done()) return;
      if (entry.type != EntryType::kFolder || entry.name.starts_with('.')) continue;
      const std::string lower = AsciiLower(entry.name);
      if (kind == WalkKind::kDriveC) {
        if (WindowsOwnFolder(lower, depth + 1, lowerName)) continue;
        // A Steam for Windows library: walked as one after the drive.
        if (lower == "steamapps") {
          libraries_.push_back(folder / entry.name);
          continue;
        }
      }
      const OpenFolder child(fd, entry.name.c_str());
      if (child.fd() >= 0) WalkFrom(child.fd(), folder / entry.name, depth + 1, kind, lower, where);
    }
  }

  // Tries `folder` (open on `fd`) as the installation folder of every game it
  // may hold.
  void Probe(int fd, const fs::path& folder, const Listing& listing, const std::string& where) {
    probed_.insert(listing.key);
    std::vector<GameId> candidates;
    bool anyWanted = false;
    for (const Entry& entry : listing.entries) {
      const auto it = gamesByEntry_.find(AsciiLower(entry.name));
      if (it == gamesByEntry_.end()) continue;
      for (const GameId game : it->second) {
        if (std::find(candidates.begin(), candidates.end(), game) != candidates.end()) continue;
        candidates.push_back(game);
        anyWanted |= Wanted(game);
      }
    }
    if (!anyWanted || !CanRecordFolder(folder)) return;

    std::vector<MusicLocation> locations;
    for (const GameId game : candidates) {
      if (auto location = LocateMusic(fd, folder, listing, *FindGame(game)))
        locations.push_back(std::move(*location));
    }
    // Games that would play from the same music compete for it.
    std::map<std::pair<fs::path, fs::path>, std::vector<const MusicLocation*>> shared;
    for (const MusicLocation& location : locations) {
      shared[{location.musicFolder, location.archiveFile}].push_back(&location);
    }
    for (const auto& [music, group] : shared) {
      const bool wanted = std::any_of(group.begin(), group.end(),
                                      [this](const MusicLocation* location) { return Wanted(location->game); });
      if (!wanted) continue;
      for (const MusicLocation* owner : Owners(folder, group)) {
        if (Wanted(owner->game)) Confirm(*owner, where);
      }
    }
  }

  // Where `game`'s music would be with `folder` as its installation folder,
  // as EnterMusicLocation finds it (the first music folder there, the
  // archive in it), from listings of the folders on the way; nullopt when
  // there is none. Its paths are not canonical.
  std::optional<MusicLocation> LocateMusic(int fd, const fs::path& folder, const Listing& listing,
                                           const GameInfo& game) {
    for (const MusicFolderChoice& choice : game.FolderChoices()) {
      const std::vector<std::string> components = Components(choice.subPath);
      fs::path music = folder;
      int atFd = fd;
      const Listing* at = &listing;
      std::unique_ptr<OpenFolder> below;  // the folder reached, when below `folder`
      bool there = true;
      for (size_t i = 0; i < components.size() && there; ++i) {
        const Entry* entry = at ? FindEntry(*at, components[i]) : nullptr;
        there = entry && IsFolderEntry(atFd, *entry);
        if (!there) break;
        music /= entry->name;
        const bool archiveBelow = !game.archive.empty() && i + 1 == components.size();
        if (i + 1 == components.size() && !archiveBelow) break;  // the music folder's names are read when needed
        auto next = std::make_unique<OpenFolder>(atFd, entry->name.c_str(), Links::kFollowed);
        at = reader_.ReadAndKeep(next->fd(), music);
        below = std::move(next);
        atFd = below->fd();
      }
      if (!there) continue;
      MusicLocation location;
      location.game = game.id;
      location.gameFolder = folder;
      location.musicFolder = music;
      location.subPath = choice.subPath;
      location.rate = choice.rate;
      location.nameSuffix = choice.nameSuffix;
      if (!game.archive.empty()) {
        const Entry* archive = at ? FindEntry(*at, platform::Utf16ToUtf8(game.archive)) : nullptr;
        if (!archive || !IsFileEntry(atFd, *archive)) continue;
        location.archiveFile = music / archive->name;
      }
      return location;
    }
    return std::nullopt;
  }

  // Takes the game's folder when the player enters its music where the
  // search found it.
  void Confirm(const MusicLocation& found, const std::string& where) {
    settings::SetString((*record_).*FindGame(found.game)->folderField,
                        platform::Utf8ToUtf16KeepingBytes(found.gameFolder.native()));
    const auto entered = EnterMusicLocation(found.game, *record_, env_);
    if (!entered || Canonical(found.musicFolder) != entered->musicFolder) return;
    found_[found.game] = {found.game, entered->gameFolder, where};
  }

  // The games of `group` (one music folder) whose music it is.
  std::vector<const MusicLocation*> Owners(const fs::path& folder,
                                           const std::vector<const MusicLocation*>& group) {
    const auto names = TrackNames(group.front()->musicFolder);
    if (!names) return {};
    // Most folders hold tracks of one game alone: the first track found is enough.
    std::vector<const MusicLocation*> owners;
    for (const MusicLocation* location : group) {
      if (TracksPresent(*location, *names, /*firstIsEnough=*/true).present > 0) owners.push_back(location);
    }
    if (owners.size() <= 1) return owners;

    struct Score {
      const MusicLocation* location;
      int present;
      bool named;
      double share;
    };
    std::vector<Score> scores;
    const std::u16string folderName =
        platform::AsciiLower(platform::Utf8ToUtf16KeepingBytes(folder.filename().native()));
    for (const MusicLocation* location : owners) {
      const Evidence evidence = TracksPresent(*location, *names, /*firstIsEnough=*/false);
      const GameInfo* game = FindGame(location->game);
      const bool named = platform::AsciiLower(platform::AfterLastSeparator(game->defaultFolder)) == folderName;
      scores.push_back({location, evidence.present, named,
                        static_cast<double>(evidence.present) / std::max(1, evidence.audioRows)});
    }
    const auto rank = [](const Score& s) { return std::make_tuple(s.present, s.named, s.share); };
    const auto best = rank(*std::max_element(
        scores.begin(), scores.end(), [&rank](const Score& a, const Score& b) { return rank(a) < rank(b); }));
    owners.clear();
    for (const Score& score : scores) {
      if (rank(score) == best) owners.push_back(score.location);
    }
    return owners;
  }

  // The lower-case names of what the music folder holds besides folders.
  std::optional<std::unordered_set<std::string>> TrackNames(const fs::path& musicFolder) {
    const Listing* listing = reader_.ReadAndKeep(musicFolder, Links::kFollowed);
    if (!listing) return std::nullopt;
    std::unordered_set<std::string> names;
    for (const Entry& entry : listing->entries) {
      if (entry.type != EntryType::kFolder) names.insert(AsciiLower(entry.name));
    }
    return names;
  }

  // Counts the rows of the game's song list whose track the location holds.
  Evidence TracksPresent(const MusicLocation& location, const std::unordered_set<std::string>& names,
                         bool firstIsEnough) {
    Evidence evidence;
    const CatalogRules* rules = RulesOf(location.game);
    if (!rules) return evidence;
    for (int32_t row = 0; row < rules->rowCount; ++row) {
      const auto read = ReadRow(location.game, row);
      if (!read || read->movie) continue;
      const std::vector<std::u16string> requests = TrackRequests(*read, location);
      if (requests.empty()) continue;
      ++evidence.audioRows;
      const bool there = std::any_of(requests.begin(), requests.end(), [&](const std::u16string& request) {
        return TrackPresent(location, request, names);
      });
      if (there) ++evidence.present;
      if (firstIsEnough && evidence.present > 0) break;
    }
    return evidence;
  }

  // The names a row's track may have, relative to the music folder, as a
  // start of the row names them (BuildRequest); empty for a row without one.
  std::vector<std::u16string> TrackRequests(const CatalogRow& row, const MusicLocation& location) const {
    if (row.game == -14) {
      // The WAV, else the MP3 (BuildRequest asks the disk which one opens).
      if (row.key == u"★") return {};
      return {San1TrackName(row.key + u"music.wav"), San1TrackName(row.key + u"music.mp3")};
    }
    std::u16string request = BuildRequest(row, *names_, env_).playTarget;
    if (request.empty() || request == u"★") return {};
    // Game 11's name carries the rate of the folder entered, which
    // BuildRequest without a location takes for 44,100 Hz.
    if (row.game == 11 && location.rate == 22050 && request.ends_with(u"_44.wav")) {
      request.replace(request.size() - 7, 3, u"_22");
    }
    if (row.game == 19) request += location.nameSuffix;  // as the start adds it
    return {std::move(request)};
  }

  static bool TrackPresent(const MusicLocation& location, const std::u16string& request,
                           const std::unordered_set<std::string>& names) {
    // An archive entry: the location has its archive.
    if (request.ends_with(u')') && request.find(u'(') != std::u16string::npos)
      return !location.archiveFile.empty();
    const bool plainAscii = std::all_of(request.begin(), request.end(),
                                        [](char16_t c) { return c < 0x80 && c != u'\\' && c != u'/'; });
    if (plainAscii) return names.contains(AsciiLower(platform::Utf16ToUtf8(request)));
    const auto path = location.Resolve(request);
    return path && platform::IsReadableFile(*path);
  }

  // Copies of the record: one whose folder fields the probes set, one that
  // names tracks without entering locations (on the heap: 52 KiB each).
  std::unique_ptr<settings::SettingsRecord> record_;
  std::unique_ptr<settings::SettingsRecord> names_;
  const platform::EnvironmentLookup& env_;
  const SearchLimits& limits_;
  SearchStats& stats_;
  FolderReader reader_;
  std::set<GameId> wanted_;
  std::map<GameId, FoundGame> found_;
  std::unordered_map<std::string, std::vector<GameId>> gamesByEntry_;
  std::set<FolderKey> walked_;       // folders whose entries the walks went through
  std::set<FolderKey> probed_;       // folders tried as installation folders
  std::vector<fs::path> libraries_;  // Steam for Windows libraries met on drive C:
};

std::u16string SettingsForm(const fs::path& folder) { return platform::Utf8ToUtf16KeepingBytes(folder.native()); }

}  // namespace

std::vector<SearchPlace> ListSearchPlaces(const platform::EnvironmentLookup& env, const SearchLimits& limits,
                                          SearchStats* stats) {
  SearchStats own;
  FolderReader reader(limits, stats ? *stats : own, nullptr);
  return CollectPlaces(reader, env, limits);
}

std::vector<FoundGame> SearchInstalledGames(const settings::SettingsRecord& record,
                                            const platform::EnvironmentLookup& env, std::span<const GameId> games,
                                            const SearchLimits& limits, SearchStats* stats,
                                            std::vector<SearchStamp::Item>* read) {
  SearchStats own;
  Search search(record, env, games, limits, stats ? *stats : own, read);
  return search.Run();
}

std::vector<GameId> GamesToSearch(const settings::SettingsRecord& record, const platform::EnvironmentLookup& env,
                                  const FoundFolders& found) {
  std::vector<GameId> games;
  for (const GameInfo& game : AllGames()) {
    if (UserChoseFolder(game, record, found)) continue;
    if (EnterMusicLocation(game.id, record, env)) continue;
    games.push_back(game.id);
  }
  return games;
}

std::vector<FolderChange> PlanFolderChanges(const settings::SettingsRecord& record,
                                            const platform::EnvironmentLookup& env,
                                            std::span<const FoundGame> games, FoundFolders& found) {
  std::vector<FolderChange> changes;
  std::vector<FolderField> planned;
  auto trial = std::make_unique<settings::SettingsRecord>(record);
  for (const GameInfo& info : AllGames()) {
    const FolderField field = info.folderField;
    if (std::find(planned.begin(), planned.end(), field) != planned.end()) continue;
    planned.push_back(field);
    std::vector<GameId> sharing;  // the games of the field
    for (const GameInfo& other : AllGames()) {
      if (other.folderField == field) sharing.push_back(other.id);
    }
    std::vector<GameId> holding;  // those whose music the field's folder holds now
    for (const GameId game : sharing) {
      if (EnterMusicLocation(game, record, env)) holding.push_back(game);
    }

    const FoundGame* best = nullptr;
    size_t bestCount = 0;
    for (const FoundGame& candidate : games) {
      if (std::find(sharing.begin(), sharing.end(), candidate.game) == sharing.end()) continue;
      if (!CanRecordFolder(candidate.folder)) continue;
      settings::SetString((*trial).*field, SettingsForm(candidate.folder));
      size_t count = 0;
      bool keepsHolding = true;
      for (const GameId game : sharing) {
        const bool there = EnterMusicLocation(game, *trial, env).has_value();
        count += there;
        if (!there && std::find(holding.begin(), holding.end(), game) != holding.end()) keepsHolding = false;
      }
      if (keepsHolding && count > bestCount) {
        best = &candidate;
        bestCount = count;
      }
    }
    settings::SetString((*trial).*field, settings::GetString(record.*field));
    if (!best) continue;
    changes.push_back(
        {field, best->game, settings::GetString(record.*field), SettingsForm(best->folder), best->where});
    for (const GameId game : sharing) found.Set({game, best->folder, best->where});
  }
  return changes;
}

namespace {

constexpr std::string_view kStampHeader =
    "# What the last search for games read; it searches again once any of it has changed.\n";
// The rules of the search: raised when a change to them could find what an
// earlier search did not.
constexpr std::string_view kSearchRules = "2";
// Longer than a clock tick of the file times.
constexpr int64_t kUnsettledNanoseconds = 50'000'000;

const GameInfo* GameByCode(std::string_view code) {
  for (const GameInfo& game : AllGames()) {
    if (game.code == code) return &game;
  }
  return nullptr;
}

std::optional<int64_t> Number(std::string_view text) {
  int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  size_t begin = 0;
  for (;;) {
    const size_t end = text.find(separator, begin);
    parts.push_back(text.substr(begin, end == std::string_view::npos ? std::string_view::npos : end - begin));
    if (end == std::string_view::npos) return parts;
    begin = end + 1;
  }
}

bool Writable(std::string_view text) { return text.find_first_of(std::string_view("\0\t\n\r", 4)) == text.npos; }

}  // namespace

std::optional<SearchStamp> ParseSearchStamp(std::span<const uint8_t> bytes) {
  if (bytes.size() > kMaxSearchStampBytes) return std::nullopt;
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  SearchStamp stamp;
  bool key = false, games = false;
  for (const std::string_view line : Split(text, '\n')) {
    if (line.empty() || line.front() == '#') continue;
    const std::vector<std::string_view> fields = Split(line, '\t');
    if (fields[0] == "key" && fields.size() == 2 && !key) {
      if (!Writable(fields[1])) return std::nullopt;
      stamp.key = fields[1];
      key = true;
    } else if (fields[0] == "games" && fields.size() == 2 && !games) {
      games = true;
      if (fields[1].empty()) continue;
      for (const std::string_view code : Split(fields[1], ',')) {
        const GameInfo* game = GameByCode(code);
        if (!game) return std::nullopt;
        stamp.games.push_back(game->id);
      }
    } else if (fields.size() == 5 && fields[0].size() == 1 &&
               std::string_view("dfo-").find(fields[0][0]) != std::string_view::npos) {
      const auto modified = Number(fields[1]), changed = Number(fields[2]), size = Number(fields[3]);
      if (!modified || !changed || !size || fields[4].empty() || fields[4].front() != '/' ||
          !Writable(fields[4])) {
        return std::nullopt;
      }
      if (stamp.items.size() == kMaxSearchStampItems) return std::nullopt;
      stamp.items.push_back({fields[0][0], *modified, *changed, *size, fs::path(std::string(fields[4]))});
    } else {
      return std::nullopt;
    }
  }
  if (!key || !games) return std::nullopt;
  return stamp;
}

std::string FormatSearchStamp(const SearchStamp& stamp) {
  if (!Writable(stamp.key) || stamp.items.size() > kMaxSearchStampItems) return {};
  std::string text(kStampHeader);
  text.append("key\t").append(stamp.key).append("\ngames\t");
  for (size_t i = 0; i < stamp.games.size(); ++i) {
    const GameInfo* game = FindGame(stamp.games[i]);
    if (!game) return {};
    if (i > 0) text += ',';
    text += game->code;
  }
  text += '\n';
  for (const SearchStamp::Item& item : stamp.items) {
    if (!Writable(item.path.native()) || !item.path.is_absolute()) return {};
    text.append(1, item.kind).append("\t").append(std::to_string(item.modified)).append("\t");
    text.append(std::to_string(item.changed)).append("\t").append(std::to_string(item.size)).append("\t");
    text.append(item.path.native()).append("\n");
  }
  return text;
}

bool SearchStampHolds(const SearchStamp& stamp, std::string_view key, std::span<const GameId> games) {
  if (stamp.key != key) return false;
  for (const GameId game : games) {
    if (std::find(stamp.games.begin(), stamp.games.end(), game) == stamp.games.end()) return false;
  }
  return std::all_of(stamp.items.begin(), stamp.items.end(),
                     [](const SearchStamp::Item& item) { return Snapshot(item.path) == item; });
}

std::string SearchStampKey(const platform::EnvironmentLookup& env, const SearchLimits& limits) {
  std::string key = "rules " + std::string(kSearchRules);
  for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "WINEPREFIX"}) {
    const auto value = env(name);
    // Each value with its length, so that no value can pass for another.
    key.append(" ").append(name).append(value ? "=" + std::to_string(value->size()) + ":" + *value : " unset");
  }
  key.append(" limits ").append(std::to_string(limits.prefixDepth)).append(",");
  key.append(std::to_string(limits.libraryDepth)).append(",").append(std::to_string(limits.maxListings));
  key.append(",").append(std::to_string(limits.maxEntriesPerListing)).append(",");
  key.append(std::to_string(limits.maxConfigBytes));
  return key;
}

std::vector<FolderChange> FindGameFolders(const settings::SettingsRecord& record,
                                          const platform::EnvironmentLookup& env, const fs::path& programFolder,
                                          const SearchLimits& limits, SearchStats* stats) {
  SearchStats own;
  SearchStats& searched = stats ? *stats : own;
  FoundFolders found = LoadFoundFolders(programFolder);
  const std::vector<GameId> games = GamesToSearch(record, env, found);
  if (games.empty()) return {};
  const std::string key = SearchStampKey(env, limits);
  const fs::path stampFile = programFolder / kSearchStampFileName;
  if (const auto bytes = platform::ReadRegularFile(stampFile, kMaxSearchStampBytes + 1)) {
    const auto stamp = ParseSearchStamp(*bytes);
    if (stamp && SearchStampHolds(*stamp, key, games)) {
      searched.stampHeld = true;
      return {};
    }
  }

  SearchStamp stamp;
  stamp.key = key;
  timespec began{};
  ::clock_gettime(CLOCK_REALTIME, &began);
  const std::vector<FoundGame> located = SearchInstalledGames(record, env, games, limits, &searched, &stamp.items);
  // File times advance in clock ticks: what changed shortly before the search
  // or while it ran may change again without a new time. Such a stamp is not kept.
  const int64_t settled = Nanoseconds(began) - kUnsettledNanoseconds;
  const bool racy = std::any_of(stamp.items.begin(), stamp.items.end(), [settled](const SearchStamp::Item& item) {
    return item.modified >= settled || item.changed >= settled;
  });
  std::vector<FolderChange> changes;
  if (!located.empty()) changes = PlanFolderChanges(record, env, located, found);
  // Unrecorded, a change would pass for the user's choice from the next start on.
  const bool recorded = changes.empty() || SaveFoundFolders(programFolder, found);
  // The games whose folder stays as it is are searched for again only once
  // something the search read has changed.
  for (const GameId game : games) {
    const FolderField field = FindGame(game)->folderField;
    const bool changing = std::any_of(changes.begin(), changes.end(),
                                      [field](const FolderChange& change) { return change.field == field; });
    if (!changing) stamp.games.push_back(game);
  }
  const std::string text = recorded && !racy ? FormatSearchStamp(stamp) : std::string();
  if (text.empty() || !platform::ReplaceFileContents(stampFile, std::as_bytes(std::span(text)))) {
    std::error_code ignored;
    fs::remove(stampFile, ignored);
  }
  if (!recorded) return {};
  return changes;
}

std::vector<GameId> ApplyFolderChanges(settings::SettingsRecord& record, std::span<const FolderChange> changes) {
  std::vector<FolderField> changed;
  for (const FolderChange& change : changes) {
    if (!change.field || settings::GetString(record.*change.field) != change.before) continue;
    settings::SetString(record.*change.field, change.folder);
    changed.push_back(change.field);
  }
  std::vector<GameId> games;
  for (const GameInfo& game : AllGames()) {
    if (std::find(changed.begin(), changed.end(), game.folderField) != changed.end()) games.push_back(game.id);
  }
  return games;
}

}  // namespace miravo::games
