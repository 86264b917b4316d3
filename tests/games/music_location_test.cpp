/*
 * Builds small game installations in a temporary Wine prefix and checks which of them
 * EnterMusicLocation accepts, and with what folder, rate, name suffix and archive. The fixture
 * lays entries out on disk with Make, asks through Enter with its own settings record and
 * environment lookup, and compares against canonical paths from OnDisk. Layout and settings must
 * be in place before Enter is called, since the answer depends on both. The last test goes one
 * step further and resolves file names from an entered location, with the game folder as the
 * border they may not cross.
 */
#include "games/music_location.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "games/game_availability.h"
#include "tests/support/temp_dir.h"

namespace miravo::games {
namespace {

namespace fs = std::filesystem;
using miravo::test::TempDir;

// A Wine prefix in a temporary folder: dosdevices/c: → ../drive_c, and the
// settings at their defaults ("C:\FALCOM\...").
class GameFolders : public testing::Test {
 protected:
  // Runs before each test, so each starts with an empty drive and default settings.
  void SetUp() override {
    prefix = temp.path() / "prefix";
    fs::create_directories(prefix / "dosdevices");
    fs::create_directories(prefix / "drive_c");
    // The link target is relative, so it is read from dosdevices: "../drive_c" lands on the
    // drive_c folder beside it wherever the temporary folder is.
    fs::create_directory_symlink("../drive_c", prefix / "dosdevices" / "c:");
    // Answers WINEPREFIX alone and reports every other name as unset, so the real environment of
    // the person running the tests cannot leak in. It captures this and reads prefix when called,
    // so it must not outlive the fixture.
    env = [this](const char* name) -> std::optional<std::string> {
      if (std::string_view(name) == "WINEPREFIX") return prefix.string();
      return std::nullopt;
    };
  }

  // Makes entries below drive C:'s FALCOM folder (spelled "Falcom" on disk):
  // a name ending in "/" is a folder, any other a small file.
  void Make(std::initializer_list<std::string> entries) {
    // Entries add to what earlier calls made; nothing is cleared. A file's parent folders come
    // with it, so a nested file needs no folder entry of its own.
    for (const std::string& entry : entries) {
      const fs::path path = prefix / "drive_c" / "Falcom" / entry;
      if (entry.ends_with('/')) {
        fs::create_directories(path);
      } else {
        fs::create_directories(path.parent_path());
        // The stream is a temporary, closed at the end of the statement, so the file is complete
        // before a lookup sees it.
        std::ofstream(path) << "data";
      }
    }
  }

  // The path must exist and be spelled as on disk, because canonical throws otherwise. It also
  // resolves links, which makes the result comparable with a location's folders. An empty argument
  // gives the Falcom folder itself.
  fs::path OnDisk(const std::string& below) const { return fs::canonical(prefix / "drive_c" / "Falcom" / below); }

  // Reads record at the time of the call, so a test can change one setting and enter again.
  std::optional<MusicLocation> Enter(GameId game) const { return EnterMusicLocation(game, record, env); }

