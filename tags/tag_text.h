// The text encodings of ID3v2 frames, decoded to the program's UTF-16.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace miravo::tags {

// The program keeps texts in 1024-unit fields: 1023 units and a terminator.
inline constexpr size_t kMaxTextUnits = 1023;

struct DecodedTagText {
  std::u16string text;  // at most kMaxTextUnits units, no surrogate pair split
  size_t consumed = 0;  // bytes used, the terminator included; never past the input
};

// Decodes one zero-terminated string of ID3v2 encoding `encoding` from the
// start of `bytes`:
//   0  CP932 bytes up to the first zero byte
//   1  UTF-16 with a byte-order mark (FF FE little-, FE FF big-endian) up to
//      the first zero unit; without a mark the text is empty, and the string
//      still ends at its first zero unit
//   2  UTF-16 big-endian without a mark, up to the first zero unit
//   3  UTF-8 up to the first zero byte
// Any other encoding gives empty text and consumes nothing; an odd last byte
// of UTF-16 is ignored. Without a terminator the whole input is the string.
DecodedTagText DecodeTagText(uint8_t encoding, std::span<const uint8_t> bytes);

}  // namespace miravo::tags
