// The demo game library: a Wine prefix whose drive C: holds all 25 games in
// the layouts the player reads (folders, file names, archives, loop files and
// trailers, each game at its default folder "C:\FALCOM\..."), with short
// synthetic music in place of the games' own. Every track has an intro that
// sounds different from its loop and a bell where the loop starts, so that a
// listener hears the loop work.
//
// The manifest says what each track is as the player sees it; tests point
// the player at the library and compare. Nothing here touches the process's
// current directory or environment.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "games/game_registry.h"

namespace miravo::demo {

struct DemoTrack {
  games::GameId game = 0;
  // The request exactly as the player builds it from the song-list row:
  // "ED6001.ogg", "XANA003.dec", "ys100_44.wav", "bgm44(wav.dat)", "E4S00"
  // (game 19: the key alone), "02.adp(music.pak)", "041music.mp3", ...
  std::u16string request;
  // The row title to hand the loader; it decides what plays for the two
  // rows of "ED3940DA.wav" and of "041music.mp3". Elsewhere a short title.
  std::u16string title;
  int32_t rate = 0;        // Hz as the player plays the track
  int32_t loopStart = 0;   // frames (4 bytes), as the player's readers compute them
  int32_t loopLength = 0;  // frames; 0 with loopStart 0: the track plays once
  int64_t frames = 0;      // the decoded length as the loader (or the Ogg file) gives it
};

// The tracks of `game`'s main installation, in the order of its song list.
// Throws std::invalid_argument for a number that is no game.
std::vector<DemoTrack> DemoTracks(games::GameId game);
// The tracks of all 25 games, in registry order.
std::vector<DemoTrack> AllDemoTracks();

// A second installation of a game that holds the other version of its
// archive ("bgm.arc" of version 1, "wav.dat" with MS-ADPCM entries). Point the
// game's folder setting at `folder` to play it.
struct AlternateInstallation {
  games::GameId game = 0;
  std::u16string folder;       // Windows form: "C:\FALCOM\DIN_v1"
  std::u16string description;  // what differs from the main installation
  std::vector<DemoTrack> tracks;
};
std::vector<AlternateInstallation> AlternateInstallations();

// Where the Windows folder "C:\..." lies below the prefix: prefix/drive_c/...
std::filesystem::path FolderInPrefix(const std::filesystem::path& prefix, std::u16string_view windowsFolder);

// Writes `game`'s main installation below prefix/drive_c/FALCOM/<its default
// folder>, and prefix/dosdevices/c: → ../drive_c when that is missing.
// Files already there are replaced. Throws std::runtime_error when something
// cannot be written, std::invalid_argument for a number that is no game.
void WriteDemoGame(const std::filesystem::path& prefix, games::GameId game);
// The same for one alternate installation.
void WriteAlternateInstallation(const std::filesystem::path& prefix, const AlternateInstallation& installation);

// The folder of the library that holds its title files ("<code>.txt" per
// game, naming the rows the library holds by the songs' descriptions). The
// player reads them from "titles" in its program folder.
inline constexpr const char* kTitleFolderName = "titles";

// Whether `prefix` holds a whole library (its marker file, written last).
bool IsCompleteDemoLibrary(const std::filesystem::path& prefix);

// The whole library: every game and every alternate installation, written
// into a new sibling folder of `prefix` and renamed to `prefix` when complete.
// Does nothing when `prefix` already holds a complete library. `prefix` must
// not exist yet, or be an empty folder; anything else throws
// std::runtime_error, as does a folder that cannot be written.
void WriteDemoLibrary(const std::filesystem::path& prefix);

}  // namespace miravo::demo
