// Reading folders for the search for installed games and the listing of its
// places (installed_game_search.h, search_places.h); not for other callers.
// A listing is bounded (SearchLimits::maxEntriesPerListing entries, all
// listings of one FolderReader under maxListings) and never follows a link
// unless asked to; each folder is read once, and every folder and file read
// is noted as the search's stamp keeps it. Entries are looked up as Windows
// matches names: the exact name, else one that differs only in ASCII case.
// Nothing here writes.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "games/search_limits.h"
#include "games/search_stamp.h"

namespace miravo::games {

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

std::string AsciiLower(std::string_view text);

// Whether opening a folder follows a link at its last component: the walks
// never do; resolving a name below a folder does, as Wine does.
enum class Links { kNotFollowed, kFollowed };

// A folder opened for reading, closed with the object.
class OpenFolder {
 public:
  OpenFolder(int at, const char* name, Links links = Links::kNotFollowed);
  explicit OpenFolder(const std::filesystem::path& path, Links links = Links::kNotFollowed);
  ~OpenFolder();
  OpenFolder(const OpenFolder&) = delete;
  OpenFolder& operator=(const OpenFolder&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

std::optional<std::filesystem::path> Canonical(const std::filesystem::path& path);

std::optional<FolderKey> KeyOf(int fd);

int64_t Nanoseconds(const timespec& time);

// What `path` is, as the stamp of a search keeps it.
SearchStamp::Item SnapshotOf(const std::filesystem::path& path, const struct stat& info);
SearchStamp::Item Snapshot(const std::filesystem::path& path);

// Every folder and file the search reads goes through here, so that the
// cap holds for the places and the walks together and the search's stamp
// lists all it depended on.
class FolderReader {
 public:
  FolderReader(const SearchLimits& limits, SearchStats& stats, std::vector<SearchStamp::Item>* noted);

  // The entries of the folder `path` open on `fd`, or nullopt when it cannot
  // be read or the cap is reached. `fd` stays open and is read only once.
  std::optional<Listing> Read(int fd, const std::filesystem::path& path);

  // The same for a folder named by its path.
  std::optional<Listing> Read(const std::filesystem::path& folder, Links links = Links::kNotFollowed);

  // Reads like Read, and keeps the listing for the next Read of the same
  // folder (a walk that reaches a folder a probe has looked into).
  const Listing* ReadAndKeep(int fd, const std::filesystem::path& path);
  const Listing* ReadAndKeep(const std::filesystem::path& folder, Links links);

  // Whether `path` is a folder (a link followed).
  bool IsFolder(const std::filesystem::path& path);

  // The canonical form of `path`; nullopt when it names nothing.
  std::optional<std::filesystem::path> Existing(const std::filesystem::path& path);

  // The first `maxBytes` of a regular file.
  std::optional<std::vector<uint8_t>> ReadFile(const std::filesystem::path& file, uint64_t maxBytes);

  bool CapReached() const { return stats_.capReached; }

 private:
  // Adds what `path` is now to the stamp; its kind.
  char Note(const std::filesystem::path& path);

  const SearchLimits& limits_;
  SearchStats& stats_;
  std::vector<SearchStamp::Item>* noted_;
  std::set<std::string> notedPaths_;
  std::vector<char> buffer_;
  std::map<FolderKey, Listing> kept_;
};

bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b);

// The entry named `name` as Windows matches names: the exact name, else the
// first (in byte order) that differs from it only in case. The names looked
// for are ASCII, so ASCII case is all there is to it.
const Entry* FindEntry(const Listing& listing, std::string_view name);

// What an entry of the folder open on `fd` is, a link followed.
bool IsFolderEntry(int fd, const Entry& entry);
bool IsFileEntry(int fd, const Entry& entry);

// The components of a Windows-style relative name ("RELEASE\\MUSIC"), as UTF-8.
std::vector<std::string> Components(std::u16string_view relative);

}  // namespace miravo::games
