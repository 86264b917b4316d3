// The loops three games keep in the program, looked up by the request the
// player builds for a row.
#include <gtest/gtest.h>

#include "games/catalog_loops.h"

namespace miravo::games {
namespace {

TEST(CatalogLoops, RequestsFindTheirRowsLoop) {
  struct Case {
    GameId game;
    std::u16string request;
    LoopPoints loop;
  };
  const std::vector<Case> cases = {
      {10, u"XANA003.dec", {22016, 5321728 - 22016}},
      {10, u"XANA350.dec", {21120, 3056830 - 21120}},
      {10, u"XANA330.dec", {}},  // in the table with 0 and 0
      {10, u"XANA000.dec", {}},  // not in the table
      {10, u"XANA60.dec", {}},   // not three digits
      {15, u"bgm03.de2", {211049, 2479133 - 211049}},
      {15, u"bgm46.de2", {496280, 3883160 - 496280}},
      {15, u"bgm01.de2", {}},
      {15, u"bgm13.de2", {}},  // a number the table skips
      // Seconds × 44,100 truncated in double precision: 22.0138095238095 s is
      // 970,808.99… frames, so the start is 970,808.
      {16, u"dinow_01(bgm.arc)", {970808, 7045044}},
      {16, u"dinow_32(bgm.arc)", {3632948, 3480953}},
      {16, u"dinow_11(bgm.arc)", {516243, 5187210}},
      {16, u"dinow_08(bgm.arc)", {}},
      {16, u"dinow_01(wav.dat)", {}},
  };
  for (const Case& c : cases) {
    const auto loop = CatalogLoopOfRequest(c.game, c.request);
    ASSERT_TRUE(loop) << c.game;
    EXPECT_EQ(*loop, c.loop) << c.game << " " << std::string(c.request.begin(), c.request.end());
  }
  // The other games keep their loops in their data.
  for (const GameId game : {1, 11, 14, 19, -13}) EXPECT_FALSE(CatalogLoopOfRequest(game, u"XANA003.dec")) << game;
}

}  // namespace
}  // namespace miravo::games
