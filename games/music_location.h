// Entering a game's music location: the installation folder from the
// settings, then the first of the game's music folders that exists (and, for
// the archive games, the archive in it). The location is a value the caller
// keeps; the process's current directory is never changed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "settings/settings_record.h"
#include "games/game_registry.h"
#include "platform/game_path.h"

namespace miravo::games {

struct MusicLocation {
  GameId game = 0;
  std::filesystem::path gameFolder;   // canonical installation folder; no name leads outside it
  std::filesystem::path musicFolder;  // canonical music folder (the installation folder for archives)
  std::filesystem::path archiveFile;  // canonical archive of games 14, 16 and −13; else empty
  std::u16string subPath;             // the chosen music folder as the table writes it
  int32_t rate = kRateFromData;       // Hz every track from here plays at, or kRateFromData
  std::u16string nameSuffix;          // what a track key becomes a file name with (game 19)

  // A name relative to the music folder, as a game writes it ("ED6001.ogg",
  // "..\..\WAVE_DVD.DAT", "..\Cmusic"), resolved case-insensitively. Nullopt
  // when it is absolute, leaves the installation folder or (with
  // EntryMustExist::kYes) does not exist.
  std::optional<std::filesystem::path> Resolve(
      std::u16string_view name, platform::EntryMustExist mustExist = platform::EntryMustExist::kYes) const;
};

// The music location of `game` with the folder `record` holds for it, or
// nullopt when the game is unknown, its folder cannot be entered, none of its
// music folders exists, or its archive cannot be opened for reading.
// Games 11 and 12 prefer "wave\wave_44" (44,100 Hz) to "wave\wave_22"
// (22,050 Hz), game 13 "WAVE\WAVE44" to "WAVE\WAVE22"; game 19 prefers
// "WAVEDV" (keys become "<key>DV.wav") to "WAVE" ("<key>.wav"), game 20
// "WAVEDVD" to "WAVE".
std::optional<MusicLocation> EnterMusicLocation(GameId game, const settings::SettingsRecord& record,
                                                const platform::EnvironmentLookup& env);

}  // namespace miravo::games
