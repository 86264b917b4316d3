/*
 * Reads song-list rows by per-game rules and builds the text a list shows for them. The order of
 * kRules is also the order of the converted row tables, so one index from IndexOf serves both. A
 * row goes from CatalogTexts to ReadRowText, which splits it into key, number, title and loop.
 * ListText starts from the same stored row but adds the prefix, puts in a fixed movie text or
 * replaces the title. Both paths find the title through TitleStart, so they agree on where it
 * begins.
 */
#include "games/catalog.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <string>
#include <vector>

#include "games/catalog_data.h"
#include "games/catalog_loops.h"
#include "platform/text_fields.h"
#include "platform/utf.h"

namespace miravo::games {
namespace {

// Rows are tested by comparing their first character with this, which works because the star is a
// single UTF-16 unit.
constexpr char16_t kMovieMark = u'★';

// Designated initializers leave every other field at its default on purpose;
// GCC warns about each of them all the same.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
constexpr CatalogRules kRules[] = {
    {.game = 1,
     .rowCount = 108,
     .rowBytes = 50,
     .listPrefix = u"ED6",
     .keyForm = KeyForm::kNumber,
     .keyChars = 3,
     .rowNumberFrom = 98,
     .titleFrom = 10,
     .shortRowNoTitle = true,
     .fixedMoviesFrom = 98},
    {.game = 2,
     .rowCount = 59,
     .rowBytes = 40,
     .listPrefix = u"ED6",
     .keyForm = KeyForm::kNumber,
     .keyChars = 3,
     .rowNumberFrom = 55,
     .titleFrom = 4,
     .fixedMoviesFrom = 55},
    {.game = 3, .rowCount = 34, .keyForm = KeyForm::kNumberMinusOne, .keyChars = 2, .titleFrom = 3},
    {.game = 4, .rowCount = 30, .keyForm = KeyForm::kNumberMinusOne, .keyChars = 2, .titleFrom = 3},
    {.game = 5,
     .rowCount = 48,
     .listPrefix = u"YSO_",
     .keyForm = KeyForm::kNumber,
     .keyChars = 3,
     .rowNumberFrom = 40,
     .titleFrom = 4},
    {.game = 6,
     .rowCount = 147,
     .rowBytes = 50,
     .listPrefix = u"ED6",
     .keyForm = KeyForm::kNumber,
     .keyChars = 3,
     .rowNumberFrom = 142,
     .titleFrom = 4,
     .shortRowNoTitle = true},
    {.game = 7,
     .rowCount = 67,
     .listPrefix = u"ZW2_",
     .keyForm = KeyForm::kNumber,
     .keyChars = 4,
     .rowNumberFrom = 66,
     .titleFrom = 4},
    {.game = 8, .rowCount = 75, .keyChars = 8, .titleFrom = 8, .trimTitle = true},
    {.game = 9, .rowCount = 102, .keyChars = 8, .titleFrom = 8, .trimTitle = true},
    {.game = 10,
     .rowCount = 26,
     .listPrefix = u"XANA",
     .keyForm = KeyForm::kNumber,
     .keyChars = 3,
     .rowNumberFrom = 25,
     .titleFrom = 4,
     .catalogLoops = true},
    {.game = 11, .rowCount = 26, .keyChars = 5, .titleFrom = 6, .firstRowWhole = true},
    {.game = 12, .rowCount = 33, .keyChars = 8, .titleFrom = 8, .trimTitle = true},
    {.game = 13, .rowCount = 76, .keyChars = 6, .titleFrom = 7},
    {.game = 14, .rowCount = 36, .keyChars = 5, .titleFrom = 6},
    {.game = 15, .rowCount = 41, .keyChars = 5, .titleFrom = 6, .catalogLoops = true},
    {.game = 16, .rowCount = 34, .keyChars = 8, .titleFrom = 9, .catalogLoops = true},
    {.game = 17, .rowCount = 42, .keyChars = 6, .titleFrom = 7},
    {.game = 18, .rowCount = 67, .keyChars = 8, .titleFrom = 9},
    {.game = 19, .rowCount = 66, .keyChars = 5, .titleFrom = 6},
    {.game = 20, .rowCount = 98, .keyChars = 8, .titleFrom = 9},
    {.game = -11, .rowCount = 39, .keyChars = 5, .titleFrom = 6},
    {.game = -12, .rowCount = 42, .keyChars = 4, .titleFrom = 5},
    {.game = -13, .rowCount = 83, .keyChars = 2, .titleFrom = 3},
    {.game = -14, .rowCount = 48, .keyChars = 2, .titleFrom = 3},
    {.game = -15, .rowCount = 53, .rowBytes = 256, .utf16 = true, .keyChars = 2, .titleFrom = 3},
};
#pragma GCC diagnostic pop

// The movie texts that the lists of games 1 and 2 show after their music
// rows; their catalogs hold the same texts at the same rows.
constexpr std::u16string_view kScMovies[] = {
    u"★FALCOMロゴ動画",
    u"★オープニング動画",
    u"★エンディング動画",
    u"★動画1",
    u"★動画2",
    u"★動画3",
    u"★動画4",
    u"★動画5",
    u"★動画6",
    u"★動画7",
};
// The four texts fill rows 55 to 58 of game 2, as the ten above fill rows 98 to 107 of game 1.
// Changing a row count or fixedMoviesFrom means checking these lengths too.
constexpr std::u16string_view kFcMovies[] = {
    u"★FALCOMロゴ動画",
    u"★オープニング動画",
    u"★エンディング動画",
    u"★次作予告動画",
};

using Rows = std::vector<std::u16string>;

// Every game's rows in UTF-16, in the order of kRules; converted once, on
// first use (a function-local static is initialised once, thread-safely).
const std::array<Rows, std::size(kRules)>& AllRows() {
  static const auto rows = [] {
    std::array<Rows, std::size(kRules)> all;
    for (size_t i = 0; i < std::size(kRules); ++i) {
      const GameInfo* info = FindGame(kRules[i].game);
      const auto sources = CatalogSources();
      const auto source = std::find_if(sources.begin(), sources.end(),
                                       [&](const CatalogSource& s) { return info && s.code == info->code; });
      // Skipping leaves this game's slot empty but in place, so the later slots still line up with
      // kRules.
      if (source == sources.end()) continue;
      std::string_view text = source->utf8;
      Rows& out = all[i];
      // A blank line in the middle becomes an empty row, which keeps the rows after it at their
      // index. A newline at the very end adds no row, and lines past rowCount are ignored.
      while (!text.empty() && out.size() < static_cast<size_t>(kRules[i].rowCount)) {
        // Without a newline find gives npos, which this cuts to the rest of the text, so a last
        // line without one is still read.
        const size_t end = std::min(text.find('\n'), text.size());
        std::string_view line = text.substr(0, end);
        if (line.ends_with('\r')) line.remove_suffix(1);
        out.push_back(platform::Utf8ToUtf16(line));
        text.remove_prefix(std::min(end + 1, text.size()));
      }
    }
    return all;
  }();
  return rows;
}

// Index of `game` in kRules, or -1.
ptrdiff_t IndexOf(GameId game) {
  const auto it =
      std::find_if(std::begin(kRules), std::end(kRules), [game](const CatalogRules& r) { return r.game == game; });
  return it == std::end(kRules) ? -1 : it - std::begin(kRules);
}

// The range runs from tab to carriage return. A full-width space is not a blank here, so trimming
// leaves it in place.
bool IsBlank(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }

std::u16string_view TrimTrailingBlanks(std::u16string_view s) {
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// The digits a number-form key shows: leading blanks skipped, then up to the
// first character that is not a digit.
std::u16string_view DigitsShown(std::u16string_view head) {
  // "12 " gives "12" and "001" stays "001" with its zeros; a head that starts with the movie mark
  // gives an empty result.
  size_t from = 0;
  while (from < head.size() && IsBlank(head[from])) ++from;
  size_t to = from;
  while (to < head.size() && head[to] >= u'0' && head[to] <= u'9') ++to;
  return head.substr(from, to - from);
}

std::u16string Decimal(int32_t value) {
  const std::string digits = std::to_string(value);
  return {digits.begin(), digits.end()};
}

// Where a music row's title begins in `text`, or npos for a row without a
// title (games 1 and 6: at most 3 characters). Games 8, 9 and 12 read their
// title from the key's width; an 8-character key is followed by its
// separator there, which is no part of the title.
size_t TitleStart(const CatalogRules& rules, int32_t row, std::u16string_view text) {
  if (rules.firstRowWhole && row == 0) return 0;
  if (rules.shortRowNoTitle && text.size() <= 3) return std::u16string_view::npos;
  // The cut to the text's length matters because substr throws when its start lies past the end.
  size_t start = std::min(static_cast<size_t>(rules.titleFrom), text.size());
  // With titleFrom 8, "abcdefgh Title" has a space at 8, so the title starts at 9. A short key
  // padded to eight characters has the title's first letter there and starts at 8.
  if (rules.trimTitle && start < text.size() && text[start] == u' ') ++start;
  return start;
}

// Games 1 and 6 leave a row of at most 3 characters without a title, even a
// movie row.
std::u16string_view TitleOf(const CatalogRules& rules, int32_t row, std::u16string_view text) {
  const size_t start = TitleStart(rules, row, text);
  if (start == std::u16string_view::npos) return {};
  // A movie title is all that follows the mark; neither titleFrom nor trimTitle applies to it.
  if (!text.empty() && text.front() == kMovieMark) return text.substr(1);
  const std::u16string_view title = text.substr(start);
  return rules.trimTitle ? TrimTrailingBlanks(title) : title;
}

// The number the last two characters of a key show ("bgm03" → 3, "dinow_01"
// → 1); 0 when they are no number (a movie row).
int LastTwoAsNumber(std::u16string_view key) {
  if (key.size() < 2) return 0;
  return platform::LeadingDecimal(key.substr(key.size() - 2));
}

// Game 10 looks its loop up by the row's number, games 15 and 16 by the digits that end the key.
// For other games nullopt says that the catalog holds no loop data, which differs from a loop of
// {0, 0}.
std::optional<LoopPoints> CatalogLoop(GameId game, int32_t number, std::u16string_view key) {
  switch (game) {
    case 10: return XanaduLoop(number);
    case 15: return GuruminLoop(LastTwoAsNumber(key));
    case 16: return DinosaurLoop(LastTwoAsNumber(key));
    default: return std::nullopt;
  }
}

std::optional<std::u16string_view> FixedMovieText(const CatalogRules& rules, int32_t row) {
  // The -1 of games without fixed texts must be ruled out first, since each row index from 0 on
  // lies above it.
  if (rules.fixedMoviesFrom < 0 || row < rules.fixedMoviesFrom) return std::nullopt;
  const std::span<const std::u16string_view> texts = rules.game == 1
                                                         ? std::span<const std::u16string_view>(kScMovies)
                                                         : std::span<const std::u16string_view>(kFcMovies);
  // Row 100 of game 1 gives 100 - 98 = 2, the third text.
  const auto at = static_cast<size_t>(row - rules.fixedMoviesFrom);
  if (at >= texts.size()) return std::nullopt;
  return texts[at];
}

}  // namespace

const CatalogRules* RulesOf(GameId game) {
  const ptrdiff_t at = IndexOf(game);
  return at < 0 ? nullptr : &kRules[at];
}

// The first call for a known game converts the rows of all games. The span points into static
// storage, so callers may keep it while the program runs.
std::span<const std::u16string> CatalogTexts(GameId game) {
  const ptrdiff_t at = IndexOf(game);
  if (at < 0) return {};
  return AllRows()[static_cast<size_t>(at)];
}

std::optional<CatalogRow> ReadRow(GameId game, int32_t row) {
  const auto texts = CatalogTexts(game);
  if (row < 0 || static_cast<size_t>(row) >= texts.size()) return std::nullopt;
  return ReadRowText(game, row, texts[static_cast<size_t>(row)]);
}

std::optional<CatalogRow> ReadRowText(GameId game, int32_t row, std::u16string_view text) {
  const CatalogRules* rules = RulesOf(game);
  if (!rules || row < 0) return std::nullopt;

  CatalogRow out;
  out.game = game;
  out.row = row;
  out.text = text;
  out.movie = !out.text.empty() && out.text.front() == kMovieMark;
  // The head is a view into out.text, so that string must not change while the key is being read.
  // A row shorter than keyChars simply gives a shorter head.
  const std::u16string_view head = std::u16string_view(out.text).substr(0, static_cast<size_t>(rules->keyChars));
  switch (rules->keyForm) {
    case KeyForm::kNumber:
      out.number = platform::LeadingDecimal(head);
      out.key = DigitsShown(head);
      // From this row on, whatever the text showed is replaced: row 98 of game 1 gets number 98
      // and key "98", while an earlier row "005" keeps number 5 and key "005".
      if (rules->rowNumberFrom >= 0 && row >= rules->rowNumberFrom) {
        out.number = row;
        out.key = Decimal(row);
      }
      break;
    case KeyForm::kNumberMinusOne:
      // Only the number is lowered: a row showing "05" has number 4, but its key stays "05".
      out.number = platform::LeadingDecimal(head) - 1;
      out.key = DigitsShown(head);
      break;
    case KeyForm::kText:
      out.key = TrimTrailingBlanks(head);
      // The lists keyed by two characters give every movie row one key.
      if (out.movie && rules->keyChars == 2) out.key = std::u16string(1, kMovieMark);
      break;
  }
  // The lookup needs the number and the key, so it has to come after the switch.
  if (rules->catalogLoops) out.catalogLoop = CatalogLoop(game, out.number, out.key);
  out.title = TitleOf(*rules, row, out.text);
  return out;
}

// An index outside the list gives an empty string. A given title replaces the title part of the
// row, while the prefix and the key before it stay.
std::u16string ListText(GameId game, int32_t row, std::optional<std::u16string_view> title) {
  const CatalogRules* rules = RulesOf(game);
  const auto texts = CatalogTexts(game);
  if (!rules || row < 0 || static_cast<size_t>(row) >= texts.size()) return {};
  // The argument of value_or is evaluated even when a fixed text exists, so the range check above
  // is needed for those rows too.
  const std::u16string_view text = FixedMovieText(*rules, row).value_or(texts[static_cast<size_t>(row)]);

  if (!text.empty() && text.front() == kMovieMark) {
    if (!title) return std::u16string(text);
    return std::u16string(1, kMovieMark).append(*title);
  }
  std::u16string shown(rules->listPrefix);
  if (!title) return shown.append(text);
  const size_t start = TitleStart(*rules, row, text);
  // A row without a title has start npos, which is cut to the text's length, so the whole row is
  // kept.
  shown.append(text.substr(0, std::min(start, text.size())));
  // Such a row also has no separator, so one is added: "001" in game 1 with the title "Dawn"
  // becomes "ED6001 Dawn". Other rows bring their separator along in the part copied above.
  if (start == std::u16string_view::npos && !text.empty()) shown += u' ';
  return shown.append(*title);
}

}  // namespace miravo::games
