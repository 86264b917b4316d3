/*
 * Picks tracks for multi-game play from one table of slots, either by drawing at random or by
 * walking all rows as a single numbered sequence. The caller keeps the position and the generator.
 * ED4's two repeated rows are left out in FixedSteps, FixedOrderAt, IsEd4Repeat and TracksOf,
 * which must change together.
 */
#include "games/multi_play_order.h"

namespace miravo::games {

namespace {

constexpr GameId kEd4 = 19;
// ED4's rows 1 and 2 are its list's second and third views of row 0's music.
bool IsEd4Repeat(GameId game, int32_t row) { return game == kEd4 && (row == 1 || row == 2); }

// Game, random rows, fixed rows. Game 1 is the only one whose two counts differ: its row 97 is
// walked but never drawn.
constexpr std::array<MultiPlaySlot, kMultiPlaySlotCount> kSlots = {{
    {4, 30, 30},  {3, 34, 34},  {2, 55, 55},  {1, 97, 98},  {5, 40, 40},  {6, 141, 141}, {7, 65, 65},
    {8, 72, 72},  {9, 92, 92},  {10, 24, 24}, {11, 24, 24}, {12, 31, 31}, {13, 76, 76},  {14, 36, 36},
    {15, 39, 39}, {16, 33, 33}, {17, 42, 42}, {18, 67, 67}, {19, 66, 66}, {20, 98, 98},
}};

// Steps of a slot in the fixed order.
int32_t FixedSteps(const MultiPlaySlot& slot) { return slot.fixedRows - (slot.game == kEd4 ? 2 : 0); }

// Guards the loops in NextFixed and DrawRandom, which would never end with no game checked.
bool AnyChecked(const GameChecked& checked) {
  for (const MultiPlaySlot& slot : kSlots) {
    if (checked(slot.game)) return true;
  }
  return false;
}

}  // namespace

const std::array<MultiPlaySlot, kMultiPlaySlotCount>& MultiPlaySlots() { return kSlots; }

// With this table 1163 rows less ED4's 2 make 1161 steps, positions 0 to 1160.
int32_t FixedOrderLength() {
  int32_t length = 0;
  for (const MultiPlaySlot& slot : kSlots) length += FixedSteps(slot);
  return length;
}

// Takes each slot's steps off the position until it falls inside one: 35 passes the 30 steps of
// slot 0 and becomes row 5 of slot 1. The position must not be negative, or it would come back as
// a row.
MultiPlayPick FixedOrderAt(int32_t position) {
  for (size_t i = 0; i < kSlots.size(); ++i) {
    const int32_t steps = FixedSteps(kSlots[i]);
    if (position < steps) {
      // ED4 goes from row 0 straight to row 3.
      const int32_t row = kSlots[i].game == kEd4 && position > 0 ? position + 2 : position;
      return {i, row};
    }
    position -= steps;
  }
  return {0, 0};  // past the end: the sequence starts again
}

std::optional<MultiPlayPick> NextFixed(const GameChecked& checked, int32_t& position) {
  if (!AnyChecked(checked)) return std::nullopt;
  const int32_t length = FixedOrderLength();
  // A position out of range starts the order again from the first track.
  if (position < 0 || position >= length) position = 0;
  for (;;) {  // ends: some slot is checked
    const MultiPlayPick pick = FixedOrderAt(position);
    // Moved on before the check, so it ends behind the returned step; after 1160 it wraps to 0.
    // `checked` must keep its answers during the call, or the loop may not end.
    position = (position + 1) % length;
    if (checked(kSlots[pick.slot].game)) return pick;
  }
}

std::optional<MultiPlayPick> DrawRandom(const GameChecked& checked, std::mt19937& generator) {
  if (!AnyChecked(checked)) return std::nullopt;
  std::uniform_int_distribution<size_t> slots(0, kSlots.size() - 1);
  size_t slot = slots(generator);
  while (!checked(kSlots[slot].game)) slot = slots(generator);
  std::uniform_int_distribution<int32_t> rows(0, kSlots[slot].randomRows - 1);
  int32_t row = rows(generator);
  // Row 0 therefore comes up for 3 of ED4's 66 draws.
  if (IsEd4Repeat(kSlots[slot].game, row)) row = 0;
  return MultiPlayPick{slot, row};
}

bool IsTrackOf(const MultiPlaySlot& slot, int32_t row, MultiPlayOrder order) {
  const int32_t rows = order == MultiPlayOrder::kRandom ? slot.randomRows : slot.fixedRows;
  return row >= 0 && row < rows && !IsEd4Repeat(slot.game, row);
}

int32_t TracksOf(const GameChecked& checked, MultiPlayOrder order) {
  int32_t tracks = 0;
  for (const MultiPlaySlot& slot : kSlots) {
    if (!checked(slot.game)) continue;
    // With only game 19 checked this is 66 − 2 = 64 in either order.
    tracks += (order == MultiPlayOrder::kRandom ? slot.randomRows : slot.fixedRows) - (slot.game == kEd4 ? 2 : 0);
  }
  return tracks;
}

}  // namespace miravo::games
