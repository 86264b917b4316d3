// The 25 song lists: every row's key or number against the lists the games
// show, the rows whose text is known word for word, the catalog loops, what
// the list box shows, and that every stored row fits its game's row width.
#include <gtest/gtest.h>
#include <iconv.h>

#include <string>
#include <vector>

#include "games/catalog.h"
#include "platform/cp932.h"
#include "platform/text_fields.h"
#include "platform/utf.h"

namespace miravo::games {
namespace {

// Text is compared and printed as UTF-8, so a failing check shows readable Japanese instead of
// UTF-16 unit values.
std::string U8(std::u16string_view s) { return platform::Utf16ToUtf8(s); }

// Splits "a, b" at ", ".
std::vector<std::u16string> SplitList(std::u16string_view list) {
  // The end is clamped to the list's size when no ", " is left, and the step of 2 then carries
  // `at` past the size and ends the loop. "a, b" gives "a" at 0 and "b" at 3, then stops at 6. An
  // empty list still gives one empty item, because the loop condition is `<=`.
  std::vector<std::u16string> items;
  for (size_t at = 0; at <= list.size();) {
    const size_t end = std::min(list.find(u", ", at), list.size());
    items.emplace_back(list.substr(at, end - at));
    at = end + 2;
  }
  return items;
}

// ASCII digits only: full-width digits don't count as part of a number.
bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// "010 … 012" → 010, 011, 012; "ys100_44 … ys102_44" → ys100_44, ys101_44,
// ys102_44: the whole run of digits in which the two keys differ counts up,
// keeping its width.
std::vector<std::u16string> ExpandRun(const std::u16string& first, const std::u16string& last) {
  // The common beginning is cut back to the start of a digit run, so that the number is counted
  // whole. "ys109_44" and "ys111_44" share "ys1", but the head shrinks to "ys"; otherwise 09 would
  // be counted up to 11 with the hundreds digit left outside.
  size_t head = 0;
  while (head < first.size() && head < last.size() && first[head] == last[head]) ++head;
  while (head > 0 && IsDigit(first[head - 1])) --head;
  // The common ending is treated the same way from the other side. "p_01ys2" and "p_31ys2" share
  // "1ys2"; the leading 1 belongs to the number, so the tail shrinks to "ys2" and the numbers are
  // 01 and 31.
  size_t tail = 0;
  // Subtracting the head keeps the two parts from overlapping when the keys share most of their
  // characters.
  while (tail < first.size() - head && tail < last.size() - head &&
         first[first.size() - 1 - tail] == last[last.size() - 1 - tail]) {
    ++tail;
  }
  while (tail > 0 && IsDigit(first[first.size() - tail])) --tail;
  const std::u16string from = first.substr(head, first.size() - head - tail);
  const std::u16string to = last.substr(head, last.size() - head - tail);
  // Both ends need the same width, because each key made below is padded to the width of the
  // first.
  EXPECT_EQ(from.size(), to.size()) << U8(first) << " … " << U8(last);
  std::vector<std::u16string> keys;
  // Both ends are read as decimal numbers despite leading zeros, and the last one is included: 010
  // to 012 gives 10, 11 and 12.
  for (int n = platform::LeadingDecimal(std::u16string_view(from));
       n <= platform::LeadingDecimal(std::u16string_view(to)); ++n) {
    std::string digits = std::to_string(n);
    // Fills up with zeros on the left: 10 in a run that began with "010" becomes "010" again. The
    // `min` keeps the unsigned subtraction from wrapping when a number is wider than the first
    // key's digits.
    digits.insert(0, from.size() - std::min(from.size(), digits.size()), '0');
    // The digits are plain ASCII, so each char can be widened to a UTF-16 unit as it is.
    keys.push_back(first.substr(0, head) + std::u16string(digits.begin(), digits.end()) +
                   first.substr(first.size() - tail));
  }
  return keys;
}

// The compact key list of a game: runs "a … b", movie rows "★" or "★ ×n".
std::vector<std::u16string> ExpandKeys(std::u16string_view list) {
  std::vector<std::u16string> keys;
  for (const std::u16string& item : SplitList(list)) {
    if (item.starts_with(u"★")) {
      // In "★ ×2" the star, the blank and the "×" are one UTF-16 unit each, so the count begins at
      // index 3. A star alone means one movie row.
      const int count = item.size() > 1 ? platform::LeadingDecimal(std::u16string_view(item).substr(3)) : 1;
      keys.insert(keys.end(), static_cast<size_t>(count), u"★");
    } else if (const size_t dots = item.find(u" … "); dots != std::u16string::npos) {
      // The separator " … " is three units long, hence the step of 3 to the second key.
      const auto run = ExpandRun(item.substr(0, dots), item.substr(dots + 3));
      keys.insert(keys.end(), run.begin(), run.end());
    } else {
      keys.push_back(item);
    }
  }
  return keys;
}

// The table of the next test is written in this short form, so the expansion is checked by itself
// first; a mistake in it would otherwise look like a mistake in the catalogs.
TEST(Catalog, KeyListExpansionCountsTheDifferingDigits) {
  EXPECT_EQ(ExpandKeys(u"001, 010 … 012, ★ ×2"),
            (std::vector<std::u16string>{u"001", u"010", u"011", u"012", u"★", u"★"}));
  // The digit run nearest the difference is what counts: in "E4G02 … E4G03" the G stops the
  // search, so the 4 stays in the fixed beginning. In "ED3925DA … ED3926DA" the whole of 3925
  // counts up, with "DA" kept behind it.
  EXPECT_EQ(ExpandKeys(u"ys109_44 … ys111_44, ED3925DA … ED3926DA, E4G02 … E4G03, ★"),
            (std::vector<std::u16string>{u"ys109_44", u"ys110_44", u"ys111_44", u"ED3925DA", u"ED3926DA", u"E4G02",
                                         u"E4G03", u"★"}));
}

// Every row of every game: the key or number that choosing it gives, in
// list order, as the games' lists have them.
TEST(Catalog, EveryRowHasItsKeyInListOrder) {
  struct Case {
    GameId game;
    // Stated apart from the key list, so that a key forgotten or doubled in the short form shows
    // up as a wrong count.
    int32_t rows;
    // In the form ExpandKeys reads. A star stands where a movie row stands, which need not be at
    // the end of the list.
    std::u16string_view keys;
  };
  // The counts can be followed by hand. Game 2 has 1 + 9 + 3 + 6 + 1 + 7 + 1 + 6 + 5 + 8 + 8 = 55
  // music rows, and its four movie rows make 59. A repeated key, such as the two ED3940DA of game
  // 18, is meant as two rows and has to stay doubled.
  const Case cases[] = {
      {1, 108,
       u"001, 010 … 012, 015 … 018, 100 … 108, 110 … 113, 200 … 202, 210, 300 … 305, 310 … 316, 400, 402 … 408, 410, 420 … 429, 500 … 505, 510 … 514, 516 … 523, 530 … 537, 540 … 544, 546 … 552, 554, 556, ★ ×10"},
      {2, 59,
       u"001, 100 … 108, 200 … 202, 300 … 305, 400, 402 … 408, 410, 500 … 505, 510 … 514, 516 … 523, 530 … 537, ★ ×4"},
      {3, 34, u"01 … 34"},
      {4, 30, u"01 … 30"},
      {5, 48, u"001 … 040, ★ ×8"},
      {6, 147,
       u"001, 020 … 022, 024, 100 … 108, 110 … 113, 120 … 123, 200 … 202, 210, 300 … 305, 310 … 316, 320 … 325, 330 … 334, 400, 402 … 408, 410, 420 … 440, 500 … 505, 510 … 514, 516 … 523, 530 … 537, 540 … 544, 546 … 552, 554, 556, 560 … 574, 581 … 584, 586, ★ ×6"},
      {7, 67,
       u"000 … 004, 006 … 008, 100 … 106, 108, 109, 200 … 203, 205 … 212, 300, 301, 304 … 308, 400 … 417, 500 … 510, ★ ×2"},
      {8, 75,
       u"p_00ys1 … p_15ys1, p_34ys1, p_35ys1, p_37ys1 … p_42ys1, o_00ys1 … o_15ys1, o_34ys1, o_35ys1, o_37ys1 … o_42ys1, ys100_44 … ys115_44, ys134_44, ys135_44, ys137_44 … ys142_44, ★ ×3"},
      {9, 102,
       u"p_01ys2 … p_31ys2, o_01ys2 … o_31ys2, 01ys248, 02ys236, 03ys205, 04ys225, 05ys226, 06ys228, 07ys201, 08ys220, 09ys249, 10ys241, 11ys244, 12ys242, 13ys203, 14ys243, 15ys232, 16ys240, 17ys233, 18ys245, 19ys223, 20ys235, 21ys234, 22ys246, 23ys221, 24ys207, 25ys218, 26ysn001, 27ysi001, 28yss003, 29ys124, 30ys121, 31ys116, ★ ×9"},
      {10, 26,
       u"003, 000, 004, 010, 030, 020, 100, 040, 050, 330, 070, 340, 080, 110, 090, 320, 200, 210, 310, 001, 002, 350, 300, 060, ★ ×2"},
      {11, 26, u"YS1&2, ys100 … ys115, ys134, ys135, ys137 … ys142, ★"},
      {12, 33,
       u"01ys248, 02ys236, 03ys205, 04ys225, 05ys226, 06ys228, 07ys201, 08ys220, 09ys249, 10ys241, 11ys244, 12ys242, 13ys203, 14ys243, 15ys232, 16ys240, 17ys233, 18ys245, 19ys223, 20ys235, 21ys234, 22ys246, 23ys221, 24ys207, 25ys218, 26ysn001, 27ysi001, 28yss003, 29ys124, 30ys121, 31ys116, ★ ×2"},
      {13, 76,
       u"SSO001 … SSO004, SSO008, SSO059, SSO005 … SSO007, SSO009 … SSO030, SSO060, SSO031 … SSO035, SSO064, SSO036 … SSO058, SSO066, SSO080, SSO081, SSO083 … SSO093, SSO082"},
      {14, 36,
       u"bgm44, bgm35, bgm03, bgm01, bgm13, bgm12, bgm06, bgm07, bgm70, bgm72, bgm27, bgm60, bgm16, bgm18, bgm19, bgm21, bgm50, bgm10, bgm26, bgm71, bgm14, bgm15, bgm08, bgm22, bgm09, bgm74, bgm36, bgm30 … bgm34, bgm77, bgm75, bgm76, boss"},
      {15, 41,
       u"bgm01, bgm08, bgm03, bgm05, bgm06, bgm04, bgm09, bgm11, bgm15, bgm07, bgm36, bgm12, bgm14, bgm10, bgm17, bgm18, bgm43, bgm21, bgm27, bgm22 … bgm25, bgm20, bgm26, bgm28, bgm39, bgm29, bgm30, bgm45, bgm31, bgm46, bgm32, bgm38, bgm35, bgm40, bgm42, bgm02, bgm33, bgm44, ★"},
      {16, 34, u"dinow_01 … dinow_33, ★"},
      {17, 42,
       u"VT01DA, VT03DA, VT05DA, VT13DA, VT32DA, VT04DA, VT14DA, VT19DA, VT15DA, VT16DA, VT27DA, VT18DA, VT28DA, VT06DA, VT07DA, VT33DA, VT08DA, VT09DA, VT17DA, VT10DA, VT30DA, VT11DA, VT12DA, VT34DA, VT20DA, VT39DA … VT41DA, VT21DA, VT22DA, VT35DA, VT02DA, VT36DA, VT31DA, VT38DA, VT43DA … VT49DA"},
      {18, 67,
       u"ED3940DA, ED3940DA, ED3200DA, ED3201DA, ED3104DA, ED3106DA, ED3111DA, ED3101DA, ED3112DA, ED3110DA, ED3103DA, ED3119DA, ED3102DA, ED3107DA, ED3203DA, ED3120DA, ED3113DA, ED3108DA, ED3121DA, ED3100DA, ED3302DA, ED3300DA, ED3116DA, ED3403DA, ED3400DA, ED3117DA, ED3402DA, ED3115DA, ED3401DA, ED3405DA, ED3404DA, ED3105DA, ED3118DA, ED3000DA, ED3501DA, ED3502DA, ED3109DA, ED3700DA, ED3506DA, ED3500DA, ED3601DA, ED3604DA, ED3600DA, ED3602DA, ED3603DA, ED3800DA, ED3801DA, ED3803DA, ED3802DA, ED3114DA, ED3900DA, ED3504DA, ED3902DA, ED3920DA, ED3923DA, ED3924DA, ED3503DA, ED3921DA, ED3925DA … ED3928DA, ED3505DA, ED3507DA, ED3930DA … ED3932DA"},
      {19, 66,
       u"E4S00, ★ ×2, E4B01, E4N28, E4A00, E4S02, E4S04, E4N00, E4S05, E4S13, E4A01, E4A02, E4N01, E4S17, E4C01, E4N17, E4S06, E4S14, E4S28, E4S18, E4S07, E4N24, E4S01, E4C00, E4S15, E4S24, E4C03, E4S03, E4S11, E4S25, E4N14, E4N20, E4N25, E4N19, E4N99, E4N22, E4N12, E4E00, E4E01, E4N10, E4N11, E4N29, E4D00, E4N80, E4N15, E4N33, E4N23, E4S10, E4S08, E4N13, E4N27, E4S19, E4N81, E4G06, E4N32, E4G00, E4G02 … E4G05, E4N30, E4N34, E4N31, E4N26, E4N35"},
      {20, 98,
       u"ED5WV002, ED5WV065, ED5WV020, ED5WV030, ED5WV006, ED5WV068, ED5WV036, ED5WV041, ED5WV012, ED5WV011, ED5WV024, ED5WV081, ED5WV015, ED5WV033, ED5WV052, ED5WV053, ED5WV031, ED5WV034, ED5WV023, ED5WV061, ED5WV107, ED5WV084, ED5WV013, ED5WV089, ED5WV025, ED5WV022, ED5WV055, ED5WV056, ED5WV079, ED5WV067, ED5WV108, ED5WV058, ED5WV050, ED5WV057, ED5WV016, ED5WV010, ED5WV037, ED5WV059, ED5WV080, ED5WV086, ED5WV076, ED5WV077, ED5WV021, ED5WV083, ED5WV035, ED5WV045, ED5WV044, ED5WV038, ED5WV090, ED5WV093, ED5WV042, ED5WV073, ED5WV088, ED5WV048, ED5WV085, ED5WV032, ED5WV019, ED5WV026, ED5WV071, ED5WV008, ED5WV070, ED5WV047, ED5WV017, ED5WV018, ED5WV007, ED5WV110 … ED5WV113, ED5WV116, ED5WV069, ED5WV118, ED5WV119, ED5WV001, ED5WV100 … ED5WV106, ED5WV062, ED5WV074, ED5WV096, ED5WV095, ED5WV066, ED5WV097, ED5WV078, ED5WV003, ED5WV060, ED5WV063, ED5WV064, ED5WV087, ED5WV092, ED5WV094, ED5WV098, ED5WV099, ED5WV109"},
      {-11, 39,
       u"Mc000, Mc001, Mc003, Mc011, Mc002, Mc013, Mc014, Mc004, Mc015, Mc005, Mc016, Mc006, Mc017, Mc007, Mc018, Mc008, Mc019 … Mc022, Mc012, Mc023 … Mc028, Mc075, ★ ×11"},
      {-12, 42, u"z001 … z039, z041, z042, z050"},
      {-13, 83, u"★, 02 … 82, 84"},
      {-14, 48,
       u"42, 01, 27, 12, 48, 49, 39, 38, 47, 05, 51, 08, 03, 02, 35, 36, 29, 50, 07, 22, 45, 13, 53, 14, 15, 46, 11, 19, 10, 04, 31, 30, 21, 41, 37, 54, 09, 20, 06, 16, 32, 23, 34, ★, 40, ★ ×3"},
      {-15, 53,
       u"41, 41, 45, 44, 16, 12, 01, 11, 19, 48, 36, 18, 34, 08, 09, 25, 22, 20, 21, 39, 30, 32, 13, 33, 47, 15, 03, 23, 07, 27 … 29, 10, 14, 06, 02, 38, 24, 37, 26, 04, 17, 46, 05, 31, 40, 42, 56, 60, ★ ×3, 35"},
  };
  // A game added to the registry without a key list here fails at once instead of going unchecked.
  ASSERT_EQ(std::size(cases), AllGames().size());
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "game " << c.game);
    const CatalogRules* rules = RulesOf(c.game);
    ASSERT_NE(rules, nullptr);
    EXPECT_EQ(rules->rowCount, c.rows);
    const auto expected = ExpandKeys(c.keys);
    // Both sizes are settled before the loop, which uses one row index for the expected keys and
    // for the stored texts.
    ASSERT_EQ(expected.size(), static_cast<size_t>(c.rows));
    ASSERT_EQ(CatalogTexts(c.game).size(), static_cast<size_t>(c.rows));
    for (int32_t i = 0; i < c.rows; ++i) {
      SCOPED_TRACE(testing::Message() << "row " << i);
      const auto row = ReadRow(c.game, i);
      ASSERT_TRUE(row);
      EXPECT_EQ(row->row, i);
      EXPECT_EQ(row->text, CatalogTexts(c.game)[static_cast<size_t>(i)]);
      const std::u16string& key = expected[static_cast<size_t>(i)];
      // Checked in both directions: a starred row has to be a movie, and a row with a key must not
      // be one.
      EXPECT_EQ(row->movie, key == u"★") << U8(row->text);
      // Two ways of reading a row: text keys, whose number is 0, and numeric keys, which give a
      // number as well.
      const bool numbered = rules->keyForm != KeyForm::kText;
      // A negative `rowNumberFrom` means that no row of the game is numbered by its index. From
      // the given row on, the index takes the place of whatever number the text holds.
      const bool indexNumber = rules->rowNumberFrom >= 0 && i >= rules->rowNumberFrom;
      // This case comes first because a movie row past the limit would also meet the next
      // condition, which expects 0. Row 98 of game 1 is such a movie row and has to read 98.
      if (numbered && indexNumber) {
        EXPECT_EQ(row->number, i);
        EXPECT_EQ(U8(row->key), std::to_string(i));
      } else if (row->movie && numbered) {
        // A movie text starts with a star and not with a digit, so there is no number to read: the
        // key is empty and the number is 0.
        EXPECT_EQ(row->number, 0);
        EXPECT_EQ(row->key, u"");
      } else if (row->movie) {
        // Only the lists keyed by two characters give their movie rows the key "★".
        if (rules->keyChars == 2) {
          EXPECT_EQ(row->key, u"★");
        }
        // In the other text-keyed lists a movie row's key is cut from its own text, such as
        // "★オープニ" in game 15. That can't be worked out from the star in the table, so the key is
        // checked in the next test instead.
        EXPECT_EQ(row->number, 0);
      } else {
        EXPECT_EQ(U8(row->key), U8(key));
        const int32_t shown = platform::LeadingDecimal(std::u16string_view(key));
        // The three key forms side by side: a text key gives 0, "22" in a list that counts from
        // one gives 21, and any other number stands as it is shown, "010" giving 10.
        EXPECT_EQ(row->number, !numbered ? 0 : rules->keyForm == KeyForm::kNumberMinusOne ? shown - 1 : shown);
      }
      // Built-in titles are never empty and never begin or end with a blank.
      ASSERT_FALSE(row->title.empty()) << U8(row->text);
      // Only the half-width blank is meant. The check for an empty title above has to stay fatal,
      // since `front` and `back` of an empty string are undefined.
      EXPECT_NE(row->title.front(), u' ') << U8(row->text);
      EXPECT_NE(row->title.back(), u' ') << U8(row->text);
    }
  }
}

