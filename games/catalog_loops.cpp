/*
 * Finds loop points in three constant tables, choosing the table by the game number.
 * CatalogLoopOfRequest cuts a track number out of the request text and hands it to that game's
 * loop function, which finds the row and converts it through LoopFromStartEnd. Games 10 and 15
 * store frames; game 16 stores seconds, which are turned into frames first. A malformed request or
 * a number without a row ends in a default LoopPoints.
 */
#include "games/catalog_loops.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "games/loop_files.h"

namespace miravo::games {
namespace {

struct FrameRow {
  int number;
  int32_t start;
  int32_t end;
};

struct SecondsRow {
  int number;
  double start;
  double end;
};

// The numbers have gaps, so a row is found by its number and not by its index. Row 330 is present
// but holds 0 and 0, a length of 0.
constexpr FrameRow kXanadu[] = {
    {3, 22016, 5321728},     {4, 472448, 7228160},    {10, 8704, 6857728},
    {20, 3007904, 8934944},  {30, 284744, 6593758},   {40, 220584, 8246875},
    {50, 654680, 7419711},   {70, 235472, 6463247},   {80, 1102500, 3946951},
    {90, 789439, 7420378},   {100, 613590, 5551813},  {110, 203538, 7140808},
    {200, 1130472, 6374367}, {210, 1310208, 8083968}, {300, 292864, 5549568},
    {310, 2844816, 8254598}, {320, 271460, 5728835},  {330, 0, 0},
    {340, 551531, 5644011},  {350, 21120, 3056830},
};

// Numbers 13, 16, 19, 34, 37 and 41 have no row, so Find returns nullptr for them.
constexpr FrameRow kGurumin[] = {
    {0, 0, 0},
    {1, 0, 0},
    {2, 0, 0},
    {3, 211049, 2479133},
    {4, 875909, 5506409},
    {5, 956443, 4536327},
    {6, 559133, 3320188},
    {7, 717837, 6288363},
    {8, 350186, 4075770},
    {9, 111612, 3083831},
    {10, 454418, 5283368},
    {11, 0, 0},
    {12, 22562, 2656272},
    {14, 138782, 4122910},
    {15, 0, 0},
    {17, 180224, 9620008},
    {18, 532240, 9841064},
    {20, 624308, 6098791},
    {21, 1119619, 6842973},
    {22, 664867, 6712867},
    {23, 1291826, 10041266},
    {24, 1264850, 9167570},
    {25, 460165, 10004014},
    {26, 1346511, 6604369},
    {27, 400130, 6750514},
    {28, 610146, 8254146},
    {29, 1234844, 10537980},
    {30, 203348, 5693798},
    {31, 347847, 6861079},
    {32, 1176658, 11458258},
    {33, 962322, 5580795},
    {35, 22050, 5243486},
    {36, 1004300, 2062700},
    {38, 333547, 4899691},
    {39, 1091098, 5324698},
    {40, 168548, 5191462},
    {42, 239571, 5567931},
    {43, 150544, 4501022},
    {44, 712610, 3473489},
    {45, 419768, 4190318},
    {46, 496280, 3883160},
};

constexpr SecondsRow kDinosaur[] = {
    {1, 22.0138095238095, 181.765351473923},
    {2, 9.08820861678005, 86.2321315192744},
    {3, 10.3009070294785, 168.109569160998},
    {4, 9.56086167800454, 68.3846258503401},
    {5, 8.93421768707483, 156.790839002268},
    {6, 10.2299546485261, 178.878843537415},
    {7, 33.8431065759637, 144.95537414966},
    {8, 0.0, 0.0},
    {9, 7.16244897959183, 130.49537414966},
    {10, 9.3097052154195, 113.093537414966},
    {11, 11.7062131519274, 129.33},
    {12, 7.65356009070295, 83.9453741496598},
    {13, 8.9562358276644, 97.219433106576},
    {14, 4.27621315192744, 138.798526077098},
    {15, 0.0, 0.0},
    {16, 4.63199546485261, 108.084285714286},
    {17, 21.455283446712, 168.808344671202},
    {18, 45.0247392290249, 102.797800453515},
    {19, 3.32027210884354, 242.057142857143},
    {20, 14.3692743764172, 80.6851473922902},
    {21, 15.9714965986395, 71.0846031746031},
    {22, 16.7838548752834, 87.2922902494331},
    {23, 25.8584126984127, 151.348548752834},
    {24, 0.0, 0.0},
    {25, 22.0648526077098, 88.363514739229},
    {26, 17.430589569161, 120.630589569161},
    {27, 22.9173469387755, 136.020158730159},
    {28, 6.70092970521542, 129.01514739229},
    {29, 18.1054195011338, 51.105306122449},
    {30, 21.3657596371882, 113.737709750567},
    {31, 13.3610657596372, 206.219138321996},
    {32, 82.3797732426304, 161.312947845805},
    {33, 0.0, 0.0},
};

template <typename Row, size_t N>
const Row* Find(const Row (&table)[N], int number) {
  const auto found =
      std::find_if(std::begin(table), std::end(table), [number](const Row& r) { return r.number == number; });
  return found == std::end(table) ? nullptr : found;
}

LoopPoints FromFrames(const FrameRow* row) { return row ? LoopFromStartEnd(row->start, row->end) : LoopPoints{}; }

// The decimal number written by `digits` (every character a digit), or nullopt.
std::optional<int> DigitsValue(std::u16string_view digits) {
  // Without this check an empty string would count as number 0, which has a row in kGurumin.
  if (digits.empty()) return std::nullopt;
  int value = 0;
  for (const char16_t c : digits) {
    if (c < u'0' || c > u'9') return std::nullopt;
    // Leading zeros add nothing, so "003" gives 3. The int cannot overflow because the callers
    // pass two or three characters, 999 at most.
    value = value * 10 + (c - u'0');
  }
  return value;
}

// The two characters before `suffix` at the end of `request`, as a number.
std::optional<int> LastTwoDigitsBefore(std::u16string_view request, std::u16string_view suffix) {
  // The length is tested first, since the unsigned subtraction below would wrap for a shorter
  // request. For "bgm03.de2" the two characters start at 9 − 4 − 2 = 3 and read "03".
  if (request.size() < suffix.size() + 2 || !request.ends_with(suffix)) return std::nullopt;
  return DigitsValue(request.substr(request.size() - suffix.size() - 2, 2));
}

}  // namespace

LoopPoints XanaduLoop(int number) { return FromFrames(Find(kXanadu, number)); }

LoopPoints GuruminLoop(int number) { return FromFrames(Find(kGurumin, number)); }

LoopPoints DinosaurLoop(int number) {
  const SecondsRow* row = Find(kDinosaur, number);
  if (!row) return {};
  // The product is cut, not rounded, so the last stored digits decide the frame. Row 1 starts at
  // 22.0138095238095 s, just under 970,809 frames, and becomes 970,808; its end becomes 8,015,852,
  // which leaves a length of 7,045,044.
  const double start = std::trunc(row->start * 44100.0);
  const double end = std::trunc(row->end * 44100.0);
  return LoopFromStartEnd(static_cast<int64_t>(start), static_cast<int64_t>(end));
}

std::optional<LoopPoints> CatalogLoopOfRequest(GameId game, std::u16string_view request) {
  switch (game) {
    case 10: {
      // "XANA%03d.dec"
      constexpr std::u16string_view kPrefix = u"XANA";
      // LoopPoints{} still fills the optional and says that the track has no loop, whereas nullopt
      // is kept for games whose loops are not in these tables. The prefix must match in case; text
      // after the three digits is not examined.
      if (request.size() < kPrefix.size() + 3 || !request.starts_with(kPrefix)) return LoopPoints{};
      const auto number = DigitsValue(request.substr(kPrefix.size(), 3));
      return number ? XanaduLoop(*number) : LoopPoints{};
    }
    case 15: {
      const auto number = LastTwoDigitsBefore(request, u".de2");
      return number ? GuruminLoop(*number) : LoopPoints{};
    }
    case 16: {
      const auto number = LastTwoDigitsBefore(request, u"(bgm.arc)");
      return number ? DinosaurLoop(*number) : LoopPoints{};
    }
    default: return std::nullopt;
  }
}

}  // namespace miravo::games
