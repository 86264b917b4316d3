// Title files: any bytes for any game's song list, and the list text a title
// from them gives.
#include "games/catalog.h"
#include "games/game_registry.h"
#include "games/title_file.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace miravo::games;
  miravo::fuzz::FuzzInput in(data, size);
  const auto games = AllGames();
  const GameId game = games[in.Byte() % games.size()].id;
  const TitleFile file = ParseTitleFile(game, in.Rest());
  for (const auto& [row, title] : file.titles) {
    const auto read = ReadRow(game, row);
    if (!read || title.empty() || title.size() > kMaxTitleUnits) __builtin_trap();
    (void)ListText(game, row, ShownTitle(*read, file));
  }
  return 0;
}
