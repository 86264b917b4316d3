// A game button plays the game's music: the game's song list opens on the
// last chosen row, the chosen row becomes a request, and the engine starts
// it. At every start of a game track (the button's, a replay's, a playlist
// row's) the engine asks back here where the track lies and whether the row
// plays any audio at all.
//
// UI thread only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

#include "engine/playback_control.h"
#include "games/catalog.h"
#include "games/title_file.h"
#include "platform/game_path.h"
#include "settings/settings_record.h"

namespace miravo::games {
class GameTrackLoader;
}

namespace miravo::app {

class GameTrackStarter {
 public:
  // Shows `game`'s song list with `lastRow` selected and the file's titles;
  // the chosen row, or nullopt when none was chosen.
  using SongListRunner = std::function<std::optional<games::CatalogRow>(games::GameId game, int32_t lastRow,
                                                                        const games::TitleFile&)>;
  // Whether "動画も表示する" is on.
  using VideoOption = std::function<bool()>;
  // Shows a movie beside (or instead of) the music.
  using MoviePlayer = std::function<void(const std::filesystem::path& movie)>;

  GameTrackStarter(engine::PlaybackEngine& engine, games::GameTrackLoader& loader,
                   const settings::SettingsRecord& settings, platform::EnvironmentLookup env,
                   std::filesystem::path programFolder);

  SongListRunner runSongList;
  VideoOption showVideo;
  MoviePlayer playMovie;

  // The handler of a game's main-window button.
  void OnGameButton(int buttonId);
  // Starts row `row` of `game` without a list, as a choice in it would;
  // without `withVideo` no movie shows beside it, whatever "動画も表示する"
  // says. False when the row does not exist.
  bool StartRow(games::GameId game, int32_t row, bool withVideo = true);

  // The engine's game step (PlaybackSeams::prepareGameTrack).
  engine::GameTrackPlan PrepareGameTrack(engine::EngineState& state);

 private:
  void StartChosenRow(const games::CatalogRow& row, const games::TitleFile& titles);

  engine::PlaybackEngine& engine_;
  games::GameTrackLoader& loader_;
  const settings::SettingsRecord& settings_;
  platform::EnvironmentLookup env_;
  std::filesystem::path programFolder_;
  bool videoAllowed_ = true;  // off while a start without video runs
};

}  // namespace miravo::app
