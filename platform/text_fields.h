// Small readings of text that several layers share: a leading decimal
// number, and the name after a path's last separator. Pure functions.
#pragma once

#include <cstdint>
#include <limits>
#include <string_view>

namespace miravo::platform {

// The decimal number at the start of `text` as strtol reads it in base 10:
// leading blanks (space, \t … \r), one optional sign, then digits up to the
// first other character; 0 without digits. Clamped to the 32-bit range.
template <typename Char>
int32_t LeadingDecimal(std::basic_string_view<Char> text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == Char(' ') || (text[i] >= Char('\t') && text[i] <= Char('\r')))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == Char('+') || text[i] == Char('-'))) negative = text[i++] == Char('-');
  constexpr int64_t kLimit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
  int64_t value = 0;
  for (; i < text.size() && text[i] >= Char('0') && text[i] <= Char('9'); ++i) {
    value = value * 10 + (text[i] - Char('0'));
    if (value > kLimit) value = kLimit;  // go on over the digits without overflow
  }
  if (negative) value = -value;
  if (value > std::numeric_limits<int32_t>::max()) value = std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(value);
}
inline int32_t LeadingDecimal(std::string_view text) { return LeadingDecimal<char>(text); }
inline int32_t LeadingDecimal(std::u16string_view text) { return LeadingDecimal<char16_t>(text); }

// What follows the last "\" or "/" of `path` (a Windows or a Linux name);
// the whole text when it has neither.
template <typename Char>
std::basic_string_view<Char> AfterLastSeparator(std::basic_string_view<Char> path) {
  const Char separators[] = {Char('\\'), Char('/'), Char(0)};
  const size_t at = path.find_last_of(separators);
  return at == std::basic_string_view<Char>::npos ? path : path.substr(at + 1);
}
inline std::u16string_view AfterLastSeparator(std::u16string_view path) {
  return AfterLastSeparator<char16_t>(path);
}
inline std::string_view AfterLastSeparator(std::string_view path) { return AfterLastSeparator<char>(path); }

}  // namespace miravo::platform
