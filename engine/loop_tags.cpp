/*
 * Walks the comment list once, matching each entry against three prefixes and converting the text
 * behind the match; other entries are skipped, and absent tags keep 0 or an empty title.
 */
#include "engine/loop_tags.h"

#include "platform/text_fields.h"
#include "platform/utf.h"

namespace miravo::engine {

LoopTags ReadLoopTagsFrom(const std::vector<std::string_view>& comments) {
  LoopTags tags;
  if (comments.size() < 2) return tags;
  constexpr std::string_view kTitle = "TITLE=";
  constexpr std::string_view kStart = "LOOPSTART=";
  constexpr std::string_view kLength = "LOOPLENGTH=";
  constexpr size_t kMaxUnits = 1023;  // the program's 1024-unit text fields
  for (std::string_view comment : comments) {
    // The equals sign is part of the prefix: "TITLE=Dawn" gives "Dawn", while "TITLESORT=Dawn"
    // matches nothing.
    if (comment.starts_with(kTitle)) {
      tags.title = platform::Utf8ToUtf16(comment.substr(kTitle.size()), kMaxUnits);
    } else if (comment.starts_with(kStart)) {
      tags.loopStart = platform::LeadingDecimal(comment.substr(kStart.size()));
    } else if (comment.starts_with(kLength)) {
      tags.loopLength = platform::LeadingDecimal(comment.substr(kLength.size()));
    }
  }
  return tags;
}

}  // namespace miravo::engine
