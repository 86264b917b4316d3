// The search for installed games over generated home folders: the demo
// library's installations copied into the places Lutris, Bottles, Steam and
// Proton keep them, beside decoys and installations where no launcher keeps
// them; then the record of what was found and the changes to the settings.
#include "games/installed_game_search.h"

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "games/music_location.h"
#include "platform/utf.h"
#include "tests/support/temp_dir.h"
#include "tools/demo/demo_library.h"

namespace miravo::games {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// The demo installation of `game`, written once per process into a prefix
// of its own (games 8 and 9 share a folder; each stays alone in its own).
fs::path DemoInstallation(GameId game) {
  static TempDir scratch;
  static std::map<GameId, fs::path> written;
  if (const auto it = written.find(game); it != written.end()) return it->second;
  const fs::path prefix = scratch.path() / std::to_string(game);
  demo::WriteDemoGame(prefix, game);
  return written[game] = demo::FolderInPrefix(prefix, FindGame(game)->defaultFolder);
}

void WriteFile(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

class InstalledGameSearch : public testing::Test {
 protected:
  // `game`'s demo installation copied to `folder`.
  static void Install(GameId game, const fs::path& folder) {
    fs::create_directories(folder);
    fs::copy(DemoInstallation(game), folder, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  }

  // A Wine prefix as Wine makes one: drive_c and dosdevices/c: → ../drive_c.
  static fs::path MakePrefix(const fs::path& prefix) {
    fs::create_directories(prefix / "drive_c");
    fs::create_directories(prefix / "dosdevices");
    fs::create_directory_symlink("../drive_c", prefix / "dosdevices" / "c:");
    return prefix;
  }

  std::map<GameId, FoundGame> Search(std::vector<GameId> games, const SearchLimits& limits = {},
                                     SearchStats* stats = nullptr) const {
    std::map<GameId, FoundGame> found;
    for (FoundGame& game : SearchInstalledGames(*record, env, games, limits, stats)) {
      EXPECT_FALSE(found.contains(game.game)) << "game " << game.game << " found twice";
      found[game.game] = std::move(game);
    }
    return found;
  }

  static std::vector<GameId> AllGameIds() {
    std::vector<GameId> ids;
    for (const GameInfo& game : AllGames()) ids.push_back(game.id);
    return ids;
  }

  TempDir temp;
  const fs::path root = fs::canonical(temp.path());
  const fs::path home = root / "home";
  std::map<std::string, std::string> variables{{"HOME", home.string()}};
  platform::EnvironmentLookup env = [this](const char* name) -> std::optional<std::string> {
    const auto it = variables.find(name);
    if (it == variables.end()) return std::nullopt;
    return it->second;
  };
  std::unique_ptr<settings::SettingsRecord> record =
      std::make_unique<settings::SettingsRecord>(settings::DefaultSettings());
};

// ---------------------------------------------------------------------------
// Where each launcher keeps its games

TEST_F(InstalledGameSearch, FindsEachGameInTheLauncherPlaceThatHoldsIt) {
  // ~/.wine comes first and holds decoys: the right folder names, no music.
  const fs::path wine = MakePrefix(home / ".wine");
  fs::create_directories(wine / "drive_c" / "FALCOM" / "ED6_WIN" / "bgm");
  WriteFile(wine / "drive_c" / "FALCOM" / "ED_SORA3" / "BGM" / "readme.txt", "no music");

  // Lutris: a configuration naming a prefix outside ~/Games, holding game 2
  // at its default folder written in other cases.
  const fs::path sora = MakePrefix(root / "elsewhere" / "lutris-sora");
  Install(2, sora / "drive_c" / "falcom" / "ed6_win");
  fs::rename(sora / "drive_c" / "falcom" / "ed6_win" / "bgm", sora / "drive_c" / "falcom" / "ed6_win" / "BGM");
  WriteFile(home / ".config" / "lutris" / "games" / "sora-fc-1700000000.yml",
            "game:\n  exe: " + (sora / "drive_c/falcom/ed6_win/ED6_WIN.exe").string() +
                "\n  prefix: " + sora.string() + "\nname: Sora FC\nsystem: {}\nwine:\n  version: lutris-7.2\n");
  // Lutris' game folder: a prefix holding game 5 where its installer was told.
  const fs::path origin = MakePrefix(home / "Games" / "ys-origin");
  Install(5, origin / "drive_c" / "Games" / "Ys Origin");

  // Bottles: game 14 in Program Files.
  const fs::path bottle = MakePrefix(home / ".local" / "share" / "bottles" / "bottles" / "Falcom");
  Install(14, bottle / "drive_c" / "Program Files" / "Falcom" / "ZWEI");

  // Steam: the library of the installation and one on another disk, both in
  // libraryfolders.vdf; game 1 under a Steam-style name in the other one,
  // game 11 in a Proton prefix of the first.
  const fs::path steam = home / ".local" / "share" / "Steam";
  const fs::path disk = root / "mnt" / "SteamLibrary";
  fs::create_directories(disk / "steamapps" / "common");
  WriteFile(
      steam / "steamapps" / "libraryfolders.vdf",
      "\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\"\t\t\"" + steam.string() +
          "\"\n\t\t\"apps\"\n\t\t{\n\t\t\t\"228980\"\t\t\"1\"\n\t\t}\n\t}\n\t\"1\"\n\t{\n\t\t\"path\"\t\t\"" +
          disk.string() + "\"\n\t}\n}\n");
  Install(1, disk / "steamapps" / "common" / "Trails in the Sky SC");
  Install(11, MakePrefix(steam / "steamapps" / "compatdata" / "2000100" / "pfx") / "drive_c" / "FALCOM" /
                  "YS12_CMP" / "ys1_win");
  fs::create_directories(home / ".steam");
  fs::create_directory_symlink(steam, home / ".steam" / "steam");  // as Steam links it

  // Where no launcher keeps games: a folder of the home folder.
  Install(4, home / "Downloads" / "YS6_WIN");

  const auto found = Search(AllGameIds());
  std::map<GameId, std::pair<fs::path, std::string>> where;
  for (const auto& [game, entry] : found) where[game] = {entry.folder, entry.where};
  const std::map<GameId, std::pair<fs::path, std::string>> expected{
      {1, {disk / "steamapps/common/Trails in the Sky SC", "Steam library " + disk.string()}},
      {2, {sora / "drive_c/falcom/ed6_win", "Lutris prefix " + sora.string()}},
      {5, {origin / "drive_c/Games/Ys Origin", "Lutris prefix ~/Games/ys-origin"}},
      {11,
       {steam / "steamapps/compatdata/2000100/pfx/drive_c/FALCOM/YS12_CMP/ys1_win",
        "Steam Proton prefix 2000100 in ~/.local/share/Steam"}},
      {14, {bottle / "drive_c/Program Files/Falcom/ZWEI", "Bottles bottle Falcom"}},
  };
  EXPECT_EQ(where, expected);

  // Each found folder holds the game's music as the player enters it.
  for (const auto& [game, entry] : found) {
    auto withFolder = std::make_unique<settings::SettingsRecord>(*record);
    settings::SetString((*withFolder).*FindGame(game)->folderField,
                        platform::Utf8ToUtf16KeepingBytes(entry.folder.native()));
    EXPECT_TRUE(EnterMusicLocation(game, *withFolder, env)) << game;
  }
}

TEST_F(InstalledGameSearch, ReadsTheNewerLutrisFolderTheFlatpaksAndXdgFolders) {
  // $XDG_DATA_HOME and $XDG_CONFIG_HOME elsewhere; the Flatpak Bottles and
  // a Lutris configuration with a quoted, home-relative prefix.
  variables["XDG_DATA_HOME"] = (root / "data").string();
  variables["XDG_CONFIG_HOME"] = (root / "config").string();
  const fs::path quoted = MakePrefix(home / "Wine Prefixes" / "ed 3rd");
  Install(6, quoted / "drive_c" / "FALCOM" / "ED_SORA3");
  WriteFile(root / "data" / "lutris" / "games" / "the-3rd.yml",
            "# written by hand\ngame:\n  args: ''\n  prefix: '~/Wine Prefixes/ed 3rd'  \nwine: {}\n");
  const fs::path flatpak = MakePrefix(home / ".var/app/com.usebottles.bottles/data/bottles/bottles/Sora");
  Install(7, flatpak / "drive_c" / "FALCOM" / "ZWEI2");
  // Bottles below the default data folder is not where this environment keeps it.
  Install(15, MakePrefix(home / ".local/share/bottles/bottles/Ignored") / "drive_c" / "FALCOM" / "GURUMIN");
  const fs::path pol = MakePrefix(home / ".PlayOnLinux" / "wineprefix" / "Brandish");
  Install(17, pol / "drive_c" / "FALCOM" / "BR4_WIN");

  const auto found = Search({6, 7, 15, 17});
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found.at(6).where, "Lutris prefix ~/Wine Prefixes/ed 3rd");
  EXPECT_EQ(found.at(7).where, "Bottles bottle Sora (Flatpak)");
  EXPECT_EQ(found.at(17).where, "PlayOnLinux prefix Brandish");
  EXPECT_FALSE(found.contains(15));
}

TEST_F(InstalledGameSearch, OldLibraryListsAndEveryPrefixVariableAreRead) {
  // $WINEPREFIX, and the Flatpak Steam with an old-format library list.
  const fs::path wine = MakePrefix(root / "custom-prefix");
  Install(13, wine / "drive_c" / "Games" / "Sorcerian");
  variables["WINEPREFIX"] = wine.string();
  const fs::path steam = home / ".var/app/com.valvesoftware.Steam/.local/share/Steam";
  const fs::path old = root / "old library";
  fs::create_directories(steam / "steamapps");
  WriteFile(steam / "steamapps" / "libraryfolders.vdf",
            "\"LibraryFolders\"\n{\n\t\"TimeNextStatsReport\"\t\t\"1700000000\"\n\t\"1\"\t\t\"" + old.string() +
                "\"\n}\n");
  // One and two levels below steamapps/common.
  Install(-13, old / "steamapps" / "common" / "Arcturus" / "game");
  Install(-11, old / "steamapps" / "common" / "Moonlight" / "Windows" / "SWORDA");

  const auto found = Search({13, -13, -11});
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found.at(13).where, "Wine prefix " + wine.string());
  EXPECT_EQ(found.at(-13).folder, old / "steamapps/common/Arcturus/game");
  EXPECT_EQ(found.at(-11).folder, old / "steamapps/common/Moonlight/Windows/SWORDA");
  EXPECT_EQ(found.at(-11).where, "Steam library " + old.string());
}

// ---------------------------------------------------------------------------
// Whose music a folder holds

TEST_F(InstalledGameSearch, GamesThatShareAMusicFolderEachGetTheirOwn) {
  // Games 1, 2 and 6 all keep "bgm\ED6nnn.ogg"; under neutral names, or
  // under another one's default name, each folder still goes to the game
  // whose tracks it holds.
  const fs::path prefix = MakePrefix(home / "Games" / "sora");
  Install(1, prefix / "drive_c" / "Sora" / "ED6_WIN");
  Install(2, prefix / "drive_c" / "Sora" / "b");
  Install(6, prefix / "drive_c" / "Sora" / "c");
  // Games 17 to 20 all may play from "wave"; 11 and 12 from "wave\wave_44"
  // or "wave\wave_22", where game 11's files are named by the folder's
  // rate; −11, −14 and −15 from "music".
  const fs::path c = prefix / "drive_c";
  Install(18, c / "Witch");
  Install(12, c / "Ys2");
  Install(11, c / "Ys1");
  fs::rename(c / "Ys1/wave/wave_44", c / "Ys1/wave/wave_22");
  for (const auto& file : fs::directory_iterator(c / "Ys1/wave/wave_22")) {
    std::string name = file.path().filename().string();
    name.replace(name.find("_44."), 4, "_22.");
    fs::rename(file.path(), file.path().parent_path() / name);
  }
  Install(-11, c / "Moon");
  Install(-14, c / "Sangokushi");
  // Game −14 with MP3 tracks only: its WAV files and "..\Cmusic" gone.
  for (const char* wav : {"27music.wav", "42music.wav"}) fs::remove(c / "Sangokushi/music" / wav);
  fs::remove_all(c / "Sangokushi/Cmusic");
  Install(-15, c / "Sangokushi 2");

  const auto found = Search({1, 2, 6, 17, 18, 19, 20, 11, 12, -11, -14, -15});
  std::map<GameId, fs::path> folders;
  for (const auto& [game, entry] : found) folders[game] = entry.folder;
  EXPECT_EQ(folders, (std::map<GameId, fs::path>{{1, c / "Sora/ED6_WIN"},
                                                 {2, c / "Sora/b"},
                                                 {6, c / "Sora/c"},
                                                 {18, c / "Witch"},
                                                 {11, c / "Ys1"},
                                                 {12, c / "Ys2"},
                                                 {-11, c / "Moon"},
                                                 {-14, c / "Sangokushi"},
                                                 {-15, c / "Sangokushi 2"}}));
}

TEST_F(InstalledGameSearch, AnotherGamesFolderOrOneWithoutMusicIsNeverTaken) {
  const fs::path prefix = MakePrefix(home / ".wine");
  const fs::path falcom = prefix / "drive_c" / "FALCOM";
  Install(2, falcom / "ED6_WIN");                                          // game 2 only
  fs::create_directories(falcom / "ED_SORA2" / "bgm");                     // game 1's folder, empty
  WriteFile(falcom / "YSF_WIN" / "RELEASE" / "MUSIC" / "notes.ogg", "x");  // game 3's, no track of it
  WriteFile(falcom / "ZWEI" / "wav.dat.bak", "x");                         // game 14's, no archive
  fs::create_directories(falcom / "YSC" / "bgm" / "ys2");                  // game 9's, nothing in it

  const auto found = Search({1, 3, 6, 9, 14, 2});
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found.begin()->first, 2);
}

