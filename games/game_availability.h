// Which games can be played: a game is available when its music location can
// be entered (see EnterMusicLocation). The main window shows the answer by
// enabling or disabling the game's controls.
#pragma once

#include "settings/settings_record.h"
#include "games/game_registry.h"
#include "platform/game_path.h"

namespace miravo::games {

// Implemented by the main window.
class GameAvailabilitySink {
 public:
  virtual ~GameAvailabilitySink() = default;
  // Enables or disables the game's main-window button and, when it has one,
  // its multi-game play check box.
  virtual void SetGameAvailable(GameId game, bool available) = 0;
};

// Probes every game, in table order, and tells `sink` once per game. Called
// shortly after the main window has opened and whenever the folder settings
// dialog closes. Missing or unreadable folders only make games unavailable;
// nothing is reported otherwise.
void RefreshGameAvailability(const settings::SettingsRecord& record, const platform::EnvironmentLookup& env,
                             GameAvailabilitySink& sink);

}  // namespace miravo::games
