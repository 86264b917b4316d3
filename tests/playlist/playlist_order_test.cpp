// The rules that move and delete the selected rows, as one table over a list
// of six rows "ABCDEF".
#include "playlist/playlist_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace miravo::playlist {
namespace {

// The operations a row of the table can name; Compute maps each to one playlist function.
enum class Op { kUp, kDown, kTop, kBottom, kDrop, kDelete };

// One row of the table: the state before the operation, then the state expected after it.
struct Case {
  const char* what;
  Op op;
  // May hold repeats, rows outside the list and rows out of order, as {7, 2, -3, 2} does.
  std::vector<int32_t> selection;
  int32_t target;  // drop row (kDrop only)
  // Row of the current entry beforehand. kNone means there is none, and a row outside the list,
  // such as 9, is expected to count as none too.
  int32_t current;
  std::string order;  // the rows afterwards, by their letters
  std::vector<int32_t> newSelection;
  // Where that same entry sits afterwards: it is followed through the move, not left at its old
  // number.
  int32_t newCurrent;
};

// Tied to the letters A to F in the table, so another count means rewriting every expected order.
constexpr int32_t kRows = 6;
constexpr int32_t kNone = -1;

// Take the drop of {1, 4} on row 2 with current row 4. B and E leave A C D F, the block goes in
// after C, and the result is ACBEDF. The selection becomes {2, 3}, and the current entry E is now
// on row 3.
const Case kCases[] = {
    // Up by one: one pass from the top.
    {"a block moves up as a whole", Op::kUp, {1, 2}, 0, kNone, "BCADEF", {0, 1}, kNone},
    {"a block at the top stays", Op::kUp, {0, 1}, 0, kNone, "ABCDEF", {0, 1}, kNone},
    {"a row at the top stays, the one below it joins it", Op::kUp, {0, 2}, 0, kNone, "ACBDEF", {0, 1}, kNone},
    {"two separate rows each move up", Op::kUp, {1, 3}, 0, kNone, "BADCEF", {0, 2}, kNone},
    {"the current entry moves with the selection", Op::kUp, {2}, 0, 2, "ACBDEF", {1}, 1},
    {"the current entry pushed down is followed", Op::kUp, {2}, 0, 1, "ACBDEF", {1}, 2},
    {"repeated and foreign rows are ignored", Op::kUp, {7, 2, -3, 2}, 0, kNone, "ACBDEF", {1}, kNone},
    {"nothing selected moves nothing", Op::kUp, {}, 0, 4, "ABCDEF", {}, 4},
    {"a current row that is no row stays none", Op::kUp, {2}, 0, 9, "ACBDEF", {1}, kNone},
    // Down by one: one pass from the bottom.
    {"a block moves down as a whole", Op::kDown, {3, 4}, 0, kNone, "ABCFDE", {4, 5}, kNone},
    {"a block at the bottom stays", Op::kDown, {4, 5}, 0, kNone, "ABCDEF", {4, 5}, kNone},
    {"a row at the bottom stays, the one above it joins it", Op::kDown, {3, 5}, 0, 5, "ABCEDF", {4, 5}, 5},
    // To the top / bottom: gathered in their order.
    {"to the top gathers in order", Op::kTop, {2, 4}, 0, 0, "CEABDF", {0, 1}, 2},
    {"to the top from the last row", Op::kTop, {5}, 0, 5, "FABCDE", {0}, 0},
    {"to the bottom gathers in order", Op::kBottom, {0, 3}, 0, 3, "BCEFAD", {4, 5}, 5},
    {"to the bottom when already there", Op::kBottom, {4, 5}, 0, kNone, "ABCDEF", {4, 5}, kNone},
    // Dropping dragged rows on row `target`.
    {"dropped below: the block ends at the target row", Op::kDrop, {1, 2}, 4, 1, "ADEBCF", {3, 4}, 3},
    {"dropped on the next row", Op::kDrop, {1}, 2, kNone, "ACBDEF", {2}, kNone},
    {"dropped below with a gap: gathered, ending at the target", Op::kDrop, {0, 2}, 5, 4, "BDEFAC", {4, 5}, 2},
    {"dropped above: the block starts at the target row", Op::kDrop, {3, 4}, 1, 1, "ADEBCF", {1, 2}, 3},
    {"dropped above with a gap: gathered, starting at the target", Op::kDrop, {3, 5}, 0, 5, "DFABCE", {0, 1}, 1},
    {"dropped on one of its own rows: nothing moves", Op::kDrop, {1, 2}, 2, 2, "ABCDEF", {1, 2}, 2},
    {"dropped on its first row: nothing moves", Op::kDrop, {1, 3}, 1, kNone, "ABCDEF", {1, 3}, kNone},
    {"dropped on its last row: nothing moves", Op::kDrop, {1, 3}, 3, kNone, "ABCDEF", {1, 3}, kNone},
    {"dropped beside the rows: nothing moves", Op::kDrop, {1}, -1, kNone, "ABCDEF", {1}, kNone},
    {"dropped past the last row: nothing moves", Op::kDrop, {1}, 6, kNone, "ABCDEF", {1}, kNone},
    {"nothing selected: nothing moves", Op::kDrop, {}, 3, kNone, "ABCDEF", {}, kNone},
    {"rows on both sides gather after the target", Op::kDrop, {1, 4}, 2, 4, "ACBEDF", {2, 3}, 3},
    // Deleting.
    {"deleting rows above the current one moves it up", Op::kDelete, {1, 3}, 0, 4, "ACEF", {}, 2},
    {"deleting the current row leaves none", Op::kDelete, {1}, 0, 1, "ACDEF", {}, kNone},
    {"deleting below the current row keeps it", Op::kDelete, {4, 5}, 0, 2, "ABCD", {}, 2},
    {"deleting nothing keeps everything", Op::kDelete, {}, 0, 3, "ABCDEF", {}, 3},
    {"deleting everything", Op::kDelete, {0, 1, 2, 3, 4, 5}, 0, 0, "", {}, kNone},
};

// Only kDrop passes on the target; the other rows of the table carry a 0 there that nothing reads.
Reordering Compute(const Case& c) {
  switch (c.op) {
    case Op::kUp: return MoveSelectionUp(kRows, c.selection, c.current);
    case Op::kDown: return MoveSelectionDown(kRows, c.selection, c.current);
    case Op::kTop: return MoveSelectionToTop(kRows, c.selection, c.current);
    case Op::kBottom: return MoveSelectionToBottom(kRows, c.selection, c.current);
    case Op::kDrop: return DropSelectionAt(kRows, c.selection, c.target, c.current);
    case Op::kDelete: return DeleteRows(kRows, c.selection, c.current);
  }
  // Each enumerator returns above, so this only gives the function a value on the path after the
  // switch.
  return {};
}

TEST(PlaylistOrder, SelectionMovesAndDeletions) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const Reordering r = Compute(c);
    std::string letters;
    // order lists old row numbers by new position, so {1, 2, 0, 3, 4, 5} spells BCADEF. After a
    // deletion it is shorter and leaves out the letters of the deleted rows.
    for (const int32_t row : r.order) letters += static_cast<char>('A' + row);
    EXPECT_EQ(letters, c.order);
    EXPECT_EQ(r.selection, c.newSelection);
    EXPECT_EQ(r.currentIndex, c.newCurrent);
  }
}

