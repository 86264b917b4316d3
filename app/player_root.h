// The composition root: the one place that creates the player's subsystems
// (the engine on its sound device, the game-track loader, the play-request
// dispatcher, the song lists and multi-game play, the MPRIS service, the
// launcher entry and the master volume),
// connects them to each other, and hands the main window what it shows and
// forwards to. The window creates none of them.
//
// UI thread only. The parts live as long as the root; it takes them down in
// the order that keeps every reference valid (see the destructor).
#pragma once

#include <QByteArray>
#include <QList>
#include <QPointer>

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "app/game_track_starter.h"
#include "app/media_playback.h"
#include "app/multi_game_player.h"
#include "app/playlist_keeper.h"
#include "app/plugin_hosts.h"
#include "engine/plugin_registry.h"
#include "engine/audio_stream.h"
#include "games/found_folders.h"
#include "app/play_request.h"
#include "settings/settings_record.h"

namespace miravo::engine {
class PlaybackEngine;
}
namespace miravo::games {
class GameTrackLoader;
}
namespace miravo::platform {
class SoundDevice;
}
namespace miravo::ui {
class CMp3Image;
class CoverArtFile;
class CPlayList;
class CVeluneDlg;
class LauncherEntry;
class MasterVolumeSlider;
class MprisService;
class SoundtrackExportDialog;
}  // namespace miravo::ui

namespace miravo::app {

// The name of the launcher entry (resources/miravo.desktop) without ".desktop":
// desktops match the window to the entry by it.
inline constexpr char kDesktopFileName[] = "miravo";

class PlayerRoot {
 public:
  // `settings` outlives the root; the window reads it at start and writes the
  // window's state into it when it closes. `saveSettings` writes the record
  // (empty: nothing is written). `commandLineText` is played once the window
  // has started. The song lists read their title files from `programFolder`
  // (empty: the program folder of this process). `feederTiming` is the
  // feeder's (tools that run the player faster than real time shorten it).
  // `mediaChoices` are the media graph's sinks (tests keep its sound away
  // from the desktop).
  PlayerRoot(std::unique_ptr<platform::SoundDevice> device, std::u16string commandLineText,
             settings::SettingsRecord& settings, std::function<void()> saveSettings = {},
             std::filesystem::path programFolder = {}, engine::FeederTiming feederTiming = {},
             video::GraphChoices mediaChoices = {});
  ~PlayerRoot();
  PlayerRoot(const PlayerRoot&) = delete;
  PlayerRoot& operator=(const PlayerRoot&) = delete;

  ui::CVeluneDlg& window() { return *window_; }
  engine::PlaybackEngine& engine() { return *engine_; }
  PlayRequestDispatcher& dispatcher() { return *dispatcher_; }
  // The game buttons' song lists and the game step of every start.
  GameTrackStarter& gameTracks() { return *gameTracks_; }
  // The checked games one track after another (button 1025).
  MultiGamePlayer& multiPlay() { return *multiPlay_; }
  // The playlist and its window (button 1068, "*4").
  PlaylistKeeper& playlist() { return *playlist_; }
  ui::CPlayList* playlistWindow() { return playlistWindow_.get(); }
  void TogglePlaylist();
  void OpenPlaylist();
  void ClosePlaylist();
  // Files and folders dropped on the playlist or, while it is shown, on the
  // main window: local paths as the file system has them.
  void DropOnPlaylist(const QList<QByteArray>& paths);
  // The export window of `game`'s soundtrack (its song list's "export
  // all"): opened beside the main window, or raised when it is open.
  void OpenSoundtrackExport(games::GameId game);
  ui::SoundtrackExportDialog* soundtrackExport(games::GameId game) const;
  // Files of kind -2 in the video window.
  MediaPlayback& media() { return *media_; }
  ui::MprisService& mpris() { return *mpris_; }
  ui::LauncherEntry& launcher() { return *launcher_; }
  // Slider 1007 on the desktop's master volume.
  ui::MasterVolumeSlider& masterVolume() { return *masterVolume_; }
  // The plug-ins found at start-up; empty until their scan has ended.
  const engine::PluginRegistry& plugins() const { return *plugins_; }
  bool pluginsScanned() const { return pluginsScanned_; }
  // The search for installed games at start-up has ended (and what it found
  // is in the settings).
  bool gameSearchDone() const { return gameSearchDone_; }

 private:
  // Asks every plug-in of the plug-in folders what it plays, off the UI
  // thread; the registry takes the answer on the UI thread.
  void StartPluginScan(const std::filesystem::path& programFolder);
  void StopPluginScan();
  // Looks for the games whose folder setting does not hold their music in
  // the places launchers keep them, off the UI thread; the settings take
  // what was found on the UI thread, the games' buttons follow, and the
  // settings are saved.
  void StartGameSearch(const std::filesystem::path& programFolder);
  // Scrolls the playlist's current row into view; `select`: selects it alone.
  void ShowCurrentRow(bool select);

  settings::SettingsRecord& settings_;
  std::unique_ptr<platform::SoundDevice> device_;
  // Decodes game tracks held in memory; outlives the engine's use of it.
  std::unique_ptr<games::GameTrackLoader> gameLoader_;
  std::unique_ptr<ui::CVeluneDlg> window_;
  std::unique_ptr<engine::PlaybackEngine> engine_;
  std::unique_ptr<PlayRequestDispatcher> dispatcher_;
  std::unique_ptr<MediaPlayback> media_;
  std::unique_ptr<GameTrackStarter> gameTracks_;
  std::unique_ptr<MultiGamePlayer> multiPlay_;
  std::unique_ptr<PlaylistKeeper> playlist_;
  std::unique_ptr<ui::CPlayList> playlistWindow_;
  std::unique_ptr<ui::MprisService> mpris_;
  std::unique_ptr<ui::LauncherEntry> launcher_;
  std::unique_ptr<ui::MasterVolumeSlider> masterVolume_;
  std::unique_ptr<ui::CMp3Image> jacket_;       // the open jacket window, if any
  std::unique_ptr<ui::CoverArtFile> coverArt_;  // the playing MP3's cover for MPRIS
  std::unique_ptr<PluginHosts> pluginHosts_;
  // Where the song lists' title files are read from.
  std::filesystem::path programFolder_;
  // The open export windows, one per game; each deletes itself on close.
  std::map<games::GameId, QPointer<ui::SoundtrackExportDialog>> exportDialogs_;
  // Replaced whole when a scan ends; a drop's walk keeps the one it began with.
  std::shared_ptr<const engine::PluginRegistry> plugins_ = std::make_shared<engine::PluginRegistry>();
  bool pluginsScanned_ = false;
  std::atomic<bool> pluginScanStop_{false};
  std::thread pluginScan_;
  // The folders the search put into the settings, for the folder dialog.
  games::FoundFolders foundFolders_;
  bool gameSearchDone_ = false;
  std::atomic<bool> gameSearchStop_{false};
  std::thread gameSearch_;
};

}  // namespace miravo::app