TEST_F(InstalledGameSearch, InAPrefixTheDefaultFolderComesBeforeTheWalk) {
  const fs::path c = MakePrefix(home / ".wine") / "drive_c";
  Install(2, c / "A" / "copy");  // the walk would reach it first
  Install(2, c / "FALCOM" / "ED6_WIN");
  EXPECT_EQ(Search({2}).at(2).folder, c / "FALCOM" / "ED6_WIN");
}

// ---------------------------------------------------------------------------
// Limits: where the search goes, and how far

TEST_F(InstalledGameSearch, ReadsNoFolderOutsideTheListedPlaces) {
  const fs::path prefix = MakePrefix(home / ".wine");
  // Wine links the user's folders into the prefix; the search must not go through.
  fs::create_directories(prefix / "drive_c" / "users" / "me");
  fs::create_directory_symlink(home, prefix / "drive_c" / "users" / "me" / "Desktop");
  fs::create_directory_symlink(home / "Music", prefix / "drive_c" / "users" / "me" / "Music");
  Install(2, home / "Music" / "ED6_WIN");
  Install(1, home / "ED_SORA2");

  const int watcher = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watcher, 0);
  const int homeWatch = inotify_add_watch(watcher, home.c_str(), IN_OPEN);
  const int musicWatch = inotify_add_watch(watcher, (home / "Music").c_str(), IN_OPEN);
  ASSERT_GE(homeWatch, 0);
  ASSERT_GE(musicWatch, 0);

  EXPECT_TRUE(Search({1, 2}).empty());

  std::vector<std::string> opened;
  alignas(inotify_event) char buffer[8192];
  for (ssize_t n; (n = read(watcher, buffer, sizeof buffer)) > 0;) {
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      const std::string name = event->len > 0 ? event->name : "";
      // Of the home folder's own entries only the listed ones may be opened.
      if (event->wd == musicWatch || name.empty() || name == "Music" || name == "ED_SORA2") {
        opened.push_back((event->wd == musicWatch ? "Music/" : "~/") + name);
      }
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  close(watcher);
  EXPECT_TRUE(opened.empty()) << opened.front();
}

