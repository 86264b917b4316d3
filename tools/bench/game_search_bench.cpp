// The search for installed games against the program's start: a generated
// home folder with 10,000 unrelated files (in the prefixes and libraries
// searched and in folders that are not) and the 25 games of the demo
// library spread over Wine, Lutris, Bottles, PlayOnLinux, two Steam libraries
// and five Proton prefixes. Prints, as ratios to the start of the player to
// its first status tick on the demo library (goal < 0.02): the search for
// all 25 games (found; and none there, so that every place is walked to its
// limits), and a later start's step when none are there and nothing has
// changed (the first search's stamp looked at again).
//
// The start is measured on this program started again as a child process
// that starts the player the way the real one does (QApplication, the
// settings, the composition root on SDL's dummy sound driver, the main
// window shown) and writes a byte to its parent at the first status tick.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/player_root.h"
#include "games/installed_game_search.h"
#include "platform/sdl_sound_device.h"
#include "tools/demo/demo_library.h"
#include "ui/velune_dlg.h"

extern char** environ;  // NOLINT(readability-redundant-declaration): POSIX declares it nowhere

namespace {

using namespace miravo;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// ---------------------------------------------------------------------------
// The child: the player's start up to its first status tick

constexpr int kStatusSlider = 1033;  // shown by the first status tick

int FirstTickChild(int argc, char** argv, const fs::path& program) {
  const auto began = Clock::now();
  QApplication qt(argc, argv);
  settings::SettingsRecord settings = settings::DefaultSettings();
  settings::LoadSettings(program, settings);
  app::PlayerRoot player(std::make_unique<platform::SdlSoundDevice>(), u"", settings, {}, program);
  ui::CVeluneDlg& window = player.window();
  QWidget* slider = window.control(kStatusSlider);
  if (!slider || !slider->isHidden()) return 2;  // the slider no longer tells the first tick
  window.show();
  while (slider->isHidden()) {
    QApplication::processEvents(QEventLoop::AllEvents, 5);
    if (Seconds(began, Clock::now()) > 20) return 3;
  }
  const char tick = 1;
  return write(STDOUT_FILENO, &tick, 1) == 1 ? 0 : 4;
}

// Starts this program as the child `runs` times; the median seconds from the
// start of the process to the byte of its first tick.
std::optional<double> StartToFirstTick(const char* self, const fs::path& demo, const fs::path& program, int runs) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string_view entry(*e);
    if (!entry.starts_with("WINEPREFIX=") && !entry.starts_with("SDL_AUDIODRIVER=")) env.emplace_back(entry);
  }
  env.push_back("WINEPREFIX=" + demo.string());
  env.push_back("SDL_AUDIODRIVER=dummy");
  // NOLINTNEXTLINE(concurrency-mt-unsafe): no other thread runs yet
  if (!std::getenv("QT_QPA_PLATFORM")) env.push_back("QT_QPA_PLATFORM=offscreen");
  std::vector<char*> envp;
  envp.reserve(env.size() + 1);
  for (std::string& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string arg0 = self, arg1 = "--first-tick", arg2 = program.string();
  char* argv[] = {arg0.data(), arg1.data(), arg2.data(), nullptr};

  std::vector<double> times;
  for (int run = 0; run < runs; ++run) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    pid_t pid = -1;
    const auto t0 = Clock::now();
    const int spawned = posix_spawn(&pid, self, &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (spawned != 0) {
      close(out[0]);
      return std::nullopt;
    }
    pollfd wait{out[0], POLLIN, 0};
    char tick = 0;
    const bool ticked = poll(&wait, 1, 30000) == 1 && read(out[0], &tick, 1) == 1;
    const auto t1 = Clock::now();
    close(out[0]);
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!ticked) return std::nullopt;
    times.push_back(Seconds(t0, t1));
  }
  return Median(times);
}

// ---------------------------------------------------------------------------
// The generated home folder

size_t g_files = 0;

void Files(const fs::path& folder, int count, const std::string& stem) {
  fs::create_directories(folder);
  for (int i = 0; i < count; ++i) {
    std::ofstream(folder / (stem + std::to_string(i) + ".dat")) << "unrelated";
    ++g_files;
  }
}

// A prefix as Wine fills one, with unrelated files in its usual folders.
fs::path Prefix(const fs::path& prefix) {
  fs::create_directories(prefix / "dosdevices");
  fs::create_directory_symlink("../drive_c", prefix / "dosdevices" / "c:");
  const fs::path c = prefix / "drive_c";
  Files(c / "windows" / "system32", 200, "lib");
  for (int v = 0; v < 10; ++v)
    Files(c / "Program Files" / "Common Files" / ("Vendor" + std::to_string(v)), 10, "f");
  for (int t = 0; t < 10; ++t) {
    Files(c / "users" / "steamuser" / "AppData" / "Local" / "Temp" / std::to_string(t), 10, "tmp");
  }
  Files(c / "ProgramData" / "Package Cache", 50, "cab");
  return prefix;
}

