/*
 * Computes how the rows of a list are rearranged when the selected ones are moved, dropped or
 * deleted. The rows themselves are not touched: each operation builds an order that holds, at
 * every new position, the old row that goes there, and Finish derives the new selection and
 * current row from it. Playlist::Apply carries such an order out.
 */
#include "playlist/playlist_order.h"

#include <algorithm>
#include <numeric>

namespace miravo::playlist {

namespace {

// One flag per row: selected or not.
std::vector<char> SelectedFlags(int32_t count, std::span<const int32_t> selection) {
  std::vector<char> flags(static_cast<size_t>(std::max(count, 0)), 0);
  for (const int32_t row : selection) {
    // Rows out of range are ignored and duplicates set the same flag, so a selection may come in
    // any order.
    if (row >= 0 && row < count) flags[static_cast<size_t>(row)] = 1;
  }
  return flags;
}

std::vector<int32_t> Identity(int32_t count) {
  std::vector<int32_t> order(static_cast<size_t>(std::max(count, 0)));
  std::iota(order.begin(), order.end(), 0);
  return order;
}

// Fills the selection and the current row of `r` from its order and the
// selected flags of the old rows.
Reordering Finish(std::vector<int32_t> order, const std::vector<char>& selectedOld, int32_t currentIndex) {
  Reordering r;
  r.order = std::move(order);
  for (size_t row = 0; row < r.order.size(); ++row) {
    // The flags are indexed by old row, hence the lookup through the order. With order 1, 0, 2 and
    // old row 1 selected, the new selection is row 0.
    if (selectedOld[static_cast<size_t>(r.order[row])] != 0) r.selection.push_back(static_cast<int32_t>(row));
  }
  r.currentIndex = FollowRow(r.order, currentIndex);
  return r;
}

// One pass of the up (down) button over `order`, with `selected` flags per
// new row kept in step.
void PassUp(std::vector<int32_t>& order, std::vector<char>& selected) {
  // Scanning downwards leaves a moved row behind the scan, so it rises by one place at most. With
  // rows 1 and 2 of four selected, the order becomes 1, 2, 0, 3. A selected row already at the top
  // stays.
  for (size_t i = 0; i + 1 < order.size(); ++i) {
    if (selected[i + 1] != 0 && selected[i] == 0) {
      std::swap(order[i], order[i + 1]);
      std::swap(selected[i], selected[i + 1]);
    }
  }
}

void PassDown(std::vector<int32_t>& order, std::vector<char>& selected) {
  // The test comes before the decrement: four rows give i = 3, 2, 1, and an empty order is not
  // entered.
  for (size_t i = order.size(); i-- > 1;) {
    if (selected[i - 1] != 0 && selected[i] == 0) {
      std::swap(order[i], order[i - 1]);
      std::swap(selected[i], selected[i - 1]);
    }
  }
}

Reordering Move(int32_t count, std::span<const int32_t> selection, int32_t currentIndex,
                void (*pass)(std::vector<int32_t>&, std::vector<char>&)) {
  const std::vector<char> selectedOld = SelectedFlags(count, selection);
  // The pass permutes this copy along with the order, while Finish needs the flags by old row.
  std::vector<char> selected = selectedOld;
  std::vector<int32_t> order = Identity(count);
  pass(order, selected);
  return Finish(std::move(order), selectedOld, currentIndex);
}

// The one-row pass repeated until it swaps nothing ends when no unselected
// row stands before (after) a selected one, and a swap never reorders two
// selected or two unselected rows: that is a stable partition, done at once.
Reordering Gather(int32_t count, std::span<const int32_t> selection, int32_t currentIndex, bool toTop) {
  const std::vector<char> selectedOld = SelectedFlags(count, selection);
  std::vector<int32_t> order = Identity(count);
  // Rows for which the test holds come first. With rows 1 and 3 of five selected, the top gives 1,
  // 3, 0, 2, 4 and the bottom 0, 2, 4, 1, 3.
  std::stable_partition(order.begin(), order.end(),
                        [&](int32_t row) { return (selectedOld[static_cast<size_t>(row)] != 0) == toTop; });
  return Finish(std::move(order), selectedOld, currentIndex);
}

}  // namespace

int32_t FollowRow(std::span<const int32_t> order, int32_t oldRow) {
  // −1 means no row, both on the way in and for a row the order no longer holds.
  if (oldRow < 0) return -1;
  const auto at = std::find(order.begin(), order.end(), oldRow);
  return at == order.end() ? -1 : static_cast<int32_t>(at - order.begin());
}

Reordering MoveSelectionUp(int32_t count, std::span<const int32_t> selection, int32_t currentIndex) {
  return Move(count, selection, currentIndex, PassUp);
}
Reordering MoveSelectionDown(int32_t count, std::span<const int32_t> selection, int32_t currentIndex) {
  return Move(count, selection, currentIndex, PassDown);
}
Reordering MoveSelectionToTop(int32_t count, std::span<const int32_t> selection, int32_t currentIndex) {
  return Gather(count, selection, currentIndex, true);
}
Reordering MoveSelectionToBottom(int32_t count, std::span<const int32_t> selection, int32_t currentIndex) {
  return Gather(count, selection, currentIndex, false);
}

Reordering DropSelectionAt(int32_t count, std::span<const int32_t> selection, int32_t target,
                           int32_t currentIndex) {
  const std::vector<char> selectedOld = SelectedFlags(count, selection);
  const std::vector<int32_t> identity = Identity(count);
  const auto first = std::find(selectedOld.begin(), selectedOld.end(), char{1});
  // A drop outside the list, with nothing selected or onto a selected row changes nothing. The
  // range tests must precede the flag lookup.
  if (target < 0 || target >= count || first == selectedOld.end() ||
      selectedOld[static_cast<size_t>(target)] != 0) {
    return Finish(identity, selectedOld, currentIndex);
  }
  // The first selected row decides the side: a target below it gets the block after it, a target
  // above gets it before. With rows 1 and 3 of five selected, target 2 gives 0, 2, 1, 3, 4 and
  // target 0 gives 1, 3, 0, 2, 4.
  const bool below = target > first - selectedOld.begin();

  std::vector<int32_t> block;
  std::vector<int32_t> rest;
  for (const int32_t row : identity) (selectedOld[static_cast<size_t>(row)] != 0 ? block : rest).push_back(row);
  // The target is unselected, so it is found in `rest` and stepping past it reaches the end at
  // most.
  auto at = std::find(rest.begin(), rest.end(), target);
  if (below) ++at;
  rest.insert(at, block.begin(), block.end());
  return Finish(std::move(rest), selectedOld, currentIndex);
}

Reordering DeleteRows(int32_t count, std::span<const int32_t> selection, int32_t currentIndex) {
  const std::vector<char> selectedOld = SelectedFlags(count, selection);
  std::vector<int32_t> order;
  for (const int32_t row : Identity(count)) {
    if (selectedOld[static_cast<size_t>(row)] == 0) order.push_back(row);
  }
  // No selected row is left, so the new selection is empty. Deleting row 1 of four turns current
  // row 2 into 1; deleting the current row gives −1.
  return Finish(std::move(order), selectedOld, currentIndex);
}

}  // namespace miravo::playlist
