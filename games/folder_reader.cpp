/*
 * Opens folders by descriptor, lists them with getdents64 under the caps, and looks names up
 * without regard to ASCII case. A path becomes an OpenFolder, whose descriptor goes to Read or
 * ReadAndKeep; the Listing that results is sorted, which FindEntry relies on. The calls on a
 * FolderReader share state: kept_ holds listings by device and inode, stats_ counts the folders
 * listed against the cap, and notedPaths_ lets a path into the stamp once. With a null noted_
 * nothing is stamped and the rest works the same.
 */
#include "games/folder_reader.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

#include "platform/regular_file.h"
#include "platform/utf.h"

namespace miravo::games {

namespace fs = std::filesystem;

std::string AsciiLower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

// A failed open is not reported here: fd_ is then -1, which KeyOf and Read turn into nullopt.
// O_NOFOLLOW concerns the last component alone; links earlier in the path are still followed.
OpenFolder::OpenFolder(int at, const char* name, Links links)
    : fd_(::openat(
          at, name,
          O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC | (links == Links::kFollowed ? 0 : O_NOFOLLOW))) {}

OpenFolder::OpenFolder(const fs::path& path, Links links) : OpenFolder(AT_FDCWD, path.c_str(), links) {}

OpenFolder::~OpenFolder() {
  if (fd_ >= 0) ::close(fd_);
}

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

// The seconds are widened before the multiplication so that it runs in 64 bits: 2 s and 5 ns give
// 2,000,000,005.
int64_t Nanoseconds(const timespec& time) { return int64_t{time.tv_sec} * 1'000'000'000 + time.tv_nsec; }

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

FolderReader::FolderReader(const SearchLimits& limits, SearchStats& stats, std::vector<SearchStamp::Item>* noted)
    : limits_(limits), stats_(stats), noted_(noted), buffer_(size_t{32} * 1024) {}

std::optional<Listing> FolderReader::Read(int fd, const fs::path& path) {
  struct stat info {};
  if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISDIR(info.st_mode)) return std::nullopt;
  const FolderKey key{info.st_dev, info.st_ino};
  // A kept listing is moved out and erased, so it serves one Read, and it is found before the cap
  // is tested, so it costs no count. A pointer ReadAndKeep returned for this folder is invalid
  // from here on.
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
  // The snapshot is the fstat made before the entries are read, so a change during the listing
  // leaves the stamp older than the folder.
  if (noted_ && notedPaths_.insert(path.native()).second) noted_->push_back(SnapshotOf(path, info));
  Listing listing;
  listing.key = key;
  for (;;) {
    const ssize_t bytes = ::getdents64(fd, buffer_.data(), buffer_.size());
    if (bytes <= 0) break;
    for (ssize_t at = 0; at < bytes;) {
      const auto* entry = reinterpret_cast<const dirent64*>(buffer_.data() + at);
      // Records vary in length, so d_reclen leads to the next one. The step comes before the "."
      // test, since the continue would otherwise meet the same record forever.
      at += entry->d_reclen;
      const std::string_view name(entry->d_name);
      if (name == "." || name == "..") continue;
      unsigned char kind = entry->d_type;
      // Some file systems do not report a type with the entry. The link itself is examined, not
      // its target, to keep kLink apart; if that fails too, the entry counts as kOther.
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
    // The break above leaves only the loop over the buffer; this one ends the reading. A listing
    // cut here holds the first entries in the directory's own order, since sorting comes
    // afterwards.
    if (listing.entries.size() >= limits_.maxEntriesPerListing) break;
  }
  std::sort(listing.entries.begin(), listing.entries.end(),
            [](const Entry& a, const Entry& b) { return a.name < b.name; });
  return listing;
}

std::optional<Listing> FolderReader::Read(const fs::path& folder, Links links) {
  const OpenFolder open(folder, links);
  return Read(open.fd(), folder);
}

const Listing* FolderReader::ReadAndKeep(int fd, const fs::path& path) {
  // A path that is no folder is noted all the same, so the stamp records what was there instead. A
  // returned pointer stays valid while other folders are kept, as map nodes do not move.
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
const Listing* FolderReader::ReadAndKeep(const fs::path& folder, Links links) {
  const OpenFolder open(folder, links);
  return ReadAndKeep(open.fd(), folder);
}

bool FolderReader::IsFolder(const fs::path& path) { return Note(path) == 'd'; }

std::optional<fs::path> FolderReader::Existing(const fs::path& path) {
  auto canonical = Canonical(path);
  if (!canonical) Note(path);
  return canonical;
}

std::optional<std::vector<uint8_t>> FolderReader::ReadFile(const fs::path& file, uint64_t maxBytes) {
  // Noting comes first, so a missing file is stamped too and its later appearance makes a
  // difference.
  if (Note(file) != 'f') return std::nullopt;
  return platform::ReadRegularFile(file, maxBytes);
}

char FolderReader::Note(const fs::path& path) {
  SearchStamp::Item item = Snapshot(path);
  const char kind = item.kind;
  // The path is examined afresh on each call and that kind is returned, but the stamp keeps the
  // first item noted for it.
  if (noted_ && notedPaths_.insert(path.native()).second) noted_->push_back(std::move(item));
  return kind;
}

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
  // With "Music" and "music" listed, "MUSIC" finds "Music", because "M" sorts before "m". The
  // pointer points into `listing` and lives no longer than it.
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
    // Without a further separator the end is the size, and begin then passes it, which ends the
    // loop. Empty parts are dropped: "A\\B", a doubled or a trailing separator all give just the
    // names.
    const size_t end = std::min(relative.find(u'\\', begin), relative.size());
    if (end > begin) components.push_back(platform::Utf16ToUtf8(relative.substr(begin, end - begin)));
    begin = end + 1;
  }
  return components;
}

}  // namespace miravo::games