TEST_F(InstalledGameSearch, WalksStopAtTheirDepthAndPassOverHiddenAndWindowsOwnFolders) {
  const fs::path prefix = MakePrefix(home / ".wine");
  const fs::path c = prefix / "drive_c";
  Install(2, c / "a" / "b" / "c" / "ED6_WIN");         // depth 4: found
  Install(1, c / "a" / "b" / "c" / "d" / "ED_SORA2");  // depth 5
  Install(6, c / ".hidden" / "ED_SORA3");
  // Folders of Windows' own, which a walk passes over.
  Install(7, c / "windows" / "ZWEI2");
  Install(10, c / "users" / "me" / "AppData" / "X_NEXT");
  Install(15, c / "Program Files" / "Common Files" / "GURUMIN");
  // A Steam for Windows in the prefix: its library is walked as one.
  Install(17, c / "Program Files (x86)" / "Steam" / "steamapps" / "common" / "Brandish 4");
  const fs::path common = home / ".steam" / "steam" / "steamapps" / "common";
  Install(5, common / "a" / "b" / "YSO_WIN");        // depth 3: found
  Install(3, common / "a" / "b" / "c" / "YSF_WIN");  // depth 4

  const auto found = Search({1, 2, 3, 5, 6, 7, 10, 15, 17});
  std::map<GameId, std::string> where;
  for (const auto& [game, entry] : found) where[game] = entry.where;
  EXPECT_EQ(where, (std::map<GameId, std::string>{{2, "Wine prefix ~/.wine"},
                                                  {5, "Steam library ~/.steam/steam"},
                                                  {17, "Wine prefix ~/.wine, Steam for Windows"}}));

  SearchLimits deeper;
  deeper.prefixDepth = 5;
  deeper.libraryDepth = 4;
  const auto deep = Search({1, 3}, deeper);
  EXPECT_TRUE(deep.contains(1) && deep.contains(3));
}

