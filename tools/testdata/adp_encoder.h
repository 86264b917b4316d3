// An encoder for the ADP entries of "music.pak": IMA-style nibbles without
// the step/8 term, one byte per stereo frame after a 16-byte header, the
// whole LZ-compressed. Lets tests round-trip through the decoder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace miravo::testdata {

struct AdpEntry {
  std::vector<uint8_t> raw;      // the decompressed form: header and one byte per frame
  std::vector<uint8_t> entry;    // `raw` LZ-compressed: what the archive holds
  std::vector<int16_t> decoded;  // what the nibbles decode to, before the end fade
};

// The 16-byte header carries "ADP", a version byte and the rate at offset 4,
// so that the rate sits at entry offset 5 once compressed (the first control
// byte and eight literals).
AdpEntry EncodeAdp(const std::vector<int16_t>& stereo, int rate = 44100);

// The LZ stage alone: control bytes whose bits (least significant first) say
// literal (0) or reference (1, two bytes: distance in the low 12 bits, length
// − 2 in the high 4). `literalsOnly` writes no references; the first
// `literalPrefix` bytes are always literals.
std::vector<uint8_t> LzCompress(const std::vector<uint8_t>& raw, bool literalsOnly = false,
                                size_t literalPrefix = 16);

}  // namespace miravo::testdata
