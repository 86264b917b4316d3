// The games whose music the program plays: one constant row per game with its
// number, names, the controls that belong to it in the main window and in the
// folder settings dialog, the settings field that holds its installation
// folder, where below that folder its music lies and how it is stored, and
// the song list that shows its tracks. Only the folder itself is configurable.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "settings/settings_record.h"

namespace miravo::games {

// The number of a game: 1 … 20 and −11 … −15. While one of its tracks plays
// the engine's SourceKind holds the same value.
using GameId = int32_t;

// A folder field of the settings record (1024 UTF-16 units).
using FolderField = char16_t (settings::SettingsRecord::*)[settings::kSettingsStringUnits];
// A multi-game play flag of the settings record (0 or 1).
using MultiPlayField = int32_t settings::SettingsRecord::*;

// How a game stores its tracks.
enum class TrackFormat {
  kOggFiles,         // Ogg Vorbis files with loop tags
  kDecAdpcmFiles,    // ".dec" MS-ADPCM files
  kDe2AdpcmFiles,    // ".de2" MS-ADPCM files
  kWavWithPosFiles,  // PCM WAV files with ".pos" loop files beside them
  kWavWithLoopList,  // PCM WAV files with the loop list "WAVE_DVD.DAT" / "WAVE_CD.DAT"
  kWavWithTrailer,   // PCM WAV files with a loop trailer
  kWavFiles,         // PCM WAV files, looping whole or played once
  kWavOrMp3Files,    // PCM WAV or MP3 files
  kMp3Files,         // MPEG audio files
  kWavDatArchive,    // "wav.dat": PCM or ADPCM entries
  kBgmArcArchive,    // "bgm.arc": PCM or ADPCM entries
  kMusicPakArchive,  // "music.pak": ADP entries
};

// A rate of 0: every track takes its rate from its own header or stream.
inline constexpr int32_t kRateFromData = 0;

// One place below the installation folder where a game's music may lie.
struct MusicFolderChoice {
  std::u16string_view subPath;     // Windows-style, relative; empty: the folder itself
  int32_t rate = kRateFromData;    // Hz of every track played from here, or kRateFromData
  std::u16string_view nameSuffix;  // appended to a track's key here (game 19 only)
};

struct GameInfo {
  GameId id;
  std::string_view code;                          // short identifier, suffix of its settings fields
  std::u16string_view gameName;                   // the game of a playlist entry
  int buttonId;                                   // main window button that opens the song list
  std::u16string_view buttonCaption;              // resource text: "&&" shows as "&"
  int checkId;                                    // multi-game play check box; 0: none
  std::u16string_view checkCaption;               // empty when there is no check box
  MultiPlayField multiPlayField;                  // nullptr when there is no check box
  FolderField folderField;                        // the installation folder
  std::u16string_view defaultFolder;              // the folder field's default
  std::u16string_view folderLabel;                // label in the folder settings dialog
  int folderEditId;                               // its read-only edit box there
  int browseId;                                   // its "..." button there
  std::array<MusicFolderChoice, 2> musicFolders;  // in order of preference; an unused second has no subPath
  std::u16string_view archive;                    // archive file that must exist in the music folder, or empty
  TrackFormat format;
  std::string_view listClass;     // song-list dialog class
  int listTemplate;               // its dialog template number
  std::u16string_view listTitle;  // its window title

  std::span<const MusicFolderChoice> FolderChoices() const {
    return std::span<const MusicFolderChoice>(musicFolders.data(), musicFolders[1].subPath.empty() ? 1 : 2);
  }
  bool HasCheckBox() const { return checkId != 0; }
};

// Every game, in table order: games 1 … 20, then −11 … −15.
std::span<const GameInfo> AllGames();

// The game with this number, main-window button or multi-play check box;
// nullptr when no game has it.
const GameInfo* FindGame(GameId id);
const GameInfo* FindGameByButton(int buttonId);
const GameInfo* FindGameByCheckBox(int checkId);

}  // namespace miravo::games
