/*
 * Builds a game's title file by matching two lists. The demo tracks are grouped by request, and
 * the catalog rows are turned into requests with BuildRequest against default settings and the
 * given prefix. A row whose request still has an unused title becomes one line, and the row order
 * of the catalog is the order of the lines. WriteDemoTitleFiles runs this for each registered game
 * and stops at the first file it cannot replace.
 */
#include "tools/demo/demo_titles.h"

#include <cstddef>
#include <map>
#include <span>
#include <stdexcept>
#include <vector>

#include "games/catalog.h"
#include "games/title_file.h"
#include "games/track_resolution.h"
#include "platform/replace_file.h"
#include "platform/utf.h"
#include "settings/settings_record.h"
#include "tools/demo/demo_library.h"

namespace miravo::demo {

std::string DemoTitleFile(const std::filesystem::path& prefix, games::GameId game) {
  // Answers WINEPREFIX alone, so a lookup through env sees nothing of the real process
  // environment.
  const platform::EnvironmentLookup env = [prefix =
                                               prefix.string()](const char* name) -> std::optional<std::string> {
    if (std::string_view(name) == "WINEPREFIX") return prefix;
    return std::nullopt;
  };
  const settings::SettingsRecord record = settings::DefaultSettings();
  // Request -> titles in list order: rows that share a file (game 18's
  // "ED3940DA", game −15's "41") take its tracks in turn.
  std::map<std::u16string, std::vector<std::u16string>> titlesOf;
  for (const DemoTrack& track : DemoTracks(game)) titlesOf[track.request].push_back(track.title);
  std::map<std::u16string, size_t> used;

  const games::GameInfo* info = games::FindGame(game);
  std::string text = "# " + platform::Utf16ToUtf8(info->gameName) + ": the demo library's songs\n";
  // A game without rules skips the loop, and its file holds just the heading line.
  const games::CatalogRules* rules = games::RulesOf(game);
  for (int32_t row = 0; rules && row < rules->rowCount; ++row) {
    const std::optional<games::CatalogRow> read = games::ReadRow(game, row);
    if (!read || read->movie) continue;
    const std::u16string request = games::BuildRequest(*read, record, env).playTarget;
    const auto found = titlesOf.find(request);
    // used counts the titles already given out per request and starts at 0. With two titles and
    // three rows for one request, the third row gets no line.
    if (found == titlesOf.end() || used[request] >= found->second.size()) continue;
    const std::u16string& title = found->second[used[request]++];
    text += platform::Utf16ToUtf8(games::TitleFileKey(*read)) + "\t" + platform::Utf16ToUtf8(title) + "\n";
  }
  return text;
}

void WriteDemoTitleFiles(const std::filesystem::path& prefix, const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  for (const games::GameInfo& game : games::AllGames()) {
    const std::string text = DemoTitleFile(prefix, game.id);
    const std::filesystem::path target = folder / (std::string(game.code) + ".txt");
    // A failure here leaves the files of earlier games in place.
    if (!platform::ReplaceFileContents(target, std::as_bytes(std::span(text.data(), text.size())))) {
      throw std::runtime_error("cannot write " + target.string());
    }
  }
}

}  // namespace miravo::demo