// Other games' folders in a Steam library.
void OtherGames(const fs::path& common, int games) {
  for (int g = 0; g < games; ++g) {
    for (int d = 0; d < 5; ++d)
      Files(common / ("Some Game " + std::to_string(g)) / "data" / std::to_string(d), 10, "x");
  }
}

// Game `game`'s installation from the demo library linked into `folder`.
void Place(const fs::path& demo, games::GameId game, const fs::path& folder) {
  fs::create_directories(folder);
  fs::copy(demo::FolderInPrefix(demo, games::FindGame(game)->defaultFolder), folder,
           fs::copy_options::recursive | fs::copy_options::create_hard_links);
}

fs::path AtDefault(const fs::path& prefix, games::GameId game) {
  return demo::FolderInPrefix(prefix, games::FindGame(game)->defaultFolder);
}

void Write(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << text;
}

// The places of every launcher, with the games (when `demo` is given) and
// the unrelated files.
void GenerateHome(const fs::path& root, const std::optional<fs::path>& demo) {
  const fs::path home = root / "home";
  const auto place = [&](games::GameId game, const fs::path& folder) {
    if (demo) Place(*demo, game, folder);
  };
  Prefix(home / ".wine");

  const fs::path sora = Prefix(root / "prefixes" / "sora");
  Write(home / ".local/share/lutris/games/sora-1700000000.yml", "game:\n  prefix: " + sora.string() + "\n");
  for (const games::GameId game : {1, 2, 6}) place(game, AtDefault(sora, game));
  const fs::path ys = Prefix(home / "Games" / "ys");
  place(3, ys / "drive_c/Games/Ys Felghana");
  place(4, ys / "drive_c/Games/Ys VI");
  place(5, ys / "drive_c/Games/Ys Origin");

  const fs::path bottle = Prefix(home / ".local/share/bottles/bottles/Falcom");
  // The demo library's "YSC" holds games 8 and 9.
  for (const games::GameId game : {7, 8, 10}) {
    const std::u16string_view name = games::FindGame(game)->defaultFolder.substr(10);  // after "C:\FALCOM\"
    place(game, bottle / "drive_c/Program Files (x86)/Falcom" / std::string(name.begin(), name.end()));
  }
  const fs::path pol = Prefix(home / ".PlayOnLinux/wineprefix/Falcom");
  for (const games::GameId game : {11, 12, 13}) place(game, AtDefault(pol, game));

  const fs::path steam = home / ".local/share/Steam";
  const fs::path library = root / "SteamLibrary";
  Write(steam / "steamapps/libraryfolders.vdf", "\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\"\t\t\"" +
                                                    steam.string() + "\"\n\t}\n\t\"1\"\n\t{\n\t\t\"path\"\t\t\"" +
                                                    library.string() + "\"\n\t}\n}\n");
  fs::create_directories(home / ".steam");
  fs::create_directory_symlink(steam, home / ".steam/steam");
  OtherGames(steam / "steamapps/common", 20);
  OtherGames(library / "steamapps/common", 20);
  place(14, steam / "steamapps/common/Zwei");
  place(15, steam / "steamapps/common/Gurumin");
  place(16, steam / "steamapps/common/Dinosaur Resurrection");
  place(17, steam / "steamapps/common/Brandish 4");
  place(18, library / "steamapps/common/Legend of Heroes III/game");
  place(19, library / "steamapps/common/Legend of Heroes IV/game");
  place(20, library / "steamapps/common/Legend of Heroes V/game");
  int app = 3000000;
  for (const games::GameId game : {-11, -12, -13, -14, -15}) {
    const fs::path pfx = Prefix(steam / "steamapps/compatdata" / std::to_string(app++) / "pfx");
    place(game, AtDefault(pfx, game));
  }
  // Folders of the home folder no launcher keeps games in.
  for (int p = 0; p < 30; ++p) Files(home / "Documents" / ("project" + std::to_string(p)), 100, "doc");
  for (int a = 0; a < 10; ++a) Files(home / ".cache" / ("app" + std::to_string(a)), 100, "c");
}

struct SearchRun {
  double seconds = 0;
  size_t found = 0;
  games::SearchStats stats;
};

platform::EnvironmentLookup HomeEnvironment(const fs::path& home) {
  return [home](const char* name) -> std::optional<std::string> {
    if (std::string_view(name) == "HOME") return home.string();
    return std::nullopt;
  };
}

