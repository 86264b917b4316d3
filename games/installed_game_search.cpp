#include "games/installed_game_search.h"

#include <ctime>

#include <algorithm>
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
#include "games/folder_reader.h"
#include "games/music_location.h"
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

}  // namespace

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

// Longer than a clock tick of the file times.
constexpr int64_t kUnsettledNanoseconds = 50'000'000;

}  // namespace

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
