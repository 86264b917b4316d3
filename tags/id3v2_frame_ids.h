// ID3v2 frame ids: the 32-bit key of a four-character id, and the mapping of
// the three-character ids of version 2.2 to their four-character forms.
#pragma once

#include <cstdint>
#include <string_view>

namespace miravo::tags {

// The four id bytes taken as one big-endian 32-bit value ("TIT2" → 0x54495432).
// `id` must hold four characters.
constexpr uint32_t FrameId(std::string_view id) {
  return static_cast<uint32_t>(static_cast<uint8_t>(id[0])) << 24 |
         static_cast<uint32_t>(static_cast<uint8_t>(id[1])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(id[2])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(id[3]));
}

// The four-character id of a version 2.2 id ("TT2" → "TIT2"); "XXXX" for an id
// that version 2.3 has no frame for. `id` must hold three characters.
std::string_view MapV22FrameId(std::string_view id);

}  // namespace miravo::tags
