// How the rows of the playlist move: the four move buttons, dropping dragged
// rows on a row, and deleting. Pure functions of the row count, the selected
// rows and the current row; the window applies the result with
// Playlist::Apply and selects the rows it names.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace miravo::playlist {

// A new arrangement of the rows. Row i of the new list holds the entry that
// was at row order[i] (for a deletion, order is shorter and lists only the
// rows that stay). `selection` holds the new rows of the entries that were
// selected, ascending (empty after a deletion). `currentIndex` is the new row
// of the entry that was current, −1 when there was none or it was deleted:
// the play marker stays with its entry.
struct Reordering {
  std::vector<int32_t> order;
  std::vector<int32_t> selection;
  int32_t currentIndex = -1;

  bool operator==(const Reordering&) const = default;
};

// In all of these `selection` may come in any order; rows outside
// 0 … count − 1 and repeats are ignored. A current index outside the rows
// counts as none (−1).

// Up by one: one pass from the top, swapping each selected row with the
// unselected row above it. A block at the top stays; a block below it moves
// up as a whole, and a gap between selected rows closes by one.
Reordering MoveSelectionUp(int32_t count, std::span<const int32_t> selection, int32_t currentIndex);
// Down by one: the same pass from the bottom.
Reordering MoveSelectionDown(int32_t count, std::span<const int32_t> selection, int32_t currentIndex);
// To the top / bottom: the one-row pass repeated until it moves nothing, so
// the selected rows gather at the top (bottom) in their order.
Reordering MoveSelectionToTop(int32_t count, std::span<const int32_t> selection, int32_t currentIndex);
Reordering MoveSelectionToBottom(int32_t count, std::span<const int32_t> selection, int32_t currentIndex);

// Dragged rows dropped on row `target`. Nothing moves when `target` is no row
// (−1: the drop missed the rows) or one of the selected rows. Dropped below
// the first selected row, the selected entries move together, in their order,
// to just after the target's entry (so with all of them above the target the
// block ends at row `target`); dropped above it, they move to just before the
// target's entry (the block starts at row `target`). A selection with rows on
// both sides of the target gathers after the target's entry too.
Reordering DropSelectionAt(int32_t count, std::span<const int32_t> selection, int32_t target,
                           int32_t currentIndex);

// Removes the selected rows; the others keep their order.
Reordering DeleteRows(int32_t count, std::span<const int32_t> selection, int32_t currentIndex);

// The new row of the entry that was at `oldRow`, −1 when it is gone or
// `oldRow` was no row.
int32_t FollowRow(std::span<const int32_t> order, int32_t oldRow);

}  // namespace miravo::playlist