TEST(Catalog, TellingRowsReadAsTheGamesShowThem) {
  struct Case {
    GameId game;
    int32_t row;
    std::u16string_view text;
    // For a row numbered by its index this is the index as text, such as "98", although the row
    // itself shows no number.
    std::u16string_view key;
    int32_t number;
    // What is left after the key and its separator. In game 1 the tag "--/SC " between the two is
    // dropped as well.
    std::u16string_view title;
  };
  // Text keys are a fixed number of leading characters with blanks at the end removed. Eight
  // characters of game 8 give "p_00ys1" without its blank, the full "ys100_44", and "★オープニング[" for
  // a movie row, while the title of that movie row still begins right after the star. Five
  // characters of "★OP1 朱紅い雫" in game 19 leave "★OP1" in the same way.
  const Case cases[] = {
      {1, 0, u"001 --/SC 風を共に舞う気持ち SC Ver", u"001", 1, u"風を共に舞う気持ち SC Ver"},
      {1, 1, u"010 --/SC トラック 002", u"010", 10, u"トラック 002"},
      {1, 98, u"★FALCOMロゴ動画", u"98", 98, u"FALCOMロゴ動画"},
      {1, 100, u"★エンディング動画", u"100", 100, u"エンディング動画"},
      {1, 107, u"★動画7", u"107", 107, u"動画7"},
      {2, 0, u"001 風を共に舞う気持ち", u"001", 1, u"風を共に舞う気持ち"},
      {2, 58, u"★次作予告動画", u"58", 58, u"次作予告動画"},
      {3, 0, u"01.Dancing on the road(不明)", u"01", 0, u"Dancing on the road(不明)"},
      {3, 21, u"22.トラック 022", u"22", 21, u"トラック 022"},
      {4, 0, u"01.タイトル/ロード", u"01", 0, u"タイトル/ロード"},
      {4, 1, u"02.オープニング(動画あり)", u"02", 1, u"オープニング(動画あり)"},
      {5, 0, u"001 タイトル<THE GUIDANCE OF A WHITE TOWER>", u"001", 1,
       u"タイトル<THE GUIDANCE OF A WHITE TOWER>"},
      {5, 40, u"★FALCOMロゴ動画", u"40", 40, u"FALCOMロゴ動画"},
      {5, 41, u"★動画2", u"41", 41, u"動画2"},
      {6, 0, u"001◆風を共に舞う気持ち SC Ver", u"001", 1, u"風を共に舞う気持ち SC Ver"},
      // A full-width space as the separator: the title begins after it.
      {6, 5, u"100　地方都市ロレント", u"100", 100, u"地方都市ロレント"},
      // Stars inside a music row's title make no movie row.
      {6, 37, u"315　★効果音★", u"315", 315, u"★効果音★"},
      // A movie row before the rows numbered by their index reads 0.
      {6, 141, u"★FALCOMロゴ動画", u"", 0, u"FALCOMロゴ動画"},
      {6, 142, u"★動画2", u"142", 142, u"動画2"},
      {7, 0, u"000 限りなき冒険の新天地", u"000", 0, u"限りなき冒険の新天地"},
      {7, 65, u"★オープニング", u"", 0, u"オープニング"},
      {8, 0, u"p_00ys1 [PC88] Ys -Opening-", u"p_00ys1", 0, u"[PC88] Ys -Opening-"},
      // An 8-character key: the blank after it is no part of the title.
      {8, 48, u"ys100_44 トラック 049", u"ys100_44", 0, u"トラック 049"},
      {8, 72, u"★オープニング[PC88]", u"★オープニング[", 0, u"オープニング[PC88]"},
      {9, 0, u"p_01ys2 [PC88] TO MAKE THE END OF BATTLE", u"p_01ys2", 0, u"[PC88] TO MAKE THE END OF BATTLE"},
      {9, 93, u"★オープニング[PC88]", u"★オープニング[", 0, u"オープニング[PC88]"},
      {10, 0, u"003 Two love", u"003", 3, u"Two love"},
      {10, 24, u"★ファルコムロゴ", u"", 0, u"ファルコムロゴ"},
      {10, 25, u"★動画2", u"25", 25, u"動画2"},
      // Row 0 of game 11: the whole row is its title; its file is "YS1&2_44.wav".
      {11, 0, u"YS1&2OP", u"YS1&2", 0, u"YS1&2OP"},
      {11, 1, u"ys100 Ys -Opening-", u"ys100", 0, u"Ys -Opening-"},
      {12, 0, u"01ys248 TO MAKE THE END OF BATTLE", u"01ys248", 0, u"TO MAKE THE END OF BATTLE"},
      {12, 25, u"26ysn001 トラック 026", u"26ysn001", 0, u"トラック 026"},
      {12, 31, u"★オープニング1", u"★オープニング1", 0, u"オープニング1"},
      {13, 0, u"SSO001 オープニング", u"SSO001", 0, u"オープニング"},
      {14, 0, u"bgm44 浮遊大陸アルジェス　-Instroduction-", u"bgm44", 0, u"浮遊大陸アルジェス　-Instroduction-"},
      {14, 35, u"boss  トラック 036", u"boss", 0, u"トラック 036"},
      {15, 0, u"bgm01 ぐるぐるTonight", u"bgm01", 0, u"ぐるぐるTonight"},
      {15, 40, u"★オープニング", u"★オープニ", 0, u"オープニング"},
      {16, 0, u"dinow_01 失われしものたち", u"dinow_01", 0, u"失われしものたち"},
      {16, 33, u"★オープニング", u"★オープニング", 0, u"オープニング"},
      {17, 0, u"VT01DA Brandish4 -OP-", u"VT01DA", 0, u"Brandish4 -OP-"},
      // One key, two rows: the loader tells them apart by their titles.
      {18, 0, u"ED3940DA 白き魔女ゲルド", u"ED3940DA", 0, u"白き魔女ゲルド"},
      {18, 1, u"ED3940DA もうひとつの英雄たちの物語", u"ED3940DA", 0, u"もうひとつの英雄たちの物語"},
      {19, 0, u"E4S00 朱紅い雫　-memoria-", u"E4S00", 0, u"朱紅い雫　-memoria-"},
      {19, 1, u"★OP1 朱紅い雫　-伝承-（オープニングムービー）", u"★OP1", 0,
       u"OP1 朱紅い雫　-伝承-（オープニングムービー）"},
      {19, 2, u"★動画2", u"★動画2", 0, u"動画2"},
      {20, 0, u"ED5WV002 Leone Fredrik Richter \"海の檻歌\"", u"ED5WV002", 0,
       u"Leone Fredrik Richter \"海の檻歌\""},
      {-11, 0, u"Mc000 愛的廃墟", u"Mc000", 0, u"愛的廃墟"},
      {-11, 28, u"★ファルコムロゴ", u"★ファルコ", 0, u"ファルコムロゴ"},
      {-12, 0, u"z001 Brieging(ゼフィールファルコン作戦会議)", u"z001", 0,
       u"Brieging(ゼフィールファルコン作戦会議)"},
      {-13, 0, u"★OPEN YOUR EYES", u"★", 0, u"OPEN YOUR EYES"},
      {-13, 1, u"02 罪の子らの賛美歌", u"02", 0, u"罪の子らの賛美歌"},
      {-14, 0, u"42 永遠的旋律", u"42", 0, u"永遠的旋律"},
      {-14, 43, u"★盡頭", u"★", 0, u"盡頭"},
      {-15, 0, u"41 主題曲：界線(日本語Ver)", u"41", 0, u"主題曲：界線(日本語Ver)"},
      {-15, 1, u"41 主題曲：界線(中国Ver)", u"41", 0, u"主題曲：界線(中国Ver)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "game " << c.game << " row " << c.row);
    const auto row = ReadRow(c.game, c.row);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->game, c.game);
    EXPECT_EQ(U8(row->text), U8(c.text));
    EXPECT_EQ(U8(row->key), U8(c.key));
    EXPECT_EQ(row->number, c.number);
    EXPECT_EQ(U8(row->title), U8(c.title));
    EXPECT_EQ(row->movie, c.text.starts_with(u"★"));
  }
}

