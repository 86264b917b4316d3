// Conversions between UTF-8 (file names, Vorbis comments) and UTF-16 (the
// program's texts). Malformed input becomes U+FFFD; nothing is dropped silently.
#pragma once

#include <string>
#include <string_view>

namespace miravo::platform {

// At most `maxUnits` code units are produced; a surrogate pair is never cut.
std::u16string Utf8ToUtf16(std::string_view utf8, size_t maxUnits = std::u16string::npos);
std::string Utf16ToUtf8(std::u16string_view utf16);

}  // namespace miravo::platform