TEST_F(InstalledGameSearch, SymbolicLinkLoopsEndAndAFolderCountsOnce) {
  const fs::path common = home / ".steam" / "steam" / "steamapps" / "common";
  Install(2, common / "Sora");
  fs::create_directory_symlink(common, common / "Sora" / "loop");
  fs::create_directory_symlink("..", common / "up");
  fs::create_directory_symlink(common / "Sora", common / "Sora again");
  const fs::path prefix = MakePrefix(home / ".wine");
  fs::create_directory_symlink(prefix / "drive_c", prefix / "drive_c" / "self");

  SearchStats stats;
  const auto found = SearchInstalledGames(*record, env, std::vector<GameId>{2, 1}, {}, &stats);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].folder, common / "Sora");
  EXPECT_FALSE(stats.capReached);
}

TEST_F(InstalledGameSearch, TheCapOnFoldersReadEndsTheSearch) {
  const fs::path prefix = MakePrefix(home / ".wine");
  for (int i = 0; i < 60; ++i) fs::create_directories(prefix / "drive_c" / ("folder" + std::to_string(i)) / "x");
  Install(2, MakePrefix(home / ".PlayOnLinux" / "wineprefix" / "Sora") / "drive_c" / "FALCOM" / "ED6_WIN");

  SearchStats unlimited;
  EXPECT_TRUE(Search({2}, {}, &unlimited).contains(2));
  EXPECT_FALSE(unlimited.capReached);
  EXPECT_GT(unlimited.listings, 60u);

  SearchLimits limits;
  limits.maxListings = 40;
  SearchStats capped;
  EXPECT_TRUE(Search({2}, limits, &capped).empty());
  EXPECT_TRUE(capped.capReached);
  EXPECT_EQ(capped.listings, 40u);
}