// The reading rules on rows of our own making, for the cases no stored row shows.
TEST(Catalog, RowRulesOnRowsOfOwnMaking) {
  struct Case {
    GameId game;
    int32_t row;
    std::u16string_view text;
    std::u16string_view key;
    int32_t number;
    std::u16string_view title;
  };
  // Pairs of rows show where the games differ. The same "★AB" has no title in game 6 but the title
  // "AB" in game 5, and blanks at the end are dropped in game 8 but kept in game 13. In game 9 the
  // key takes eight characters and one blank goes, so the second blank stays in " Title".
  const Case cases[] = {
      // Games 1 and 6: a row of at most 3 characters has no title, even a movie row.
      {6, 0, u"★AB", u"", 0, u""},
      {1, 0, u"001", u"001", 1, u""},
      {5, 0, u"★AB", u"", 0, u"AB"},
      {6, 0, u"001◆A", u"001", 1, u"A"},
      // Leading blanks before a number are skipped; reading stops at a non-digit.
      {7, 0, u" 12 X", u"12", 12, u"X"},
      {2, 0, u"7a  X", u"7", 7, u"X"},
      {2, 60, u"★Z", u"60", 60, u"Z"},
      // Games 8, 9 and 12: trailing blanks go, and one leading blank only.
      {8, 0, u"ys100_44 Title   ", u"ys100_44", 0, u"Title"},
      {9, 0, u"ys100_44  Title", u"ys100_44", 0, u" Title"},
      {12, 0, u"01ys248 Title ", u"01ys248", 0, u"Title"},
      // Other games keep the title as it stands.
      {13, 0, u"SSO001 Title  ", u"SSO001", 0, u"Title  "},
      {11, 3, u"ys102 T", u"ys102", 0, u"T"},
      {-13, 5, u"★X", u"★", 0, u"X"},
      {19, 5, u"★X", u"★X", 0, u"X"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "game " << c.game << ": " << U8(c.text));
    // The text is handed in, so the row number serves only for the numbering rules. Row 60 of game
    // 2 is past its 59 stored rows and still has to be read.
    const auto row = ReadRowText(c.game, c.row, c.text);
    ASSERT_TRUE(row);
    EXPECT_EQ(U8(row->key), U8(c.key));
    EXPECT_EQ(row->number, c.number);
    EXPECT_EQ(U8(row->title), U8(c.title));
  }
  // An unknown game and a negative row are refused even though the text by itself could be read.
  EXPECT_FALSE(ReadRowText(0, 0, u"001 A"));
  EXPECT_FALSE(ReadRowText(1, -1, u"001 A"));
}

