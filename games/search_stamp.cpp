/*
 * Writes a record of what a search saw as tab-separated lines, reads it back, and compares it with
 * the disk. Formatting and parsing share the same checks on text and item count, so a change to
 * the format has to be made in both. SearchStampHolds expects a key made by SearchStampKey and
 * tests key and games before it looks at the disk.
 */
#include "games/search_stamp.h"

#include <algorithm>
#include <charconv>

#include "games/folder_reader.h"

namespace miravo::games {
namespace {

namespace fs = std::filesystem;

// Starts with '#', so the parser skips it as a comment.
constexpr std::string_view kStampHeader =
    "# What the last search for games read; it searches again once any of it has changed.\n";
// The rules of the search: raised when a change to them could find what an
// earlier search did not.
constexpr std::string_view kSearchRules = "2";

const GameInfo* GameByCode(std::string_view code) {
  for (const GameInfo& game : AllGames()) {
    if (game.code == code) return &game;
  }
  return nullptr;
}

std::optional<int64_t> Number(std::string_view text) {
  int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole field must be a number: "12x" stops before its end and is refused. Negative numbers
  // pass.
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// Gives at least one part, even for empty text, so fields[0] exists for any line. "a," gives "a"
// and an empty part.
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

// The length is passed because the literal begins with a NUL, which would otherwise end it at
// once.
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
    // A second "key" or "games" line, or one with the wrong number of fields, fits no branch and
    // ends in the nullopt below.
    if (fields[0] == "key" && fields.size() == 2 && !key) {
      if (!Writable(fields[1])) return std::nullopt;
      stamp.key = fields[1];
      key = true;
    } else if (fields[0] == "games" && fields.size() == 2 && !games) {
      games = true;
      // An empty list is valid; Split would make one empty code of it.
      if (fields[1].empty()) continue;
      for (const std::string_view code : Split(fields[1], ',')) {
        const GameInfo* game = GameByCode(code);
        if (!game) return std::nullopt;
        stamp.games.push_back(game->id);
      }
    } else if (fields.size() == 5 && fields[0].size() == 1 &&
               std::string_view("dfo-").find(fields[0][0]) != std::string_view::npos) {
      const auto modified = Number(fields[1]), changed = Number(fields[2]), size = Number(fields[3]);
      // A tab inside a path would already have made a sixth field, so such a line is refused too.
      if (!modified || !changed || !size || fields[4].empty() || fields[4].front() != '/' ||
          !Writable(fields[4])) {
        return std::nullopt;
      }
      // Tested before the item is added: 8,192 items pass, one more fails.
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
    // The parser refuses such a path, and one bad line would cost the whole stamp, so nothing is
    // written.
    if (!Writable(item.path.native()) || !item.path.is_absolute()) return {};
    text.append(1, item.kind).append("\t").append(std::to_string(item.modified)).append("\t");
    text.append(std::to_string(item.changed)).append("\t").append(std::to_string(item.size)).append("\t");
    text.append(item.path.native()).append("\n");
  }
  return text;
}

bool SearchStampHolds(const SearchStamp& stamp, std::string_view key, std::span<const GameId> games) {
  if (stamp.key != key) return false;
  // A stamp for games A and B serves a search for A, but not one for A and C.
  for (const GameId game : games) {
    if (std::find(stamp.games.begin(), stamp.games.end(), game) == stamp.games.end()) return false;
  }
  // The comparison includes `kind`, so a place that was missing ('-') and now exists counts as a
  // change. It stops at the first difference.
  return std::all_of(stamp.items.begin(), stamp.items.end(),
                     [](const SearchStamp::Item& item) { return Snapshot(item.path) == item; });
}

std::string SearchStampKey(const platform::EnvironmentLookup& env, const SearchLimits& limits) {
  std::string key = "rules " + std::string(kSearchRules);
  // These are the variables CollectPlaces reads; one added there belongs here too, or a change to
  // it would go unnoticed.
  for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "WINEPREFIX"}) {
    // HOME=/home/a gives "HOME=7:/home/a"; an empty value gives "HOME=0:", which differs from "
    // unset".
    const auto value = env(name);
    // Each value with its length, so that no value can pass for another.
    key.append(" ").append(name).append(value ? "=" + std::to_string(value->size()) + ":" + *value : " unset");
  }
  // With the default limits this ends in "limits 4,3,20000,4096,65536".
  key.append(" limits ").append(std::to_string(limits.prefixDepth)).append(",");
  key.append(std::to_string(limits.libraryDepth)).append(",").append(std::to_string(limits.maxListings));
  key.append(",").append(std::to_string(limits.maxEntriesPerListing)).append(",");
  key.append(std::to_string(limits.maxConfigBytes));
  return key;
}

}  // namespace miravo::games
