// File name endings are compared without regard to ASCII case: the games and
// the plug-ins name their extensions in ASCII, and other letters stay as
// they are.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>

namespace miravo::platform {

constexpr char16_t AsciiLower(char16_t c) {
  return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

inline std::u16string AsciiLower(std::u16string_view text) {
  std::u16string lower(text);
  for (char16_t& c : lower) c = AsciiLower(c);
  return lower;
}

constexpr bool EndsWithIgnoringAsciiCase(std::u16string_view name, std::u16string_view suffix) {
  if (name.size() < suffix.size()) return false;
  const std::u16string_view end = name.substr(name.size() - suffix.size());
  return std::equal(end.begin(), end.end(), suffix.begin(),
                    [](char16_t a, char16_t b) { return AsciiLower(a) == AsciiLower(b); });
}

}  // namespace miravo::platform
