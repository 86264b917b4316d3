// The song lists of the 25 games: every game's rows in the order its list
// shows them (the tables themselves are data, games/catalogs/<code>.txt,
// compiled in), the rules that read a row's key or number and its title, and
// the catalog loops of games 10, 15 and 16. A double click in a song list and
// multi-game play both read a row through ReadRow.
//
// A music row is a key or number, one separator (a space, a full-width
// space, "◆" or ".") and the title; a movie row begins with "★". Rows are
// stored as the games' lists store them: at most 50 (games 1 and 6), 40
// (game 2) or 128 bytes of Shift-JIS, or 128 UTF-16 units (game −15).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "games/game_registry.h"
#include "games/track_layout.h"

namespace miravo::games {

// How a row's key is read.
enum class KeyForm {
  kNumber,          // the first keyChars characters as a decimal number
  kNumberMinusOne,  // the same, minus 1 (games 3 and 4): the number is also the row
  kText,            // the first keyChars characters, trailing blanks removed
};

// The per-game rules of a song list.
struct CatalogRules {
  GameId game = 0;
  int32_t rowCount = 0;            // rows the list shows
  int32_t rowBytes = 128;          // stored width of a row in bytes, terminating zero included (256: game −15)
  bool utf16 = false;              // rows are UTF-16 (game −15), else Shift-JIS
  std::u16string_view listPrefix;  // shown before every music row ("ED6", "YSO_", ...)
  KeyForm keyForm = KeyForm::kText;
  int32_t keyChars = 0;
  int32_t rowNumberFrom = -1;  // number form: from this row on the number is the row index; -1 never
  int32_t titleFrom = 0;       // character index where a music row's title begins
  // Games 8, 9 and 12: trailing blanks removed from the title, and one leading
  // blank (the title is read from the key's width, so an 8-character key's
  // separator would otherwise begin it).
  bool trimTitle = false;
  bool shortRowNoTitle = false;  // games 1 and 6: a row of at most 3 characters has no title
  bool firstRowWhole = false;    // game 11: row 0's title is the whole row
  int32_t fixedMoviesFrom = -1;  // games 1 and 2: the list shows fixed movie texts from this row
  bool catalogLoops = false;     // games 10, 15 and 16 keep their loops in the program
};

// The rules of `game`; nullptr for a number that is no game.
const CatalogRules* RulesOf(GameId game);

// One row as a double click on it gives it.
struct CatalogRow {
  GameId game = 0;
  int32_t row = 0;     // index in the list, from 0
  bool movie = false;  // the row begins with "★"
  // Number forms: the leading number (the row index from rowNumberFrom on; 0
  // for a movie row before that); games 3 and 4: the number − 1. Key form: 0.
  int32_t number = 0;
  // Key form: the key without trailing blanks ("★" for the movie rows of
  // games −13, −14 and −15). Number forms: the number's digits as the row
  // shows them ("001"; empty for a movie row before rowNumberFrom); the row
  // index in decimal from rowNumberFrom on. Game 11's row 0 "YS1&2OP" has the
  // key "YS1&2" (its file is "YS1&2_44.wav").
  std::u16string key;
  std::optional<LoopPoints> catalogLoop;  // games 10, 15 and 16 only; {0, 0}: no loop
  // The catalog's own title. The loader tells game 18's two "ED3940DA" rows
  // and game −15's two "41" rows apart by it, so a title file never changes it.
  std::u16string title;
  std::u16string text;  // the stored row, without the list prefix
};

// Row `row` of `game`'s song list; nullopt when the game is unknown or the row
// lies outside its list.
std::optional<CatalogRow> ReadRow(GameId game, int32_t row);

// The same reading of a row text the caller gives, as row `row` of `game`'s
// list (ReadRow passes the catalog's row); nullopt for an unknown game or a
// negative row.
std::optional<CatalogRow> ReadRowText(GameId game, int32_t row, std::u16string_view text);

// The stored text of every row of `game` in list order (empty for an unknown game).
std::span<const std::u16string> CatalogTexts(GameId game);

// What list box 1006 shows for `row`: the list prefix and the row on music
// rows, the row itself on movie rows (games 1 and 2: their fixed movie texts).
// With `title` the row's title part is replaced by it.
std::u16string ListText(GameId game, int32_t row, std::optional<std::u16string_view> title = std::nullopt);

}  // namespace miravo::games
