// The real miravo-render: its usage text and exit statuses, and a game track
// found through the settings file in its program folder, as the player finds it.
#include <gtest/gtest.h>

#include "app/settings_record.h"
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
  const auto missing = render.Run({"-o", dir.File("x.wav"), dir.File("missing.ogg")});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("ファイル又はフォルダがありません"), std::string::npos) << missing.err;
}

TEST(RenderProcess, AGameFolderComesFromThePlayersSettingsFile) {
  test::TempDir dir;
  const test::ToolSandbox render(dir.path() / "bin", MIRAVO_RENDER);
  // Game 5 keeps its tracks in "RELEASE\MUSIC"; the disk has other cases.
  const auto music = dir.path() / "yso" / "release" / "Music";
  std::filesystem::create_directories(music);
  const auto ogg = test::MakeOggFixture("yso.ogg", 50000, 2, 44100, {"LOOPSTART=10000", "LOOPLENGTH=30000"});
  std::filesystem::copy_file(ogg.path, music / "yso_001.OGG");

  app::SettingsRecord record;
  app::SetString(record.folderYSO, (dir.path() / "yso").u16string());
  ASSERT_TRUE(app::SaveSettings(render.folder(), record));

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
