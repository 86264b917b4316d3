// The names of exported files: a title from a catalog or from a user's title
// file becomes one safe name component, whatever it holds.
#include <gtest/gtest.h>

#include <string>

#include "soundtrack/export_names.h"

namespace miravo::soundtrack {
namespace {

struct NameCase {
  const char* what;
  std::string title;
  std::string expected;  // the whole name for row 11 as FLAC
};

TEST(ExportNames, ATitleBecomesOneSafeNameWhateverItHolds) {
  const std::string kana = "\xE3\x81\x82";  // "あ", three bytes
  const NameCase cases[] = {
      {"plain", "Field of Dreams", "012 Field of Dreams.flac"},
      {"Japanese", "\xE7\xA9\xBA\xE3\x81\xAE\xE8\xBB\x8C\xE8\xB7\xA1",
       "012 \xE7\xA9\xBA\xE3\x81\xAE\xE8\xBB\x8C\xE8\xB7\xA1.flac"},
      {"slashes", "A/B\\C", "012 A_B_C.flac"},
      {"climbing out", "../../x", "012 _.._x.flac"},
      {"colons and the rest FAT refuses", "a:b*c?d\"e<f>g|h", "012 a_b_c_d_e_f_g_h.flac"},
      {"control characters and NUL", std::string("a\tb\nc\0d", 7), "012 a_b_c_d.flac"},
      {"invalid UTF-8", "a\xFF\xC3(b\xED\xA0\x80", "012 a__(b___.flac"},
      {"blanks and dots at the ends", "  .hidden. ", "012 hidden.flac"},
      {"empty", "", "012.flac"},
      {"only what is dropped", " . ", "012.flac"},
  };
  for (const NameCase& c : cases) {
    EXPECT_EQ(TrackFileName(11, c.title, "flac"), c.expected) << c.what;
  }
}

TEST(ExportNames, ALongTitleIsCutAtACharacterSoTheNameFitsTheFileSystem) {
  std::string title;
  for (int i = 0; i < 100; ++i) title += "\xE3\x81\x82";  // 300 bytes
  for (const char* extension : {"flac", "ogg", "wav"}) {
    const std::string name = TrackFileName(0, title, extension);
    EXPECT_LE(name.size(), kMaxNameBytes) << extension;
    const std::string suffix = std::string(".") + extension;
    ASSERT_GT(name.size(), suffix.size() + 4);
    EXPECT_EQ(name.substr(name.size() - suffix.size()), suffix);
    // "001 " and whole three-byte characters only.
    const std::string kept = name.substr(4, name.size() - 4 - suffix.size());
    EXPECT_EQ(kept.size() % 3, 0u) << name;
    EXPECT_EQ(kept, title.substr(0, kept.size()));
    EXPECT_GT(kept.size(), 200u);
  }
  // 10 KB of a title that is nothing but separators.
  EXPECT_LE(TrackFileName(999, std::string(10240, '/'), "ogg").size(), kMaxNameBytes);
}

TEST(ExportNames, RowNumbersCountFromOneWithAtLeastThreeDigits) {
  EXPECT_EQ(TrackFileName(0, "a", "wav"), "001 a.wav");
  EXPECT_EQ(TrackFileName(98, "a", "wav"), "099 a.wav");
  EXPECT_EQ(TrackFileName(1233, "a", "wav"), "1234 a.wav");
}

TEST(ExportNames, AGameFolderNameIsSafeAndNeverEmpty) {
  EXPECT_EQ(GameFolderName("\xE7\xA9\xBA\xE3\x81\xAE\xE8\xBB\x8C\xE8\xB7\xA1SC", "game 1"),
            "\xE7\xA9\xBA\xE3\x81\xAE\xE8\xBB\x8C\xE8\xB7\xA1SC");
  EXPECT_EQ(GameFolderName("..", "game 1"), "game 1");
  EXPECT_EQ(GameFolderName("Ys I/II", "game 1"), "Ys I_II");
}

}  // namespace
}  // namespace miravo::soundtrack
