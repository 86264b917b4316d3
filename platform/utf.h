// Conversions between UTF-8 (file names, Vorbis comments) and UTF-16 (the
// program's texts). Malformed input becomes U+FFFD; nothing is dropped silently.
//
// File names are the exception: Linux names are bytes, and a name that is not
// UTF-8 (a Shift-JIS name unpacked from a Japanese archive) must still open.
// Utf8ToUtf16KeepingBytes turns each byte that is not part of valid UTF-8
// into the lone low surrogate U+DC80 + (byte - 0x80), which valid UTF-8 can
// never produce, and Utf16ToUtf8 turns such a lone surrogate back into its
// byte, so a name survives the trip through the program's UTF-16 texts.
#pragma once

#include <string>
#include <string_view>

namespace miravo::platform {

// At most `maxUnits` code units are produced; a surrogate pair is never cut.
std::u16string Utf8ToUtf16(std::string_view utf8, size_t maxUnits = std::u16string::npos);
// Lone surrogates U+DC80 ... U+DCFF become the bytes 0x80 ... 0xFF; any
// other unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view utf16);
// For file names and command lines: every byte survives Utf16ToUtf8.
std::u16string Utf8ToUtf16KeepingBytes(std::string_view bytes);

// How many units of `text` fit in `maxUnits` without cutting a surrogate
// pair: a high surrogate that would be the last unit kept goes too.
inline size_t Utf16CutLength(std::u16string_view text, size_t maxUnits) {
  if (text.size() <= maxUnits) return text.size();
  const bool splitsPair = maxUnits > 0 && text[maxUnits - 1] >= 0xD800 && text[maxUnits - 1] <= 0xDBFF;
  return splitsPair ? maxUnits - 1 : maxUnits;
}

// Strict UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF):
// the length of the sequence that starts at `at`, 0 when it is not one.
size_t Utf8SequenceLength(std::string_view s, size_t at);
bool IsValidUtf8(std::string_view s);
// Appends code point `cp` (at most U+10FFFF) in UTF-8.
void AppendUtf8(std::string& out, char32_t cp);

}  // namespace miravo::platform
