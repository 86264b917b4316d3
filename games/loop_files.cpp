/*
 * Turns the bytes of side files and WAV trailers into a loop start and length in frames, with an
 * empty LoopPoints for no loop. Position files and loop lists end in LoopFromStartEnd, which
 * refuses negative or oversized values. A trailer may come back with negative values, so its
 * caller must pass it through SettleTrailerLoop once the track's length is known.
 */
#include "games/loop_files.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "games/le_bytes.h"
#include "platform/cp932.h"
#include "platform/text_fields.h"

namespace miravo::games {
namespace {

// Held in 64 bits so that the range checks and the clamp below work on values beyond 32 bits.
constexpr int64_t kInt32Max = std::numeric_limits<int32_t>::max();

// A single-precision product truncated toward zero, as a whole frame count.
int64_t ScaledFrames(int64_t milliseconds, float factor) {
  // Rounding to single precision changes results: 100 ms × 44.1f gives 4410 here, while the same
  // product in double is just under 4410 and would truncate to 4409.
  const float product = static_cast<float>(milliseconds) * factor;
  if (!std::isfinite(product)) return 0;
  return static_cast<int64_t>(std::trunc(static_cast<double>(product)));
}

std::u16string_view Field(std::u16string_view line, size_t from, size_t count) {
  // substr throws for a start past the end, so a line too short for the column gives an empty
  // field instead.
  if (from >= line.size()) return {};
  return line.substr(from, count);
}

}  // namespace

LoopPoints LoopFromStartEnd(int64_t start, int64_t end) {
  // Start 1000 and end 5000 give a length of 4000; an end of 500 gives −500 and so no loop.
  const int64_t length = end - start;
  if (start < 0 || length < 0 || start > kInt32Max || length > kInt32Max) return {};
  return LoopPoints{static_cast<int32_t>(start), static_cast<int32_t>(length)};
}

LoopPoints ReadPosFile(std::span<const uint8_t> bytes, PosRule rule) {
  const auto start = ReadLeI32(bytes, 0);
  const auto end = ReadLeI32(bytes, 4);
  if (!start || !end) return {};
  if (rule == PosRule::kZeroStartMeansNone && *start == 0) return {};
  return LoopFromStartEnd(*start, *end);
}

LoopPoints ReadLoopList(std::span<const uint8_t> listBytes, std::u16string_view key, float rateFactor) {
  const std::string_view raw(reinterpret_cast<const char*>(listBytes.data()), listBytes.size());
  const std::u16string text = platform::Cp932ToUtf16(raw);
  std::u16string_view rest(text);
  while (!rest.empty()) {
    const size_t newline = rest.find(u'\n');
    std::u16string_view line = rest.substr(0, newline);
    // Without the npos case, npos + 1 would wrap to 0 and the last line would be read forever.
    rest = newline == std::u16string_view::npos ? std::u16string_view() : rest.substr(newline + 1);
    while (!line.empty() && (line.back() == u'\r' || line.back() == u'\0')) line.remove_suffix(1);
    if (line.substr(0, 6) != key) continue;
    // Relies on the trimming above: a carriage return left at the end would hide the "N".
    if (!line.empty() && line.back() == u'N') return {};
    const int64_t start = ScaledFrames(platform::LeadingDecimal(Field(line, 8, 10)), rateFactor);
    const int64_t end = ScaledFrames(platform::LeadingDecimal(Field(line, 18, 10)), rateFactor);
    return LoopFromStartEnd(start, end);
  }
  return {};
}

LoopPoints ReadWavTrailer(std::span<const uint8_t> tail) {
  if (tail.size() < kWavTrailerBytes) return {};
  tail = tail.last(kWavTrailerBytes);
  if (tail[0] != 0x93 || tail[1] != 0x58) return {};
  const int64_t start = *ReadLeI32(tail, kWavTrailerBytes - 32);
  const int64_t end = *ReadLeI32(tail, kWavTrailerBytes - 28);
  int64_t length = end - start;
  // Two 32-bit values can lie further apart than 32 bits hold: start −1 and end 2,147,483,647
  // differ by 2,147,483,648, which becomes 2,147,483,647.
  length = std::clamp<int64_t>(length, -kInt32Max - 1, kInt32Max);
  if (length == 0) return {};
  return LoopPoints{static_cast<int32_t>(start), static_cast<int32_t>(length)};
}

LoopPoints SettleTrailerLoop(LoopPoints loop, int32_t frames) {
  // A loop of 0 and 0 passes unchanged, so a file without a trailer does not gain one.
  if (loop.start < 0 || loop.length < 0) return LoopPoints{0, frames};
  return loop;
}

}  // namespace miravo::games