// To the top is the up-by-one pass repeated until it moves nothing; the two
// must agree for every selection of a short list.
TEST(PlaylistOrder, ToTopAndBottomEqualTheRepeatedOneRowPass) {
  constexpr int32_t kCount = 7;
  // Bit n of the mask stands for row n, so the 128 masks cover each selection of seven rows, from
  // none to all. Mask 5 gives {0, 2}.
  for (int mask = 0; mask < (1 << kCount); ++mask) {
    std::vector<int32_t> selection;
    for (int32_t row = 0; row < kCount; ++row) {
      if ((mask & (1 << row)) != 0) selection.push_back(row);
    }
    for (const bool up : {true, false}) {
      // Starts from the untouched order with the middle row current, so entries can pass it in
      // both directions. The literal must list exactly kCount rows.
      Reordering stepped{{0, 1, 2, 3, 4, 5, 6}, selection, 3};
      // In a list of seven, no row has more than six places to go, so seven passes are enough to
      // reach the end state.
      for (int pass = 0; pass < kCount; ++pass) {
        const Reordering once = up ? MoveSelectionUp(kCount, stepped.selection, stepped.currentIndex)
                                   : MoveSelectionDown(kCount, stepped.selection, stepped.currentIndex);
        std::vector<int32_t> composed;
        // A pass numbers rows by the list it was given, not by the original one, so its result is
        // looked up in the order so far. With row 2 selected, the first pass gives 0, 2, 1 and the
        // second gives 1, 0, 2; together they make 2, 0, 1.
        for (const int32_t row : once.order) composed.push_back(stepped.order[static_cast<size_t>(row)]);
        // Selection and current index already refer to the new positions and need no such lookup.
        stepped = {composed, once.selection, once.currentIndex};
      }
      const Reordering gathered =
          up ? MoveSelectionToTop(kCount, selection, 3) : MoveSelectionToBottom(kCount, selection, 3);
      EXPECT_EQ(gathered, stepped) << "mask " << mask << (up ? " up" : " down");
    }
  }
}

// Every drop keeps every entry exactly once and keeps the selected entries
// selected, in their order, as one block.
TEST(PlaylistOrder, EveryDropKeepsEachEntryOnceAndTheBlockWhole) {
  constexpr int32_t kCount = 6;
  // Starts at 1 because front() and back() below need at least one selected row.
  for (int mask = 1; mask < (1 << kCount); ++mask) {
    std::vector<int32_t> selection;
    for (int32_t row = 0; row < kCount; ++row) {
      if ((mask & (1 << row)) != 0) selection.push_back(row);
    }
    for (int32_t target = 0; target < kCount; ++target) {
      const Reordering r = DropSelectionAt(kCount, selection, target, kNone);
      std::vector<int32_t> sorted = r.order;
      std::sort(sorted.begin(), sorted.end());
      // Sorting the order must give back 0 to 5; a lost or doubled entry would show here.
      EXPECT_EQ(sorted, (std::vector<int32_t>{0, 1, 2, 3, 4, 5}));
      ASSERT_EQ(r.selection.size(), selection.size());
      std::vector<int32_t> moved;
      // Turns the new rows back into old row numbers. Dropping {1, 4} on 2 gives the order 0, 2,
      // 1, 4, 3, 5 and the selection {2, 3}, which reads back as {1, 4}.
      for (const int32_t row : r.selection) moved.push_back(r.order[static_cast<size_t>(row)]);
      EXPECT_EQ(moved, selection) << "mask " << mask << " target " << target;
      // A drop on a selected row moves nothing, so gaps may remain: {1, 3} dropped on 3 stays {1,
      // 3}. Only the other targets must give one block.
      if ((mask & (1 << target)) == 0) {
        // The rows are distinct and in order, so a span equal to their number means there is no
        // gap: {2, 3} spans 3 - 2 + 1 = 2.
        EXPECT_EQ(r.selection.back() - r.selection.front() + 1, static_cast<int32_t>(selection.size()));
      }
    }
  }
}

}  // namespace
}  // namespace miravo::playlist
