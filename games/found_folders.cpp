/*
 * Keeps a text list of game folders, one line per game with code, folder and where between tabs,
 * and uses it to tell a folder the user chose from one the program stored. Loading takes the bytes
 * through ParseFoundFolders and ParseLine into FoundFolders::Set; saving formats the entries and
 * replaces the file. Both directions apply CanRecordFolder and the same limits on the where text,
 * so that a written line can be read back.
 */
#include "games/found_folders.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "platform/ascii_case.h"
#include "platform/regular_file.h"
#include "platform/replace_file.h"
#include "platform/utf.h"

namespace miravo::games {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kHeader =
    "# Game folders the program found and stored in its settings: code, folder, where.\n";

const GameInfo* FindGameByCode(std::string_view code) {
  for (const GameInfo& game : AllGames()) {
    if (game.code == code) return &game;
  }
  return nullptr;
}

// `text` split at every tab.
std::vector<std::string_view> Fields(std::string_view text) {
  // Empty fields are kept: a line ending in a tab still has its last field, which is how an entry
  // with an empty where reads back as three fields.
  std::vector<std::string_view> fields;
  size_t begin = 0;
  for (;;) {
    const size_t tab = text.find('\t', begin);
    fields.push_back(text.substr(begin, tab == std::string_view::npos ? std::string_view::npos : tab - begin));
    if (tab == std::string_view::npos) return fields;
    begin = tab + 1;
  }
}

std::optional<FoundFolder> ParseLine(std::string_view line) {
  if (line.empty() || line.front() == '#') return std::nullopt;
  const auto fields = Fields(line);
  if (fields.size() != 3) return std::nullopt;
  const GameInfo* game = FindGameByCode(fields[0]);
  if (!game) return std::nullopt;
  fs::path folder{std::string(fields[1])};
  if (!CanRecordFolder(folder)) return std::nullopt;
  const std::string_view where = fields[2];
  if (where.size() > kMaxFoundWhereBytes || where.find('\r') != std::string_view::npos) return std::nullopt;
  if (!platform::IsValidUtf8(where)) return std::nullopt;
  return FoundFolder{game->id, std::move(folder), std::string(where)};
}

// A Windows folder name as Windows compares two of them: ASCII letters in
// one case, one kind of separator, no trailing separator.
std::u16string ComparableWindowsFolder(std::u16string_view folder) {
  // Separators are unified before the trimming, so a trailing "/" goes as well: "C:/Games/YS/"
  // becomes "c:\games\ys". A lone separator stays.
  std::u16string out = platform::AsciiLower(folder);
  std::replace(out.begin(), out.end(), u'/', u'\\');
  while (out.size() > 1 && out.back() == u'\\') out.pop_back();
  return out;
}

}  // namespace

std::u16string SettingsForm(const fs::path& folder) { return platform::Utf8ToUtf16KeepingBytes(folder.native()); }

const FoundFolder* FoundFolders::Find(GameId game) const {
  const auto it = std::find_if(entries.begin(), entries.end(),
                               [game](const FoundFolder& entry) { return entry.game == game; });
  return it == entries.end() ? nullptr : &*it;
}

// An entry for the same game is replaced where it stands, so the order holds and, of two lines for
// one game in the file, the later wins.
void FoundFolders::Set(FoundFolder entry) {
  const auto it = std::find_if(entries.begin(), entries.end(),
                               [&entry](const FoundFolder& old) { return old.game == entry.game; });
  if (it != entries.end()) {
    *it = std::move(entry);
  } else {
    entries.push_back(std::move(entry));
  }
}

bool CanRecordFolder(const fs::path& folder) {
  const std::string& text = folder.native();
  if (text.empty() || text.front() != '/') return false;
  // The length 4 is given because the set begins with a zero byte, which would end a plain literal
  // at once. A tab or line break in the folder would split its line in the file.
  if (text.find_first_of(std::string_view("\0\t\n\r", 4)) != std::string::npos) return false;
  // The length is that of the settings form in UTF-16 units, not the path's bytes.
  return SettingsForm(folder).size() < settings::kSettingsStringUnits;
}

FoundFolders ParseFoundFolders(std::span<const uint8_t> bytes) {
  FoundFolders found;
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  size_t begin = 0;
  while (begin < text.size()) {
    size_t end = text.find('\n', begin);
    // A last line without a newline is still read; begin then passes the size and the loop ends.
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(begin, end - begin);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (auto entry = ParseLine(line)) found.Set(std::move(*entry));
    begin = end + 1;
  }
  return found;
}

std::string FormatFoundFolders(const FoundFolders& found) {
  std::string text(kHeader);
  for (const FoundFolder& entry : found.entries) {
    const GameInfo* game = FindGame(entry.game);
    if (!game || !CanRecordFolder(entry.folder)) continue;
    // A "where" that could not be read back is shortened to what can.
    std::string where = entry.where;
    // Each character is replaced by one blank, so the length is unchanged for the test below. A
    // where that is too long or not valid UTF-8 is emptied, and the folder is still written.
    std::replace_if(
        where.begin(), where.end(), [](char c) { return c == '\t' || c == '\n' || c == '\r'; }, ' ');
    if (where.size() > kMaxFoundWhereBytes || !platform::IsValidUtf8(where)) where.clear();
    text.append(game->code).append("\t").append(entry.folder.native()).append("\t").append(where).append("\n");
  }
  return text;
}

FoundFolders LoadFoundFolders(const fs::path& programFolder) {
  // One byte more than the limit is requested, so that a file of exactly the limit can be told
  // from a longer one, which is ignored whole rather than parsed with its end cut off.
  const auto bytes = platform::ReadRegularFile(programFolder / kFoundFoldersFileName, kMaxFoundFoldersBytes + 1);
  if (!bytes || bytes->size() > kMaxFoundFoldersBytes) return {};
  return ParseFoundFolders(*bytes);
}

bool SaveFoundFolders(const fs::path& programFolder, const FoundFolders& found) {
  const std::string text = FormatFoundFolders(found);
  return platform::ReplaceFileContents(programFolder / kFoundFoldersFileName, std::as_bytes(std::span(text)));
}

bool UserChoseFolder(const GameInfo& game, const settings::SettingsRecord& record, const FoundFolders& found) {
  const std::u16string stored = settings::GetString(record.*game.folderField);
  if (stored.empty()) return false;
  if (ComparableWindowsFolder(stored) == ComparableWindowsFolder(game.defaultFolder)) return false;
  const FoundFolder* entry = found.Find(game.id);
  // This comparison is exact, unlike the one with the default folder: with "/games/ys" recorded, a
  // stored "/games/YS" counts as the user's choice. So does any other folder when the game has no
  // entry.
  return !entry || stored != SettingsForm(entry->folder);
}

}  // namespace miravo::games