TEST_F(InstalledGameSearch, BrokenOrHostileConfigurationsAddNoPlace) {
  // Lutris files that are no YAML, name a relative prefix, are a FIFO, or
  // name a real prefix only past the bytes that are read; a
  // library list that is a folder; a "bottle" that is a file.
  const fs::path far = MakePrefix(root / "far");
  const fs::path games = home / ".local" / "share" / "lutris" / "games";
  WriteFile(games / "binary.yml", std::string("\0\xff\xfe\nprefix:\0/\n", 14));
  WriteFile(games / "relative.yml", "game:\n  prefix: far\n");
  WriteFile(games / "nested.yml", "game:\n  options:\n    prefix: " + far.string() + "\n");
  std::string huge;
  while (huge.size() < 70000) huge += "# a comment line\n";
  WriteFile(games / "huge.yml", huge + "game:\n  prefix: " + far.string() + "\n");
  ASSERT_EQ(mkfifo((games / "fifo.yml").c_str(), 0600), 0);
  fs::create_directories(home / ".steam" / "steam" / "steamapps" / "libraryfolders.vdf");
  WriteFile(home / ".local" / "share" / "bottles" / "bottles" / "file", "x");

  const auto places = ListSearchPlaces(env);
  ASSERT_EQ(places.size(), 1u);
  EXPECT_EQ(places[0].kind, SearchPlace::Kind::kSteamLibrary);
  EXPECT_EQ(places[0].where, "Steam library ~/.steam/steam");

  // The same file read whole names the prefix.
  SearchLimits whole;
  whole.maxConfigBytes = 1 << 20;
  const auto more = ListSearchPlaces(env, whole);
  ASSERT_EQ(more.size(), 2u);
  EXPECT_EQ(more[0].folder, far);

  variables.erase("HOME");
  EXPECT_TRUE(ListSearchPlaces(env).empty()) << "without HOME only what the environment names";
}

