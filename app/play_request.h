// The one entry through which a file or a remote command reaches the player:
// the command line of the first start, the hand-over from a second start and
// a single file dropped on the main window.
//
// UI thread only.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "engine/engine_window.h"
#include "engine/playback_control.h"
#include "resources/texts.h"

namespace miravo::app {

// What commands and files reach beyond the playback engine. An empty member
// is a subsystem the program does not have yet; the dispatcher says so.
struct PlayRequestTargets {
  std::function<void()> togglePlaylistWindow;   // "*4"
  std::function<void()> openRenderingSettings;  // "*5", modal
  std::function<void()> openFolderSettings;     // "*6", modal
  std::function<void()> endMultiGamePlay;       // not used by "*3": it only stops
  // The plug-in library that takes `lookupName`, or nullopt when none does
  // (FindPlugin). Asked only while the playlist window is shown; the file
  // then starts as kind -3 with that library.
  std::function<std::optional<std::u16string>(const std::u16string& lookupName)> findPlugin;
  // Plays `path` through the media graph (video and every other format).
  std::function<void(const std::u16string& path)> playMedia;
};

// Shown for a file that only the media graph could play, while there is none.
inline constexpr char16_t kMediaNotPlayableYet[] =
    u"このファイルはまだ再生できません。\n動画とその他の形式の再生は準備中です。";

class PlayRequestDispatcher {
 public:
  PlayRequestDispatcher(engine::PlaybackEngine& engine, engine::EngineWindow& window,
                        PlayRequestTargets targets = {});

  void DispatchPlayRequest(std::u16string_view text);
  // Performs "*1" ... "*6"; false for any other text.
  bool RunRemoteCommand(std::u16string_view text);

  // The running instance's side of a hand-over: a command runs at once, any
  // other text is kept as PlayTarget until the play request that follows.
  void OnCopyData(std::u16string_view text);
  void OnPlayRequest();
  void OnReplayRequest();

  PlayRequestTargets targets;

 private:
  void Unavailable();

  engine::PlaybackEngine& engine_;
  engine::EngineWindow& window_;
};

// The built-in source a file name plays with, by its extension as the command
// line decides it (case-exact ".ogg"/".OGG", the MPEG audio extensions):
// kOggFile or kMpegFile; nullopt for everything else.
std::optional<engine::SourceKind> BuiltInFileKind(std::u16string_view target);

// The name a plug-in is looked up under: without a "::NNNN" sub-song suffix.
std::u16string PluginLookupName(const std::u16string& target);

}  // namespace miravo::app
