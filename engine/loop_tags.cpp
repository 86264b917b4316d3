#include "engine/loop_tags.h"

#include <limits>

#include "platform/utf.h"

namespace miravo::engine {

int32_t ParseSignedDecimal(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int64_t value = 0;
  constexpr int64_t kLimit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > kLimit) value = kLimit;  // keep counting digits without overflow
  }
  if (negative) value = -value;
  if (value > std::numeric_limits<int32_t>::max()) value = std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(value);
}

LoopTags ReadLoopTagsFrom(const std::vector<std::string_view>& comments) {
  LoopTags tags;
  if (comments.size() < 2) return tags;
  constexpr std::string_view kTitle = "TITLE=";
  constexpr std::string_view kStart = "LOOPSTART=";
  constexpr std::string_view kLength = "LOOPLENGTH=";
  constexpr size_t kMaxUnits = 1023;  // the program's 1024-unit text fields
  for (std::string_view comment : comments) {
    if (comment.starts_with(kTitle)) {
      tags.title = platform::Utf8ToUtf16(comment.substr(kTitle.size()), kMaxUnits);
    } else if (comment.starts_with(kStart)) {
      tags.loopStart = ParseSignedDecimal(comment.substr(kStart.size()));
    } else if (comment.starts_with(kLength)) {
      tags.loopLength = ParseSignedDecimal(comment.substr(kLength.size()));
    }
  }
  return tags;
}

}  // namespace miravo::engine