// ---------------------------------------------------------------------------
// From what was found to the settings

class FoundFolderChanges : public InstalledGameSearch {
 protected:
  fs::path program = root / "program";
  void SetUp() override { fs::create_directories(program); }
};

TEST_F(FoundFolderChanges, AFoundFolderIsRecordedAppliedAndNeverTakenForTheUsers) {
  const fs::path prefix = MakePrefix(home / "Games" / "sora");
  Install(2, prefix / "drive_c" / "Sora FC");
  const fs::path found = prefix / "drive_c" / "Sora FC";

  const auto changes = FindGameFolders(*record, env, program);
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].game, 2);
  EXPECT_EQ(changes[0].before, u"C:\\FALCOM\\ED6_WIN");
  EXPECT_EQ(changes[0].folder, platform::Utf8ToUtf16(found.string()));
  const FoundFolders recorded = LoadFoundFolders(program);
  ASSERT_NE(recorded.Find(2), nullptr);
  EXPECT_EQ(recorded.Find(2)->folder, found);
  EXPECT_EQ(recorded.Find(2)->where, "Lutris prefix ~/Games/sora");

  EXPECT_EQ(ApplyFolderChanges(*record, changes), std::vector<GameId>{2});
  EXPECT_TRUE(EnterMusicLocation(2, *record, env));
  EXPECT_FALSE(UserChoseFolder(*FindGame(2), *record, recorded));
  EXPECT_TRUE(FindGameFolders(*record, env, program).empty()) << "nothing left to search";

  // The installation moves: the stored folder is the search's, so it is searched again.
  const fs::path moved = MakePrefix(home / ".PlayOnLinux" / "wineprefix" / "Sora") / "drive_c" / "FC";
  fs::create_directories(moved.parent_path());
  fs::rename(found, moved);
  const auto again = FindGameFolders(*record, env, program);
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0].folder, platform::Utf8ToUtf16(moved.string()));

  // A folder the user chose is never searched over, even when it holds nothing.
  settings::SetString(record->folderFC, u"/nowhere/the/user/chose");
  EXPECT_TRUE(FindGameFolders(*record, env, program).empty());
}

