// The real miravo-render: its usage text and exit statuses, and a game track
// found through the settings file in its program folder, as the player finds it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "settings/settings_record.h"
#include "tests/render/wav_reading.h"
#include "tests/support/ogg_fixtures.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_process.h"

namespace miravo {
namespace {

TEST(RenderProcess, UsageTextAndExitStatuses) {
  test::TempDir dir;
  const test::ToolSandbox render(dir.path() / "bin", MIRAVO_RENDER);
  const auto help = render.Run({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("usage: miravo-render", 0), 0u) << help.out;

  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, {"--loops", "0", "-o", "x.wav", "a.ogg"}, {"--game", "99", "--info", "x"}}) {
    const auto run = render.Run(args);
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("usage: miravo-render"), std::string::npos) << run.err;
  }
}

// What is wrong with an input file is said in one line of the tool's own:
// nothing else (no decoder's line, no window text) comes before or after it.
TEST(RenderProcess, AnInputThatCannotBeRenderedIsNamedInOneLine) {
  test::TempDir dir;
  const test::ToolSandbox render(dir.path() / "bin", MIRAVO_RENDER);
  auto write = [&](const std::string& name, const std::string& text) {
    std::ofstream(dir.File(name), std::ios::binary) << text;
    return dir.File(name);
  };
  const std::string text = write("fake.ogg", "this is no Ogg stream, only text\n");
  const std::string textMp3 = write("fake.mp3", std::string(5000, 'x'));
  const std::string empty = write("empty.ogg", "");
  const std::string unreadable = write("locked.ogg", "OggS");
  chmod(unreadable.c_str(), 0);
  std::filesystem::create_directories(dir.path() / "folder.mp3");
  struct Case {
    std::string input, expected;
  };
  std::vector<Case> cases = {
      {dir.File("missing.ogg"), "no such file: " + dir.File("missing.ogg")},
      {dir.File("missing.mp3"), "no such file: " + dir.File("missing.mp3")},
      {dir.File("nowhere/missing.ogg"), "no such file: " + dir.File("nowhere/missing.ogg")},
      {text, "not an Ogg Vorbis stream: " + text},
      {empty, "not an Ogg Vorbis stream: " + empty},
      {textMp3, "not an MPEG audio stream: " + textMp3},
      {dir.File("folder.mp3"), "a folder, not a file: " + dir.File("folder.mp3")},
  };
  // A superuser reads every file, so only another user sees the file as locked.
  if (geteuid() != 0) cases.push_back({unreadable, "cannot read: Permission denied: " + unreadable});
  for (const Case& c : cases) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-o", dir.File("x.wav"), c.input}, {"--info", c.input}}) {
      const auto run = render.Run(args);
      EXPECT_EQ(run.status, 1) << c.input;
      EXPECT_EQ(run.err, "miravo-render: " + c.expected + "\n");
      EXPECT_EQ(run.out, "");
    }
  }
  EXPECT_FALSE(std::filesystem::exists(dir.File("x.wav")));
}

// A relative Wine prefix finds no game: the tool says why before the
// game's own message.
TEST(RenderProcess, ARelativeWinePrefixIsNamedAsTheReasonNoGameIsFound) {
  test::TempDir dir;
  const test::ToolSandbox render(dir.path() / "bin", MIRAVO_RENDER);
  const auto relative = render.Run({"--game", "5", "--list"}, {"WINEPREFIX=games/prefix"});
  EXPECT_EQ(relative.err.rfind("miravo-render: WINEPREFIX \"games/prefix\" is not an absolute path", 0), 0u)
      << relative.err;
  const auto absolute = render.Run({"--game", "5", "--list"}, {"WINEPREFIX=" + dir.File("prefix")});
  EXPECT_EQ(absolute.err.find("WINEPREFIX"), std::string::npos) << absolute.err;
  EXPECT_EQ(absolute.status, relative.status);
}

TEST(RenderProcess, AGameFolderComesFromThePlayersSettingsFile) {
  test::TempDir dir;
  const test::ToolSandbox render(dir.path() / "bin", MIRAVO_RENDER);
  // Game 5 keeps its tracks in "RELEASE\MUSIC"; the disk has other cases.
  const auto music = dir.path() / "yso" / "release" / "Music";
  std::filesystem::create_directories(music);
  const auto ogg = test::MakeOggFixture("yso.ogg", 50000, 2, 44100, {"LOOPSTART=10000", "LOOPLENGTH=30000"});
  std::filesystem::copy_file(ogg.path, music / "yso_001.OGG");

  settings::SettingsRecord record;
  settings::SetString(record.folderYSO, (dir.path() / "yso").u16string());
  ASSERT_TRUE(settings::SaveSettings(render.folder(), record));

  const auto run = render.Run({"--game", "5", "--no-fade", "-l", "1", "-o", dir.File("out.wav"), "YSO_001.ogg"});
  ASSERT_EQ(run.status, 0) << run.err;
  const auto wav = test::ReadWavFile(dir.File("out.wav"));
  ASSERT_TRUE(wav);
  EXPECT_TRUE(wav->samples == std::vector<int16_t>(ogg.decoded.begin(), ogg.decoded.begin() + 40000 * 2));

  // --folder wins over the settings.
  const auto elsewhere = render.Run({"--game", "5", "--folder", dir.File("nowhere"), "--info", "YSO_001.ogg"});
  EXPECT_EQ(elsewhere.status, 1);
  EXPECT_NE(elsewhere.err.find(dir.File("nowhere")), std::string::npos) << elsewhere.err;
}

}  // namespace
}  // namespace miravo