  TempDir temp;
  fs::path prefix;
  platform::EnvironmentLookup env;
  settings::SettingsRecord record = settings::DefaultSettings();
};

// Keeps the calls in the order they arrive, so a test can check the order and the number of calls
// as well as the values.
class RecordingSink : public GameAvailabilitySink {
 public:
  void SetGameAvailable(GameId game, bool available) override { calls.emplace_back(game, available); }
  std::vector<std::pair<GameId, bool>> calls;
};

// ---------------------------------------------------------------------------
// Availability

TEST_F(GameFolders, AvailabilityFollowsWhatIsOnDisk) {
  // The numbers are the games. Many names differ in case from the settings, so a match also shows
  // that lookup ignores case. A game with no entry here, such as 4, has no folder and must be
  // reported as unavailable.
  Make({"ED_SORA2/",                                                         // 1: folder without "bgm"
        "ED6_WIN/BGM/",                                                      // 2: music folder in other case
        "ysf_win/Release/Music/",                                            // 3
        "YSC/bgm/ys1/",                                                      // 8 yes, 9 no: shared folder
        "YS12_CMP/ys1_win/wave/wave_44/", "YS12_CMP/ys1_win/wave/wave_22/",  // 11
        "YS12_CMP/ys2_win/WAVE/WAVE_22/",                                    // 12: only the 22 folder
        "SORO_WIN/WAVE/",                                                    // 13: neither WAVE44 nor WAVE22
        "ZWEI/WAV.DAT",                                                      // 14: the archive alone
        "DIN/bgm/",                                                          // 16: folder without "bgm.arc"
        "ED4_XP/WAVEDV/", "ED4_XP/WAVE/",                                    // 19
        "ED5_XP/wave/",                                                      // 20: the fallback folder
        "SWORDA/music/",                                                     // -11
        "ZEP_WIN/",                                                          // -12: folder without "bgm"
        "Arcturus/music.pak",                                                // -13
        "FS/Music/"});                                                       // -14
  // -15 is set to a plain Linux folder; 17 to a folder that is a file.
  fs::create_directories(temp.path() / "linux" / "fs2" / "music");
  // The setting then holds a path with slashes and no drive letter, which must work as it stands.
  settings::SetString(record.folderSan2, (temp.path() / "linux" / "fs2").u16string());
  // Without the trailing slash this makes a file where game 17's folder should be.
  Make({"BR4_WIN"});

  RecordingSink sink;
  RefreshGameAvailability(record, env, sink);

  const std::set<GameId> available = {2, 3, 8, 11, 12, 14, 19, 20, -11, -13, -14, -15};
  // Stops the test on a wrong count, since the loop below uses the same index for both lists.
  ASSERT_EQ(sink.calls.size(), AllGames().size());
  for (size_t i = 0; i < sink.calls.size(); ++i) {
    const auto [game, on] = sink.calls[i];
    EXPECT_EQ(game, AllGames()[i].id);  // one call per game, in table order
    EXPECT_EQ(on, available.contains(game)) << "game " << game;
  }
}

TEST_F(GameFolders, ArchiveGamesNeedTheirArchiveAsAReadableFile) {
  // The archive holds just the text "data", so entering a location depends on the file being there
  // and not on what it contains.
  Make({"ZWEI/", "DIN/BGM.ARC/", "Arcturus/Music.Pak"});
  EXPECT_FALSE(Enter(14).has_value());  // folder without "wav.dat"
  EXPECT_FALSE(Enter(16).has_value());  // "bgm.arc" is a folder
  const auto arc = Enter(-13);
  ASSERT_TRUE(arc.has_value());
  EXPECT_EQ(arc->musicFolder, OnDisk("Arcturus"));
  EXPECT_EQ(arc->archiveFile, OnDisk("Arcturus/Music.Pak"));
  EXPECT_EQ(arc->rate, kRateFromData);  // each ".adp" entry carries its own rate
}

TEST_F(GameFolders, BadFoldersMakeGamesUnavailableWithoutHarm) {
  Make({"ED6_WIN/bgm/", "outside/bgm/"});
  // A link may be made to a target that does not exist; this one gives a folder name that is
  // present but leads nowhere.
  fs::create_symlink(temp.path() / "nowhere", prefix / "drive_c" / "Falcom" / "DANGLING");
  const std::u16string folders[] = {
      u"",
      u"relative\\ED6_WIN",
      u"C:\\FALCOM\\DANGLING",
      u"C:\\FALCOM\\MISSING",
      u"Z:\\no-such-drive",
      u"\\\\server\\share",
      u"C:\\FALCOM\\ED6_WIN\\bgm\\..\\..\\..\\..\\..\\..\\..\\nowhere",
      u"\xFFFF\xD800 garbage :*?",
  };
  // Game 2's music folder exists throughout, so a refusal comes from the setting alone. The
  // climbing path needs three steps up from bgm to reach the drive's root and has seven; the last
  // string holds a lone surrogate, which is not valid UTF-16.
  for (const std::u16string& folder : folders) {
    settings::SetString(record.folderFC, folder);
    EXPECT_FALSE(Enter(2).has_value()) << testing::PrintToString(folder);
  }
  // Without any prefix only Linux folders can be found.
  settings::SetString(record.folderFC, u"C:\\FALCOM\\ED6_WIN");
  // The counterpart of the loop above: the same disk with a good setting is accepted.
  ASSERT_TRUE(Enter(2).has_value());
  // The setting is still the good one; only the lookup has lost its prefix, so drive C: leads
  // nowhere.
  EXPECT_FALSE(EnterMusicLocation(2, record, [](const char*) { return std::nullopt; }).has_value());
  EXPECT_FALSE(Enter(0).has_value());
  EXPECT_FALSE(Enter(-1).has_value());
}

TEST_F(GameFolders, AMusicFolderLinkedOutOfTheGameFolderIsRefused) {
  Make({"ED6_WIN/", "elsewhere/bgm/", "ED_SORA2/data/bgm/"});
  fs::create_directory_symlink(OnDisk("elsewhere/bgm"), OnDisk("ED6_WIN") / "bgm");
  // Read from inside ED_SORA2, the relative target is ED_SORA2/data/bgm, so the music stays below
  // the game's folder.
  fs::create_directory_symlink("data/bgm", OnDisk("ED_SORA2") / "bgm");
  EXPECT_FALSE(Enter(2).has_value());
  EXPECT_TRUE(Enter(1).has_value());  // a link that stays inside is fine
  // The installation folder itself may be a link anywhere: the user chose it.
  fs::create_directory_symlink(OnDisk("elsewhere"), OnDisk("") / "ED_SORA3");
  const auto third = Enter(6);
  ASSERT_TRUE(third.has_value());
  // The reported game folder is the link's target, so the bgm below it counts as inside.
  EXPECT_EQ(third->gameFolder, OnDisk("elsewhere"));
}

// ---------------------------------------------------------------------------
// Which music folder is entered

TEST_F(GameFolders, ThePreferredFolderWinsAndDecidesRateAndSuffix) {
  // The folders are spelled as on disk and subPath as the program gives it. The first folder must
  // be the one expected to win, because the musicFolder check uses front().
  struct Case {
    GameId game;
    std::vector<std::string> folders;
    std::u16string subPath;
    int32_t rate;
    std::u16string suffix;
  };
  const Case cases[] = {
      {11, {"YS12_CMP/ys1_win/wave/wave_44/", "YS12_CMP/ys1_win/wave/wave_22/"}, u"wave\\wave_44", 44100, u""},
      {11, {"YS12_CMP/ys1_win/WAVE/Wave_22/"}, u"wave\\wave_22", 22050, u""},
      {12, {"YS12_CMP/ys2_win/wave/WAVE_44/"}, u"wave\\wave_44", 44100, u""},
      {13, {"SORO_WIN/WAVE/wave44/", "SORO_WIN/WAVE/WAVE22/"}, u"WAVE\\WAVE44", 44100, u""},
      {13, {"SORO_WIN/WAVE/WAVE22/"}, u"WAVE\\WAVE22", 22050, u""},
      {19, {"ED4_XP/WAVEDV/", "ED4_XP/WAVE/"}, u"WAVEDV", kRateFromData, u"DV.wav"},
      {19, {"ED4_XP/wave/"}, u"WAVE", kRateFromData, u".wav"},
      {20, {"ED5_XP/WAVEDVD/", "ED5_XP/WAVE/"}, u"WAVEDVD", kRateFromData, u""},
      {10, {"X_NEXT/Data/BGM/"}, u"data\\bgm", 44100, u""},
      {3, {"YSF_WIN/release/music/"}, u"RELEASE\\MUSIC", kRateFromData, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "game " << c.game << " in " << testing::PrintToString(c.folders));
    // Folders of earlier rows would decide later ones: the wave_44 of the first row would win over
    // the wave_22 of the second.
    fs::remove_all(prefix / "drive_c" / "Falcom");
    for (const std::string& folder : c.folders) Make({folder});
    const auto location = Enter(c.game);
    ASSERT_TRUE(location.has_value());
    EXPECT_EQ(location->game, c.game);
    EXPECT_EQ(location->subPath, c.subPath);
    EXPECT_EQ(location->rate, c.rate);
    EXPECT_EQ(location->nameSuffix, c.suffix);
    EXPECT_EQ(location->musicFolder, OnDisk(c.folders.front()));
    EXPECT_TRUE(location->archiveFile.empty());
  }
}

TEST_F(GameFolders, TheTwoChroniclesGamesShareTheFolderButNotTheMusic) {
  // Only the half of game 9 is made, so game 8 finds the shared folder but not its music.
  Make({"ysc/BGM/YS2/"});
  EXPECT_FALSE(Enter(8).has_value());
  const auto second = Enter(9);
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->gameFolder, OnDisk("ysc"));
  EXPECT_EQ(second->musicFolder, OnDisk("ysc/BGM/YS2"));
}

// ---------------------------------------------------------------------------
// Names relative to the music folder

TEST_F(GameFolders, NamesResolveFromTheMusicFolderButStayInTheGameFolder) {
  // secret.txt lies directly beside the game folders and really exists, so a refusal below is
  // about leaving the game folder and not about a missing file.
  Make({"SORO_WIN/Wave/Wave44/SSO001.WAV", "SORO_WIN/wave_dvd.dat", "secret.txt", "FS/music/01music.wav",
        "FS/Cmusic/49MUSIC.WAV", "FS/Image/"});
  const auto sorcerian = Enter(13);
  ASSERT_TRUE(sorcerian.has_value());
  EXPECT_EQ(sorcerian->Resolve(u"sso001.wav"), OnDisk("SORO_WIN/Wave/Wave44/SSO001.WAV"));
  // Two steps up from Wave/Wave44 is SORO_WIN, still inside the game. One step more, as in the
  // first escape below, reaches Falcom and is refused.
  EXPECT_EQ(sorcerian->Resolve(u"..\\..\\WAVE_DVD.DAT"), OnDisk("SORO_WIN/wave_dvd.dat"));
  EXPECT_EQ(sorcerian->Resolve(u"..\\..\\WAVE_CD.DAT"), std::nullopt);
  for (const std::u16string_view escape :
       {u"..\\..\\..\\secret.txt", u"\\..\\secret.txt", u"/etc/passwd", u"C:\\FALCOM\\secret.txt"}) {
    EXPECT_EQ(sorcerian->Resolve(escape), std::nullopt) << testing::PrintToString(escape);
    // Allowing a missing entry does not loosen the border.
    EXPECT_EQ(sorcerian->Resolve(escape, platform::EntryMustExist::kNo), std::nullopt)
        << testing::PrintToString(escape);
  }

  const auto sangokushi = Enter(-14);
  ASSERT_TRUE(sangokushi.has_value());
  EXPECT_EQ(sangokushi->Resolve(u"01MUSIC.wav"), OnDisk("FS/music/01music.wav"));
  EXPECT_EQ(sangokushi->Resolve(u"..\\Cmusic\\49music.wav"), OnDisk("FS/Cmusic/49MUSIC.WAV"));
  // With kNo a file still to be written gets a path: the real folder, then the name as asked for.
  EXPECT_EQ(sangokushi->Resolve(u"..\\Image\\FS45.bik", platform::EntryMustExist::kNo),
            OnDisk("FS/Image") / "FS45.bik");
  // An empty name is the music folder itself.
  EXPECT_EQ(sangokushi->Resolve(u""), OnDisk("FS/music"));
}

}  // namespace
}  // namespace miravo::games