TEST_F(FoundFolderChanges, AChangeMadeMeanwhileWinsAndNothingFoundWritesNothing) {
  EXPECT_TRUE(FindGameFolders(*record, env, program).empty());
  EXPECT_FALSE(fs::exists(program / kFoundFoldersFileName));

  Install(2, MakePrefix(home / ".wine") / "drive_c" / "Games" / "ED6");
  const auto changes = FindGameFolders(*record, env, program);
  ASSERT_EQ(changes.size(), 1u);
  settings::SetString(record->folderFC, u"/chosen/meanwhile");
  EXPECT_TRUE(ApplyFolderChanges(*record, changes).empty());
  EXPECT_EQ(settings::GetString(record->folderFC), u"/chosen/meanwhile");
}

TEST_F(FoundFolderChanges, TheSharedChroniclesFolderMovesOnlyWhereBothGamesStay) {
  // Game 8's music is at the stored default; game 9 is found alone elsewhere.
  const fs::path wine = MakePrefix(home / ".wine");
  Install(8, wine / "drive_c" / "FALCOM" / "YSC");
  const fs::path alone = MakePrefix(home / "Games" / "ys2") / "drive_c" / "YSC";
  Install(9, alone);
  EXPECT_EQ(GamesToSearch(*record, env, {}),
            std::vector<GameId>(
                {1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, -11, -12, -13, -14, -15}));
  EXPECT_TRUE(FindGameFolders(*record, env, program).empty()) << "game 8 would lose its music";

  // A folder with both games' music takes the field.
  const fs::path both = MakePrefix(home / "Games" / "chronicles") / "drive_c" / "YSC";
  Install(8, both);
  Install(9, both);
  const auto changes = FindGameFolders(*record, env, program);
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].folder, platform::Utf8ToUtf16(both.string()));
  const FoundFolders recorded = LoadFoundFolders(program);
  ASSERT_TRUE(recorded.Find(8) && recorded.Find(9));
  EXPECT_EQ(recorded.Find(8)->folder, both);
  EXPECT_EQ(ApplyFolderChanges(*record, changes), std::vector<GameId>({8, 9}));
}

