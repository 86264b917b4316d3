/*
 * Reads and writes M3U playlists. Reading goes line by line and turns each entry, a plain path or
 * a file URL, into a path, without checking that anything exists there. Writing produces an
 * extended list with a length and title line ahead of each path, and passes over rows that do not
 * qualify as files.
 */
#include "playlist/m3u_list.h"

#include "platform/utf.h"

namespace miravo::playlist {

namespace {

namespace fs = std::filesystem;

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "file:///a%20b" → "/a b"; nullopt-like empty for other URLs.
std::string FileUrlPath(std::string_view url) {
  // The caller has already matched this prefix; substr would throw on a shorter text.
  constexpr std::string_view kScheme = "file://";
  std::string_view rest = url.substr(kScheme.size());
  if (!rest.starts_with('/')) {
    // "file://localhost/..." names this machine; any other host does not.
    constexpr std::string_view kLocalhost = "localhost";
    if (!rest.starts_with(kLocalhost)) return {};
    rest.remove_prefix(kLocalhost.size());
  }
  std::string path;
  for (size_t i = 0; i < rest.size(); ++i) {
    // A "%" without two hex digits after it stays as it is. "%20" gives 2 * 16 + 0 = 32, a space.
    if (rest[i] == '%' && i + 2 < rest.size() && HexValue(rest[i + 1]) >= 0 && HexValue(rest[i + 2]) >= 0) {
      path.push_back(static_cast<char>(HexValue(rest[i + 1]) * 16 + HexValue(rest[i + 2])));
      i += 2;
    } else {
      path.push_back(rest[i]);
    }
  }
  return path;
}

bool IsFileRow(const PlaylistEntry& row) {
  return row.kind < 0 && !row.path.empty() && row.path.find(u"::") == std::u16string::npos;
}

}  // namespace

bool IsM3uList(const fs::path& path) {
  // A file named just ".m3u" has no extension in std::filesystem, so it does not count as a list.
  std::string ending = path.extension().string();
  for (char& c : ending) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return ending == ".m3u" || ending == ".m3u8";
}

std::vector<fs::path> ReadM3uEntries(std::string_view text, const fs::path& listFolder) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  std::vector<fs::path> paths;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // Without a final newline `end` is npos, and end + 1 would wrap to 0 and remove nothing,
    // looping forever.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
      line.remove_suffix(1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    if (line.empty() || line.starts_with('#')) continue;
    std::string path;
    if (line.starts_with("file://")) {
      path = FileUrlPath(line);
    } else if (line.find("://") == std::string_view::npos) {
      path = line;
    }
    // Still empty for web addresses and for file URLs that name another host.
    if (path.empty()) continue;
    const fs::path named(path);
    paths.push_back(named.is_absolute() ? named : listFolder / named);
  }
  return paths;
}

std::string WriteM3u8(std::span<const PlaylistEntry> rows) {
  std::string list = "#EXTM3U\n";
  for (const PlaylistEntry& row : rows) {
    if (!IsFileRow(row)) continue;
    // Unknown lengths are written as -1.
    const int32_t seconds = row.seconds > 0 ? row.seconds : -1;
    std::u16string title = row.artist.empty() ? row.name : row.artist + u" - " + row.name;
    for (char16_t& c : title) {
      if (c == u'\n' || c == u'\r') c = u' ';  // one line per entry
    }
    list += "#EXTINF:" + std::to_string(seconds) + "," + platform::Utf16ToUtf8(title) + "\n";
    // Bytes kept from a name that is not UTF-8 are restored here, so the path still matches the
    // file.
    list += platform::Utf16ToUtf8(row.path) + "\n";
  }
  return list;
}

}  // namespace miravo::playlist
