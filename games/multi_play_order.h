// The order of multi-game play: which of the twenty games with a check box
// take part, in which slot, and from how many of their rows a track is drawn
// at random or walked in a fixed order. The rows stop before each list's
// movie rows, so this order never starts a movie. Pure; the caller owns the
// generator and the position.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <random>

#include "games/game_registry.h"

namespace miravo::games {

struct MultiPlaySlot {
  GameId game = 0;
  int32_t randomRows = 0;  // rows 0 … randomRows − 1 are drawn
  int32_t fixedRows = 0;   // rows 0 … fixedRows − 1 are walked
};

inline constexpr size_t kMultiPlaySlotCount = 20;
// The slots in their order: the fixed order walks them from the first.
const std::array<MultiPlaySlot, kMultiPlaySlotCount>& MultiPlaySlots();

// One track of the order.
struct MultiPlayPick {
  size_t slot = 0;
  int32_t row = 0;
  friend bool operator==(const MultiPlayPick&, const MultiPlayPick&) = default;
};

// Whether the game of a slot takes part (its check box), by game.
using GameChecked = std::function<bool(GameId)>;

// The fixed order as one sequence: every slot's rows in slot order (ED4
// without its rows 1 and 2). Its length, and the track at `position`.
int32_t FixedOrderLength();
MultiPlayPick FixedOrderAt(int32_t position);

// The next track of the fixed order from `position` (the index of the next
// step; 0 is before the first track). Steps on games that do not take part
// are passed over; `position` ends after the step returned, back at 0 after
// the last one. Nullopt (position unchanged) when no game takes part.
std::optional<MultiPlayPick> NextFixed(const GameChecked& checked, int32_t& position);

// A random track: a slot drawn until one that takes part comes up, then a
// row of its random rows (ED4's rows 1 and 2 become row 0). Nullopt when no
// game takes part.
std::optional<MultiPlayPick> DrawRandom(const GameChecked& checked, std::mt19937& generator);

enum class MultiPlayOrder { kRandom, kFixed };

// Whether row `row` of `slot` is a track `order` can reach (ED4's rows 1 and
// 2 never are).
bool IsTrackOf(const MultiPlaySlot& slot, int32_t row, MultiPlayOrder order);
// How many different tracks `order` can reach over the games that take part.
int32_t TracksOf(const GameChecked& checked, MultiPlayOrder order);

}  // namespace miravo::games