TEST(Catalog, GamesTenFifteenAndSixteenCarryTheirCatalogLoops) {
  struct Case {
    GameId game;
    int32_t row;
    // Three answers are told apart: no value when the game has no catalog loops, 0 and 0 when it
    // has them but this row doesn't loop, and otherwise a start and a length.
    std::optional<LoopPoints> loop;
  };
  // Written as end minus start where the end is the known number: row 0 of game 10 loops from
  // 22016 to 5321728, a length of 5299712.
  const Case cases[] = {
      {10, 0, LoopPoints{22016, 5321728 - 22016}},    // number 3
      {10, 9, LoopPoints{}},                          // 330: in the table with 0 and 0
      {10, 1, LoopPoints{}},                          // 000: not in the table
      {10, 24, LoopPoints{}},                         // a movie row reads 0
      {10, 25, LoopPoints{}},                         // numbered by its index, 25
      {15, 0, LoopPoints{}},                          // bgm01
      {15, 2, LoopPoints{211049, 2479133 - 211049}},  // bgm03
      {15, 40, LoopPoints{}},                         // the movie row
      {16, 0, LoopPoints{970808, 7045044}},           // dinow_01, from seconds
      {16, 31, LoopPoints{3632948, 3480953}},         // dinow_32
      {16, 33, LoopPoints{}},                         // the movie row
      {1, 0, std::nullopt},
      {14, 0, std::nullopt},
      {-15, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto row = ReadRow(c.game, c.row);
    ASSERT_TRUE(row);
    // An empty optional is not equal to one that holds 0 and 0, so this also notices a game that
    // wrongly reports a loop table.
    EXPECT_EQ(row->catalogLoop, c.loop) << "game " << c.game << " row " << c.row;
  }
}

TEST(Catalog, ListShowsPrefixedMusicRowsAndBareMovieRows) {
  struct Case {
    GameId game;
    int32_t row;
    // No value means that the row keeps its own title.
    std::optional<std::u16string_view> title;
    std::u16string_view shown;
  };
  // The list puts the game's prefix before a music row and leaves a movie row bare: "001" in game
  // 1 is shown as "ED6001", "★FALCOMロゴ動画" stays as it is. A new title leaves everything before the
  // old one in place, including the "--/SC " tag or a full-width separator. Row 0 of game 11 is
  // all title, so nothing of it remains.
  const Case cases[] = {
      {5, 0, std::nullopt, u"YSO_001 タイトル<THE GUIDANCE OF A WHITE TOWER>"},
      {5, 40, std::nullopt, u"★FALCOMロゴ動画"},
      {1, 0, std::nullopt, u"ED6001 --/SC 風を共に舞う気持ち SC Ver"},
      {7, 0, std::nullopt, u"ZW2_000 限りなき冒険の新天地"},
      {10, 0, std::nullopt, u"XANA003 Two love"},
      {3, 0, std::nullopt, u"01.Dancing on the road(不明)"},
      {18, 1, std::nullopt, u"ED3940DA もうひとつの英雄たちの物語"},
      // A title from a title file replaces the row's title part only.
      {1, 0, u"新しい題", u"ED6001 --/SC 新しい題"},
      {6, 5, u"新しい題", u"ED6100　新しい題"},
      {8, 48, u"新しい題", u"ys100_44 新しい題"},
      {11, 0, u"新しい題", u"新しい題"},
      {-14, 43, u"新しい題", u"★新しい題"},
      {1, 100, u"新しい題", u"★新しい題"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(U8(ListText(c.game, c.row, c.title)), U8(c.shown)) << "game " << c.game << " row " << c.row;
  }
}

// Games 1 and 2 show fixed movie texts after their music rows; the catalogs
// hold the same texts, so a chosen movie row reads what the list showed.
TEST(Catalog, FixedMovieTextsOfGamesOneAndTwoAreTheirCatalogRows) {
  // These texts are repeated here on purpose, so that the list and the catalog are both held
  // against something outside themselves.
  const std::u16string_view sc[] = {u"★FALCOMロゴ動画",
                                    u"★オープニング動画",
                                    u"★エンディング動画",
                                    u"★動画1",
                                    u"★動画2",
                                    u"★動画3",
                                    u"★動画4",
                                    u"★動画5",
                                    u"★動画6",
                                    u"★動画7"};
  const std::u16string_view fc[] = {u"★FALCOMロゴ動画", u"★オープニング動画", u"★エンディング動画",
                                    u"★次作予告動画"};
  for (size_t i = 0; i < std::size(sc); ++i) {
    // Game 1 has 108 rows, the last ten of them movies, so the first movie row is 108 - 10 = 98.
    const auto row = static_cast<int32_t>(98 + i);
    EXPECT_EQ(U8(ListText(1, row)), U8(sc[i]));
    EXPECT_EQ(U8(CatalogTexts(1)[static_cast<size_t>(row)]), U8(sc[i]));
  }
  for (size_t i = 0; i < std::size(fc); ++i) {
    // Likewise 59 - 4 = 55 for game 2.
    const auto row = static_cast<int32_t>(55 + i);
    EXPECT_EQ(U8(ListText(2, row)), U8(fc[i]));
    EXPECT_EQ(U8(CatalogTexts(2)[static_cast<size_t>(row)]), U8(fc[i]));
  }
}

TEST(Catalog, RowsOutsideAListAndUnknownGamesGiveNothing) {
  EXPECT_EQ(RulesOf(0), nullptr);
  // 21 and, below, -16 lie one step beyond the highest and the lowest game number.
  EXPECT_EQ(RulesOf(21), nullptr);
  EXPECT_TRUE(CatalogTexts(-16).empty());
  EXPECT_FALSE(ReadRow(0, 0));
  EXPECT_FALSE(ReadRow(1, -1));
  // The row count itself is the first row outside the list; the next but one line shows that 107
  // is still inside.
  EXPECT_FALSE(ReadRow(1, 108));
  EXPECT_TRUE(ReadRow(1, 107));
  EXPECT_FALSE(ReadRow(-15, 53));
  // The list text has no way to say "no row", so it comes back empty where ReadRow gives no value.
  EXPECT_EQ(ListText(1, 108), u"");
  EXPECT_EQ(ListText(99, 0), u"");
}

// UTF-8 → CP932, or nullopt when a character has no CP932 form.
std::optional<std::string> ToCp932(const std::string& utf8) {
  // iconv_open takes the target encoding first and the source second.
  iconv_t cd = iconv_open("CP932", "UTF-8");
  // When the converter can't be opened, the caller's check fails; the width test is not passed
  // over in silence.
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;  // NOLINT(performance-no-int-to-ptr)
  // A CP932 character takes at most two bytes and at least one byte of UTF-8 stands for it, so
  // twice the input size always has room.
  std::string out(utf8.size() * 2 + 8, '\0');
  // iconv asks for a pointer to non-const input but only moves the pointer along; the text itself
  // is not written to.
  char* in = const_cast<char*>(utf8.data());
  size_t inLeft = utf8.size();
  char* outPtr = out.data();
  size_t outLeft = out.size();
  const size_t rc = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
  // Closed before the result is looked at, so that the early return below leaves no open converter
  // behind.
  iconv_close(cd);
  if (rc == static_cast<size_t>(-1) || inLeft != 0) return std::nullopt;
  // iconv counts `outLeft` down as it writes; what is left of it is the unused end of the buffer.
  out.resize(out.size() - outLeft);
  return out;
}

// The rows are stored as the games store them: Shift-JIS in 50, 40 or 128
// bytes with the terminating zero, or 128 UTF-16 units for game −15. Every
// row also has a CP932 form that reads back unchanged.
TEST(Catalog, EveryRowFitsItsGamesRowWidth) {
  // Goes through the registry and not through a list of its own, so a new game is covered without
  // a change here.
  for (const GameInfo& game : AllGames()) {
    const CatalogRules* rules = RulesOf(game.id);
    ASSERT_NE(rules, nullptr) << game.id;
    for (const std::u16string& text : CatalogTexts(game.id)) {
      SCOPED_TRACE(testing::Message() << "game " << game.id << ": " << U8(text));
      const auto sjis = ToCp932(U8(text));
      ASSERT_TRUE(sjis);
      // Converting back shows characters that CP932 would fold into another one; such a row would
      // change if it were stored and read again.
      EXPECT_EQ(platform::Cp932ToUtf16(*sjis), text);
      if (rules->utf16) {
        // The width is given in bytes and a UTF-16 unit takes two. A row of 128 units leaves 127
        // for the text, since the terminating zero needs one.
        EXPECT_LE(text.size() + 1, static_cast<size_t>(rules->rowBytes / 2));
      } else {
        // Measured in Shift-JIS bytes, not characters: a row of 50 bytes holds 49 bytes of text,
        // which is 24 full-width characters and one half-width.
        EXPECT_LE(sjis->size() + 1, static_cast<size_t>(rules->rowBytes));
      }
      // No control characters, such as a tab or a line break, inside a row.
      for (const char16_t c : text) EXPECT_GE(c, u' ');
    }
  }
}

}  // namespace
}  // namespace miravo::games
