/*
 * Finds where a game's music lies: the installation folder from the settings, then the first
 * folder choice that can be entered and, where the game has an archive, holds a readable one. The
 * resulting MusicLocation resolves later names against the installation folder, so they may climb
 * out of the music folder but not out of the game.
 */
#include "games/music_location.h"

namespace miravo::games {
namespace {

namespace fs = std::filesystem;

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

// The sub-path and a name below it as one relative name.
std::u16string JoinRelative(std::u16string_view subPath, std::u16string_view name) {
  std::u16string joined(subPath);
  // With an empty sub-path a separator would turn the name into a rooted one.
  if (!joined.empty() && !name.empty()) joined += u'\\';
  joined += name;
  return joined;
}

}  // namespace

std::optional<fs::path> MusicLocation::Resolve(std::u16string_view name,
                                               platform::EntryMustExist mustExist) const {
  // Checked before joining: behind the sub-path a rooted name would pass
  // for a relative one.
  if (!name.empty() && IsSeparator(name.front())) return std::nullopt;
  return platform::ResolveInside(gameFolder, JoinRelative(subPath, name), mustExist);
}

std::optional<MusicLocation> EnterMusicLocation(GameId game, const settings::SettingsRecord& record,
                                                const platform::EnvironmentLookup& env) {
  const GameInfo* info = FindGame(game);
  if (!info) return std::nullopt;
  const auto gameFolder = platform::ResolveSettingsFolder(settings::GetString(record.*info->folderField), env);
  if (!gameFolder) return std::nullopt;

  for (const MusicFolderChoice& choice : info->FolderChoices()) {
    const auto musicFolder = platform::ResolveInside(*gameFolder, choice.subPath);
    if (!musicFolder || !platform::IsEnterableFolder(*musicFolder)) continue;

    MusicLocation location;
    location.game = game;
    location.gameFolder = *gameFolder;
    location.musicFolder = *musicFolder;
    location.subPath = choice.subPath;
    location.rate = choice.rate;
    location.nameSuffix = choice.nameSuffix;
    if (!info->archive.empty()) {
      // Resolve works from gameFolder and subPath, so both must be filled in by now.
      const auto archive = location.Resolve(info->archive);
      // An unreadable archive rules out this folder only; the next choice is still tried.
      if (!archive || !platform::IsReadableFile(*archive)) continue;
      location.archiveFile = *archive;
    }
    return location;
  }
  return std::nullopt;
}

}  // namespace miravo::games
