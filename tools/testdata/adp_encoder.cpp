/*
 * Turns stereo PCM into a compressed ADP entry and also returns the samples its nibbles stand for.
 * Each channel keeps its own coder state, which moves on with every sample, so frames must be
 * coded in order from the first. The header and the nibble bytes are then compressed together.
 */
#include "tools/testdata/adp_encoder.h"

#include "engine/adp_tables.h"

#include <algorithm>
#include <cstdlib>

namespace miravo::testdata {

namespace {

constexpr const auto& kStepTable = engine::kAdpStepTable;
constexpr const auto& kIndexTable = engine::kAdpIndexTable;

// The limits follow from the two-byte reference: 12 bits hold distances up to 4095, and 4 bits
// hold length - 2, so 2 to 17. The chain limit only bounds the search time; changing it still
// gives valid output.
constexpr size_t kWindow = 4095;
constexpr size_t kMaxLength = 17;
constexpr int kChainLimit = 48;

struct ChannelCoder {
  int predictor = 0;
  int index = 0;

  // The nibble whose decoded value comes closest to `target`.
  unsigned Encode(int target, int16_t* out) {
    // Tries all 16 nibbles: bit 3 is the sign, the low three bits the size. With step 7, nibble 5
    // moves the predictor by 35 >> 2 = 8, nibble 13 by -8. On a tie the lowest nibble stays.
    const int step = kStepTable[index];
    unsigned best = 0;
    int bestValue = predictor, bestError = std::abs(target - predictor);
    for (unsigned n = 0; n < 16; ++n) {
      const int diff = (step * static_cast<int>(n & 7)) >> 2;
      const int value = std::clamp((n & 8) ? predictor - diff : predictor + diff, -32768, 32767);
      if (std::abs(target - value) < bestError) best = n, bestValue = value, bestError = std::abs(target - value);
    }
    // Moved only after the choice, since the current nibble is decoded with the old step. The
    // clamp keeps the next table lookup in range.
    index = std::clamp(index + kIndexTable[best], 0, 88);
    predictor = bestValue;
    *out = static_cast<int16_t>(bestValue);
    return best;
  }
};

}  // namespace

std::vector<uint8_t> LzCompress(const std::vector<uint8_t>& raw, bool literalsOnly, size_t literalPrefix) {
  std::vector<uint8_t> out;
  std::vector<int> head(65536, -1), previous(raw.size(), -1);
  // The key is the byte pair itself, so every candidate matches at least two bytes, the shortest
  // reference. It reads raw[i + 1], so callers check that first.
  auto hashAt = [&](size_t i) { return raw[i] | (raw[i + 1] << 8); };
  size_t control = 0;
  int bits = 8;
  auto item = [&](bool reference) {
    // The control byte goes out before its eight items and is filled in as they come; it is kept
    // as an index because `out` may move when it grows.
    if (bits == 8) {
      control = out.size();
      out.push_back(0);
      bits = 0;
    }
    if (reference) out[control] |= static_cast<uint8_t>(1u << bits);
    ++bits;
  };
  // Must run after the search at the same position, or a position would find itself at distance 0.
  auto insert = [&](size_t i) {
    if (i + 1 < raw.size()) {
      previous[i] = head[hashAt(i)];
      head[hashAt(i)] = static_cast<int>(i);
    }
  };
  size_t pos = 0;
  while (pos < raw.size()) {
    size_t bestLength = 0, bestDistance = 0;
    if (!literalsOnly && pos >= literalPrefix && pos + 1 < raw.size()) {
      int candidate = head[hashAt(pos)];
      for (int steps = 0; candidate >= 0 && steps < kChainLimit; ++steps) {
        const size_t distance = pos - static_cast<size_t>(candidate);
        // The chain runs from near to far, so the rest are out of reach too.
        if (distance > kWindow) break;
        size_t length = 0;
        while (length < kMaxLength && pos + length < raw.size() &&
               raw[static_cast<size_t>(candidate) + length] == raw[pos + length]) {
          ++length;  // may run into the bytes being produced: an overlapping copy
        }
        if (length > bestLength) bestLength = length, bestDistance = distance;
        if (length == kMaxLength) break;
        candidate = previous[static_cast<size_t>(candidate)];
      }
    }
    if (bestLength >= 2) {
      item(true);
      // Distance 3 and length 5 give 0x3003, written as 03 30.
      const unsigned v = static_cast<unsigned>(bestDistance) | static_cast<unsigned>((bestLength - 2) << 12);
      out.push_back(static_cast<uint8_t>(v));
      out.push_back(static_cast<uint8_t>(v >> 8));
      for (size_t i = 0; i < bestLength; ++i) insert(pos + i);
      pos += bestLength;
    } else {
      item(false);
      out.push_back(raw[pos]);
      insert(pos);
      ++pos;
    }
  }
  return out;
}

// 44100 is 0xAC44, so bytes 4 and 5 are 44 AC. An odd last sample is dropped.
AdpEntry EncodeAdp(const std::vector<int16_t>& stereo, int rate) {
  AdpEntry e;
  e.raw = {'A', 'D', 'P', 1, static_cast<uint8_t>(rate), static_cast<uint8_t>(rate >> 8), 0, 0, 0, 0, 0, 0,
           0,   0,   0,   0};
  ChannelCoder left, right;
  const size_t frames = stereo.size() / 2;
  e.decoded.reserve(frames * 2);
  for (size_t f = 0; f < frames; ++f) {
    int16_t l = 0, r = 0;
    const unsigned hi = left.Encode(stereo[f * 2], &l);
    const unsigned lo = right.Encode(stereo[f * 2 + 1], &r);
    e.raw.push_back(static_cast<uint8_t>(hi << 4 | lo));
    e.decoded.push_back(l);
    e.decoded.push_back(r);
  }
  e.entry = LzCompress(e.raw);
  return e;
}

}  // namespace miravo::testdata
