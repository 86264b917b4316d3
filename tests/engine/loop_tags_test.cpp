// Loop points and titles from Vorbis comments.
#include <gtest/gtest.h>

#include "engine/loop_tags.h"

namespace miravo::engine {
namespace {

TEST(ReadLoopTags, TheCasesThatMatter) {
  struct Case {
    const char* name;
    std::vector<std::string_view> comments;
    int32_t start, length;
    std::u16string title;
  };
  // Two rules lie behind several rows. A lone comment yields nothing, even a well-formed
  // LOOPLENGTH or TITLE, so rows about something else carry a second one such as ARTIST=x. A
  // number is read as far as its digits go: 12abc gives 12 and abc gives 0, while a minus sign is
  // kept.
  const std::vector<Case> cases = {
      {"both tags", {"LOOPSTART=44100", "LOOPLENGTH=441000"}, 44100, 441000, u""},
      {"lower-case prefix", {"loopstart=44100", "looplength=441000"}, 0, 0, u""},
      {"a single comment", {"LOOPLENGTH=441000"}, 0, 0, u""},
      {"start without length", {"LOOPSTART=100", "ARTIST=x"}, 100, 0, u""},
      {"not numbers", {"LOOPSTART=abc", "LOOPLENGTH=12abc"}, 0, 12, u""},
      {"negative values", {"LOOPSTART=-5", "LOOPLENGTH=-7"}, -5, -7, u""},
      {"later overrides", {"LOOPSTART=1", "LOOPSTART=2", "LOOPLENGTH=3"}, 2, 3, u""},
      {"UTF-8 title", {"TITLE=銀の意志 ♪", "LOOPSTART=1"}, 1, 0, u"銀の意志 ♪"},
      {"title alone is one comment", {"TITLE=x"}, 0, 0, u""},
      {"prefix must start the comment", {" LOOPSTART=5", "XLOOPLENGTH=5"}, 0, 0, u""},
  };
  for (const Case& c : cases) {
    const LoopTags tags = ReadLoopTagsFrom(c.comments);
    EXPECT_EQ(tags.loopStart, c.start) << c.name;
    EXPECT_EQ(tags.loopLength, c.length) << c.name;
    EXPECT_EQ(tags.title, c.title) << c.name;
  }
}

TEST(ReadLoopTags, TitleIsCutAt1023CodeUnits) {
  // The title needs X=1 beside it, since a lone comment would be ignored; of its 2,000 letters
  // 1,023 remain.
  const std::string title = "TITLE=" + std::string(2000, 'a');
  const LoopTags tags = ReadLoopTagsFrom({title, "X=1"});
  EXPECT_EQ(tags.title.size(), 1023u);
}

}  // namespace
}  // namespace miravo::engine
