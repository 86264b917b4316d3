#include "games/multi_play_order.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <vector>

#include "games/catalog.h"

namespace miravo::games {
namespace {

GameChecked Only(std::set<GameId> games) {
  return [games](GameId game) { return games.contains(game); };
}

// The rows a fixed walk visits, from position 0, for `steps` tracks.
std::vector<std::pair<GameId, int32_t>> Walk(const GameChecked& checked, int steps) {
  std::vector<std::pair<GameId, int32_t>> walked;
  int32_t position = 0;
  for (int i = 0; i < steps; ++i) {
    const auto pick = NextFixed(checked, position);
    if (!pick) break;
    walked.emplace_back(MultiPlaySlots()[pick->slot].game, pick->row);
  }
  return walked;
}

TEST(MultiPlayOrder, SlotsNeverReachAMovieRowOrPastTheList) {
  std::set<GameId> seen;
  for (const MultiPlaySlot& slot : MultiPlaySlots()) {
    SCOPED_TRACE(slot.game);
    EXPECT_TRUE(seen.insert(slot.game).second);
    const CatalogRules* rules = RulesOf(slot.game);
    ASSERT_NE(rules, nullptr);
    ASSERT_LE(slot.fixedRows, rules->rowCount);
    for (int32_t row = 0; row < slot.fixedRows; ++row) {
      const auto read = ReadRow(slot.game, row);
      ASSERT_TRUE(read) << row;
      // ED4's rows 1 and 2 are its movies; the order leaves them out.
      const bool ed4Movie = slot.game == 19 && (row == 1 || row == 2);
      EXPECT_EQ(read->movie, ed4Movie) << "row " << row;
    }
  }
  EXPECT_EQ(seen.size(), kMultiPlaySlotCount);
  // SC: the fixed order has one row more than the random draw.
  EXPECT_EQ(MultiPlaySlots()[3].game, 1);
  EXPECT_EQ(MultiPlaySlots()[3].randomRows, 97);
  EXPECT_EQ(MultiPlaySlots()[3].fixedRows, 98);
  EXPECT_TRUE(IsTrackOf(MultiPlaySlots()[3], 97, MultiPlayOrder::kFixed));
  EXPECT_FALSE(IsTrackOf(MultiPlaySlots()[3], 97, MultiPlayOrder::kRandom));
  EXPECT_FALSE(IsTrackOf(MultiPlaySlots()[18], 2, MultiPlayOrder::kFixed)) << "ED4's second movie";
  EXPECT_TRUE(IsTrackOf(MultiPlaySlots()[18], 3, MultiPlayOrder::kRandom));
}

TEST(MultiPlayOrder, FixedWalksEachCheckedGameInSlotOrderAndWraps) {
  struct Case {
    const char* name;
    std::set<GameId> checked;
    std::vector<std::pair<GameId, int32_t>> firstSteps;  // from the start
    int cycle;                                           // steps before the walk repeats
  };
  const std::vector<Case> cases = {
      // ED4 leaves out rows 1 and 2.
      {"ED4 alone", {19}, {{19, 0}, {19, 3}, {19, 4}, {19, 5}}, 64},
      {"YSF alone", {3}, {{3, 0}, {3, 1}, {3, 2}}, 34},
      // Slot order, not game number: YS6 (slot 0) comes before YSF and SC.
      {"SC, YSF and YS6", {1, 3, 4}, {{4, 0}, {4, 1}}, 30 + 34 + 98},
      {"XA and ED5", {10, 20}, {{10, 0}}, 24 + 98},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto walked = Walk(Only(c.checked), 2 * c.cycle + 1);
    ASSERT_EQ(walked.size(), size_t(2 * c.cycle + 1));
    for (size_t i = 0; i < c.firstSteps.size(); ++i) EXPECT_EQ(walked[i], c.firstSteps[i]) << i;
    for (int i = 0; i < c.cycle; ++i) EXPECT_EQ(walked[i], walked[i + c.cycle]) << i;
    EXPECT_EQ(walked[2 * c.cycle], walked[0]);
    std::set<std::pair<GameId, int32_t>> distinct(walked.begin(), walked.begin() + c.cycle);
    EXPECT_EQ(distinct.size(), size_t(c.cycle)) << "each track once per cycle";
    EXPECT_EQ(TracksOf(Only(c.checked), MultiPlayOrder::kFixed), c.cycle);
  }
  // The last steps of the YSF walk: row 33, then row 0 again.
  const auto ysf = Walk(Only({3}), 35);
  EXPECT_EQ(ysf[33], (std::pair<GameId, int32_t>{3, 33}));
  EXPECT_EQ(ysf[34], (std::pair<GameId, int32_t>{3, 0}));
  // SC's last fixed row, which the random draw leaves out.
  const auto sc = Walk(Only({1}), 98);
  EXPECT_EQ(sc.back(), (std::pair<GameId, int32_t>{1, 97}));
}

TEST(MultiPlayOrder, FixedPositionPassesOverUncheckedGamesAndKeepsItsPlace) {
  int32_t position = 0;
  std::set<GameId> checked = {4, 3};
  GameChecked isChecked = [&](GameId game) { return checked.contains(game); };
  for (int i = 0; i < 30; ++i) NextFixed(isChecked, position);  // YS6's 30 rows
  checked.erase(3);                                             // YSF unchecked while YS6's last track plays
  checked.insert(20);
  const auto next = NextFixed(isChecked, position);
  ASSERT_TRUE(next);
  EXPECT_EQ(MultiPlaySlots()[next->slot].game, 20);
  EXPECT_EQ(next->row, 0);
  // Nothing checked: no track, the position stays.
  checked.clear();
  const int32_t before = position;
  EXPECT_FALSE(NextFixed(isChecked, position));
  EXPECT_EQ(position, before);
  // A position outside the sequence starts it again.
  checked = {4};
  position = FixedOrderLength() + 5;
  EXPECT_EQ(NextFixed(isChecked, position), (MultiPlayPick{0, 0}));
}

TEST(MultiPlayOrder, RandomDrawsOnlyCheckedGamesWithinTheirRandomRows) {
  std::mt19937 generator(7);
  const std::set<GameId> checked = {1, 19, 16};
  std::map<GameId, std::set<int32_t>> rows;
  for (int i = 0; i < 20000; ++i) {
    const auto pick = DrawRandom(Only(checked), generator);
    ASSERT_TRUE(pick);
    rows[MultiPlaySlots()[pick->slot].game].insert(pick->row);
  }
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(*rows[1].rbegin(), 96) << "SC's row 97 is never drawn";
  EXPECT_EQ(rows[1].size(), 97u);
  EXPECT_FALSE(rows[19].contains(1));
  EXPECT_FALSE(rows[19].contains(2));
  EXPECT_EQ(rows[19].size(), 64u) << "rows 1 and 2 become row 0";
  EXPECT_EQ(rows[16].size(), 33u);
  EXPECT_EQ(TracksOf(Only(checked), MultiPlayOrder::kRandom), 97 + 64 + 33);
  EXPECT_FALSE(DrawRandom(Only({}), generator));
  // Two generators seeded alike draw alike; seeded apart they do not.
  std::mt19937 a(1), b(1), c(2);
  std::vector<MultiPlayPick> da, db, dc;
  for (int i = 0; i < 20; ++i) {
    da.push_back(*DrawRandom(Only(checked), a));
    db.push_back(*DrawRandom(Only(checked), b));
    dc.push_back(*DrawRandom(Only(checked), c));
  }
  EXPECT_EQ(da, db);
  EXPECT_NE(da, dc);
}

}  // namespace
}  // namespace miravo::games
