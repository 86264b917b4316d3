// Loop points and title from Vorbis comments ("LOOPSTART=", "LOOPLENGTH=",
// "TITLE="). A pure function of the comment list.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace miravo::engine {

struct LoopTags {
  int32_t loopStart = 0;
  int32_t loopLength = 0;
  std::u16string title;
};

// The loop values are read as strtol reads them (platform::LeadingDecimal).
// The tags are read only when the list holds at least two comments. Prefixes
// are matched exactly, upper case; a later comment overrides an earlier one.
LoopTags ReadLoopTagsFrom(const std::vector<std::string_view>& comments);

}  // namespace miravo::engine
