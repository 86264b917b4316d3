#include "games/title_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/utf.h"

namespace miravo::games {
namespace {

constexpr std::u16string_view kMovieKey = u"★";

bool IsBlankLine(std::string_view line) { return line.find_first_not_of(" \t") == std::string_view::npos; }

// "key#n": n from 1, a plain decimal of at most 4 digits; nullopt for anything else.
std::optional<int> Ordinal(std::string_view digits) {
  if (digits.empty() || digits.size() > 4) return std::nullopt;
  int value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value >= 1 ? std::optional<int>(value) : std::nullopt;
}

bool HasControlCharacter(std::u16string_view text) {
  for (const char16_t c : text) {
    if (c < 0x20 || c == 0x7F) return true;
  }
  return false;
}

// The key a title file names a row by: the row's key or number as shown,
// "★" for every movie row.
std::u16string FileKeyOf(const CatalogRow& row) { return row.movie ? std::u16string(kMovieKey) : row.key; }

using RowsByKey = std::map<std::u16string, std::vector<int32_t>>;  // file key -> rows in list order

// Every game's rows by the key a title file names them with; built once.
const std::map<GameId, RowsByKey>& AllRowsByFileKey() {
  static const auto all = [] {
    std::map<GameId, RowsByKey> byGame;
    for (const GameInfo& game : AllGames()) {
      RowsByKey& rows = byGame[game.id];
      const auto texts = CatalogTexts(game.id);
      for (size_t i = 0; i < texts.size(); ++i) {
        const auto row = ReadRow(game.id, static_cast<int32_t>(i));
        if (row && !FileKeyOf(*row).empty()) rows[FileKeyOf(*row)].push_back(row->row);
      }
    }
    return byGame;
  }();
  return all;
}

// The title of one line, and the row it names; nullopt when the line names
// nothing usable.
std::optional<std::pair<int32_t, std::u16string>> ReadLine(
    std::string_view line, const std::map<std::u16string, std::vector<int32_t>>& rows) {
  if (line.find('\0') != std::string_view::npos || !platform::IsValidUtf8(line)) return std::nullopt;
  const size_t tab = line.find('\t');
  if (tab == std::string_view::npos) return std::nullopt;
  std::string_view key = line.substr(0, tab);
  int ordinal = 1;
  if (const size_t hash = key.rfind('#'); hash != std::string_view::npos) {
    const auto n = Ordinal(key.substr(hash + 1));
    if (!n) return std::nullopt;
    ordinal = *n;
    key = key.substr(0, hash);
  }
  std::u16string title = platform::Utf8ToUtf16(line.substr(tab + 1));
  if (title.empty() || title.size() > kMaxTitleUnits || HasControlCharacter(title)) return std::nullopt;
  if (title.find_first_not_of(u" \u3000") == std::u16string::npos) return std::nullopt;
  const auto found = rows.find(platform::Utf8ToUtf16(key));
  if (found == rows.end() || static_cast<size_t>(ordinal) > found->second.size()) return std::nullopt;
  return std::make_pair(found->second[static_cast<size_t>(ordinal - 1)], std::move(title));
}

// Closes a descriptor when it goes out of scope.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// The whole file, or nullopt when it cannot be read, is no regular file or
// holds more than kMaxTitleFileBytes. O_NONBLOCK keeps the open of a FIFO
// (or a device) from waiting for a writer; such a file is refused by its type.
std::optional<std::vector<uint8_t>> ReadSmallRegularFile(const std::filesystem::path& path) {
  const Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (fd.get() < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  if (st.st_size < 0 || static_cast<uint64_t>(st.st_size) > kMaxTitleFileBytes) return std::nullopt;
  // One byte more than allowed tells a file that grew since fstat.
  std::vector<uint8_t> bytes(static_cast<size_t>(st.st_size) + 1);
  size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::read(fd.get(), bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    got += static_cast<size_t>(n);
    if (got == bytes.size() && bytes.size() <= kMaxTitleFileBytes) bytes.resize(bytes.size() + 4096);
    if (got > kMaxTitleFileBytes) return std::nullopt;
  }
  bytes.resize(got);
  return bytes;
}

}  // namespace

TitleFile ParseTitleFile(GameId game, std::span<const uint8_t> bytes) {
  TitleFile out;
  static const RowsByKey kNoRows;
  const auto& all = AllRowsByFileKey();
  const auto found = all.find(game);
  const RowsByKey& rows = found == all.end() ? kNoRows : found->second;

  std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  while (!text.empty()) {
    const size_t end = std::min(text.find('\n'), text.size());
    std::string_view line = text.substr(0, end);
    text.remove_prefix(std::min(end + 1, text.size()));
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (IsBlankLine(line) || line.front() == '#') continue;
    auto title = ReadLine(line, rows);
    if (!title) {
      ++out.skippedLines;
      continue;
    }
    // A later line for the same row replaces an earlier one.
    out.titles[title->first] = std::move(title->second);
  }
  return out;
}

TitleFile ReadTitleFile(const std::filesystem::path& programFolder, GameId game) {
  const GameInfo* info = FindGame(game);
  if (!info) return {};
  const auto bytes = ReadSmallRegularFile(programFolder / "titles" / (std::string(info->code) + ".txt"));
  if (!bytes) return {};
  return ParseTitleFile(game, *bytes);
}

std::u16string TitleFileKey(const CatalogRow& row) {
  std::u16string key = FileKeyOf(row);
  const auto& all = AllRowsByFileKey();
  const auto game = all.find(row.game);
  if (game == all.end()) return key;
  const auto rows = game->second.find(key);
  if (rows == game->second.end()) return key;
  const auto at = std::find(rows->second.begin(), rows->second.end(), row.row);
  if (at == rows->second.begin() || at == rows->second.end()) return key;
  return key + u"#" + platform::Utf8ToUtf16(std::to_string(at - rows->second.begin() + 1));
}

std::u16string ShownTitle(const CatalogRow& row, const TitleFile& titles) {
  const auto found = titles.titles.find(row.row);
  return found == titles.titles.end() ? row.title : found->second;
}

}  // namespace miravo::games
