#include "soundtrack/export_names.h"

#include <algorithm>
#include <cstdio>

namespace miravo::soundtrack {
namespace {

// The length of the UTF-8 sequence at `text[at]`, 0 when it is not a valid
// one (a stray or overlong byte, a surrogate, past U+10FFFF).
size_t Utf8SequenceAt(std::string_view text, size_t at) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return 1;
  size_t length = 0;
  uint32_t point = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    point = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    point = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    point = lead & 0x07;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
    point = (point << 6) | (byte(at + i) & 0x3F);
  }
  if ((length == 3 && point < 0x800) || (length == 4 && point < 0x10000) || point > 0x10FFFF ||
      (point >= 0xD800 && point <= 0xDFFF)) {
    return 0;
  }
  return length;
}

// Characters no name may hold on one of the file systems music is copied to.
bool RefusedCharacter(unsigned char c) {
  if (c < 0x20 || c == 0x7F) return true;
  switch (c) {
    case '/':
    case '\\':
    case ':':
    case '*':
    case '?':
    case '"':
    case '<':
    case '>':
    case '|': return true;
    default: return false;
  }
}

bool Blank(char c) { return c == ' ' || c == '.'; }

}  // namespace

std::string SafeNameComponent(std::string_view text, size_t maxBytes) {
  std::string name;
  name.reserve(std::min(text.size(), maxBytes));
  for (size_t at = 0; at < text.size();) {
    const size_t length = Utf8SequenceAt(text, at);
    if (length == 0 || (length == 1 && RefusedCharacter(static_cast<unsigned char>(text[at])))) {
      if (name.size() + 1 > maxBytes) break;
      name += '_';
      at += length == 0 ? 1 : length;
      continue;
    }
    if (name.size() + length > maxBytes) break;  // never half a character
    name.append(text.substr(at, length));
    at += length;
  }
  // Windows drops trailing blanks and dots; a leading dot hides the file.
  size_t first = 0;
  while (first < name.size() && Blank(name[first])) ++first;
  size_t last = name.size();
  while (last > first && Blank(name[last - 1])) --last;
  return name.substr(first, last - first);
}

std::string TrackFileName(int32_t rowIndex, std::string_view title, std::string_view extension) {
  char number[16];
  std::snprintf(number, sizeof number, "%03d", rowIndex + 1);
  const std::string suffix = "." + std::string(extension);
  const size_t fixed = std::string_view(number).size() + 1 + suffix.size();
  const std::string safe = fixed < kMaxNameBytes ? SafeNameComponent(title, kMaxNameBytes - fixed) : std::string();
  return std::string(number) + (safe.empty() ? "" : " " + safe) + suffix;
}

std::string GameFolderName(std::string_view gameName, std::string_view fallback) {
  std::string safe = SafeNameComponent(gameName);
  return safe.empty() ? std::string(fallback) : safe;
}

}  // namespace miravo::soundtrack
