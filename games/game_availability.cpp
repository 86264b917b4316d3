/*
 * Asks EnterMusicLocation about each game in the registry and passes on only whether it returned a
 * location, not the location itself.
 */
#include "games/game_availability.h"

#include "games/music_location.h"

namespace miravo::games {

void RefreshGameAvailability(const settings::SettingsRecord& record, const platform::EnvironmentLookup& env,
                             GameAvailabilitySink& sink) {
  for (const GameInfo& game : AllGames()) {
    sink.SetGameAvailable(game.id, EnterMusicLocation(game.id, record, env).has_value());
  }
}

}  // namespace miravo::games