TEST_F(FoundFolderChanges, TheSearchIsDoneAgainOnlyOnceSomethingItReadHasChanged) {
  const fs::path wine = MakePrefix(home / ".wine");
  const fs::path lutris = MakePrefix(root / "lutris-prefix");
  const fs::path config = home / ".config" / "lutris" / "games" / "game.yml";
  WriteFile(config, "game:\n  prefix: " + lutris.string() + "\n");
  const fs::path steam = home / ".steam" / "steam";
  fs::create_directories(steam / "steamapps" / "common");
  const auto settle = [] { std::this_thread::sleep_for(std::chrono::milliseconds(80)); };
  // Searches; whether the stamp held, and the games whose folders change.
  const auto search = [&] {
    SearchStats stats;
    const auto changes = FindGameFolders(*record, env, program, {}, &stats);
    if (stats.stampHeld) {
      EXPECT_EQ(stats.listings, 0u) << "a stamp that holds reads no folder";
    }
    const std::vector<GameId> changed = ApplyFolderChanges(*record, changes);
    return std::make_pair(stats.stampHeld, changed);
  };
  using Outcome = std::pair<bool, std::vector<GameId>>;
  settle();
  EXPECT_EQ(search(), Outcome(false, {}));
  EXPECT_TRUE(fs::exists(program / kSearchStampFileName));
  EXPECT_EQ(search(), Outcome(true, {}));

  struct Change {
    const char* what;
    std::function<void()> make;
    std::vector<GameId> found;
  } changes[] = {
      {"an installation in a folder read", [&] { Install(2, wine / "drive_c" / "Games" / "ED6"); }, {2}},
      {"a place that was missing",
       [&] { Install(1, MakePrefix(home / ".PlayOnLinux/wineprefix/Sora") / "drive_c/FALCOM/ED_SORA2"); },
       {1}},
      {"a Lutris configuration",
       [&] {
         const fs::path other = MakePrefix(root / "other-prefix");
         Install(6, other / "drive_c/FALCOM/ED_SORA3");
         WriteFile(config, "game:\n  prefix: " + other.string() + "\n");
       },
       {6}},
      {"a new folder in a library", [&] { fs::create_directories(steam / "steamapps/common/Zwei II"); }, {}},
      {"an installation in it, a level below what changed before",
       [&] { Install(7, steam / "steamapps/common/Zwei II"); },
       {7}},
      {"the environment", [&] { variables["XDG_DATA_HOME"] = (root / "data").string(); }, {}},
  };
  for (const Change& change : changes) {
    change.make();
    settle();
    EXPECT_EQ(search(), Outcome(false, change.found)) << change.what;
    EXPECT_EQ(search(), Outcome(true, {})) << "after " << change.what;
  }

  // What cannot be read back is no stamp.
  std::ofstream(program / kSearchStampFileName) << "key\tx\n";
  EXPECT_EQ(search(), Outcome(false, {}));
}

TEST(SearchStamp, ReadsBackWhatItWritesAndNothingElse) {
  SearchStamp stamp;
  stamp.key = "rules 2 HOME=5:/home";
  stamp.games = {1, -15, 8};
  stamp.items = {{'d', 1700000000123456789, 1700000000123456790, 4096, "/home/me/.wine/drive_c"},
                 {'f', 1, 2, 300, "/home/me/.config/lutris/games/ゲーム.yml"},
                 {'-', 0, 0, 0, "/home/me/.PlayOnLinux/wineprefix"},
                 {'o', -5, 7, 0, "/home/me/fifo"}};
  const std::string text = FormatSearchStamp(stamp);
  const auto read = ParseSearchStamp(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->key, stamp.key);
  EXPECT_EQ(read->games, stamp.games);
  EXPECT_EQ(read->items, stamp.items);

  for (const std::string& bad : {
           std::string("games\tSC\n"),                                           // no key
           std::string("key\tk\n"),                                              // no games
           std::string("key\tk\ngames\tSC,XX\n"),                                // unknown code
           std::string("key\tk\ngames\t\nd\t1\t2\t3\trelative\n"),               // relative path
           std::string("key\tk\ngames\t\nd\t1\tx\t3\t/p\n"),                     // no number
           std::string("key\tk\ngames\t\nz\t1\t2\t3\t/p\n"),                     // unknown kind
           std::string("key\tk\ngames\t\nd\t1\t2\t/p\n"),                        // a field short
           std::string("key\tk\nkey\tk\ngames\t\n"),                             // two keys
           std::string("key\tk\ngames\t\nd\t99999999999999999999\t2\t3\t/p\n"),  // out of range
       }) {
    EXPECT_FALSE(ParseSearchStamp(std::span(reinterpret_cast<const uint8_t*>(bad.data()), bad.size()))) << bad;
  }
  SearchStamp unwritable = stamp;
  unwritable.items.push_back({'d', 0, 0, 0, "/a\tb"});
  EXPECT_EQ(FormatSearchStamp(unwritable), "");
}

}  // namespace
}  // namespace miravo::games
