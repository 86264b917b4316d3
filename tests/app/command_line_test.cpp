// The command line as one text: files named relative to the terminal's
// folder become absolute, commands and absolute names stay, bytes stay.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/command_line.h"
#include "platform/utf.h"

namespace miravo::app {
namespace {

TEST(CommandLine, RelativeFileNamesBecomeAbsoluteAndEverythingElseStays) {
  struct Case {
    std::vector<std::string_view> arguments;
    std::string folder;
    std::string expected;  // as bytes (UTF-8, or the bytes kept)
  };
  const std::vector<Case> cases = {
      {{}, "/home/u", ""},
      {{"song.ogg"}, "/home/u/music", "/home/u/music/song.ogg"},
      {{"song.ogg"}, "/", "/song.ogg"},
      {{"./a/b.mp3"}, "/home/u", "/home/u/./a/b.mp3"},
      {{"../b.mp3"}, "/home/u/x", "/home/u/x/../b.mp3"},
      {{"my", "song.ogg"}, "/m", "/m/my song.ogg"},  // the shell split an unquoted name
      {{"\"song.ogg\""}, "/m", "\"/m/song.ogg\""},   // a launcher's quotes stay around it
      {{"\"/abs/song.ogg\""}, "/m", "\"/abs/song.ogg\""},
      {{"/abs/song.ogg"}, "/m", "/abs/song.ogg"},
      {{"*2"}, "/m", "*2"},
      {{"*9"}, "/m", "*9"},
      {{"http://example.org/a.mp3"}, "/m", "http://example.org/a.mp3"},
      {{"dir/x://y.ogg"}, "/m", "/m/dir/x://y.ogg"},
      {{"song.ogg"}, "", "song.ogg"},  // no current folder known: as given
      {{"\x8b\xf3\x82\xcc.ogg"}, "/home/\x83\x5c", "/home/\x83\x5c/\x8b\xf3\x82\xcc.ogg"},
  };
  for (const Case& c : cases) {
    const std::u16string text = CommandLineText(c.arguments, c.folder);
    EXPECT_EQ(platform::Utf16ToUtf8(text), c.expected) << c.expected;
  }
  EXPECT_EQ(CommandLineText({"空の軌跡.ogg"}, "/音楽"), u"/音楽/空の軌跡.ogg") << "UTF-8 names are decoded";
}

}  // namespace
}  // namespace miravo::app