// The search for all 25 games, `runs` times.
SearchRun TimeSearch(const fs::path& home, int runs) {
  const platform::EnvironmentLookup env = HomeEnvironment(home);
  std::vector<games::GameId> all;
  for (const games::GameInfo& game : games::AllGames()) all.push_back(game.id);
  const auto record = std::make_unique<settings::SettingsRecord>(settings::DefaultSettings());
  SearchRun result;
  std::vector<double> times;
  for (int run = 0; run < runs; ++run) {
    games::SearchStats stats;
    const auto t0 = Clock::now();
    const auto found = games::SearchInstalledGames(*record, env, all, {}, &stats);
    times.push_back(Seconds(t0, Clock::now()));
    result.found = found.size();
    result.stats = stats;
  }
  result.seconds = Median(times);
  return result;
}

// A later start's step on the same folders: one search keeps its stamp,
// then each start looks at what it read again.
SearchRun TimeLaterStarts(const fs::path& home, const fs::path& program, int runs) {
  const platform::EnvironmentLookup env = HomeEnvironment(home);
  const auto record = std::make_unique<settings::SettingsRecord>(settings::DefaultSettings());
  fs::create_directories(program);
  games::FindGameFolders(*record, env, program);
  SearchRun result;
  std::vector<double> times;
  for (int run = 0; run < runs; ++run) {
    games::SearchStats stats;
    const auto t0 = Clock::now();
    result.found = games::FindGameFolders(*record, env, program, {}, &stats).size();
    times.push_back(Seconds(t0, Clock::now()));
    result.stats = stats;
  }
  result.seconds = Median(times);
  return result;
}

// GamesToSearch alone: every stored folder entered, as each start does.
double TimeGamesToSearch(const fs::path& home, int runs) {
  const platform::EnvironmentLookup env = HomeEnvironment(home);
  const auto record = std::make_unique<settings::SettingsRecord>(settings::DefaultSettings());
  std::vector<double> times;
  for (int run = 0; run < runs; ++run) {
    const auto t0 = Clock::now();
    const auto games = games::GamesToSearch(*record, env, {});
    times.push_back(Seconds(t0, Clock::now()));
    if (games.size() != games::AllGames().size()) return -1;
  }
  return Median(times);
}

size_t StampEntries(const fs::path& file) {
  std::ifstream in(file);
  size_t lines = 0;
  for (std::string line; std::getline(in, line);) lines += !line.empty() && line.front() != '#';
  return lines >= 2 ? lines - 2 : 0;  // less the key and the games
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--first-tick") == 0) return FirstTickChild(argc, argv, argv[2]);

  const fs::path root = fs::temp_directory_path() / "miravo-bench-game-search";
  fs::remove_all(root);
  const fs::path demo = root / "demo";
  demo::WriteDemoLibrary(demo);
  GenerateHome(root / "with", demo);
  const size_t files = g_files;
  g_files = 0;
  GenerateHome(root / "without", std::nullopt);

  // Older than a clock tick of the file times, as an installation is.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));

  const SearchRun found = TimeSearch(root / "with" / "home", 21);
  const SearchRun none = TimeSearch(root / "without" / "home", 21);
  const SearchRun later = TimeLaterStarts(root / "without" / "home", root / "later", 101);
  std::printf("home folder: %zu unrelated files; the 25 games in 12 places\n", files);
  std::printf("search, all 25 games there:        %6.2f ms, %zu found, %zu folders read in %zu places\n",
              found.seconds * 1e3, found.found, found.stats.listings, found.stats.places);
  std::printf("search, none there:                %6.2f ms, %zu found, %zu folders read in %zu places\n",
              none.seconds * 1e3, none.found, none.stats.listings, none.stats.places);
  std::printf("later start, none there, unchanged: %6.2f ms, %s, %zu folders read\n", later.seconds * 1e3,
              later.stats.stampHeld ? "the stamp held" : "SEARCHED AGAIN", later.stats.listings);
  std::printf("  of which the stored folders entered (GamesToSearch): %.2f ms; the stamp: %zu entries\n",
              TimeGamesToSearch(root / "without" / "home", 101) * 1e3,
              StampEntries(root / "later" / games::kSearchStampFileName));

  const fs::path program = root / "program";
  fs::create_directories(program);
  const auto start = StartToFirstTick(argv[0], demo, program, 5);
  fs::remove_all(root);
  if (!start || found.found != 25) {
    std::printf("%s\n", start ? "not every game was found" : "the player's start could not be measured");
    return 1;
  }
  std::printf("player start to first status tick (child process, demo library): %.1f ms\n", *start * 1e3);
  std::printf("search / start: %.4f all there, %.4f none there; later start / start: %.4f (goal < 0.02)\n",
              found.seconds / *start, none.seconds / *start, later.seconds / *start);
  return later.stats.stampHeld ? 0 : 1;
}
