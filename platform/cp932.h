// CP932 (Windows Shift-JIS) to UTF-16, for the files and texts that older
// releases and the game catalogs store in the Japanese ANSI code page.
#pragma once

#include <string>
#include <string_view>

namespace miravo::platform {

// Converts every byte of `bytes` (a zero byte included, so callers cut at the
// terminator first). A byte sequence that is not CP932, or a lead byte cut off
// at the end, becomes one U+FFFD. At most `maxUnits` code units are produced;
// a surrogate pair is never split.
std::u16string Cp932ToUtf16(std::string_view bytes, size_t maxUnits = std::u16string::npos);

}  // namespace miravo::platform
