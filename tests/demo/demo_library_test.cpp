// The whole demo library and its tool: written once into place with every
// game found at its default folder, left alone when complete, and a folder it
// cannot use refused with a message while what is there stays untouched.
#include "tools/demo/demo_library.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <fstream>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "settings/settings_record.h"
#include "games/music_location.h"
#include "games/catalog.h"
#include "games/title_file.h"
#include "games/track_resolution.h"
#include "tests/support/temp_dir.h"

namespace miravo::demo {
namespace {

namespace fs = std::filesystem;

struct ToolRun {
  int status = -1;     // exit status, -1 when it did not exit normally
  std::string output;  // standard output and error
};

// Runs miravo-demo-library with `arguments` (already quoted for the shell).
ToolRun RunTool(const std::string& arguments) {
  const std::string command = std::string("'") + MIRAVO_DEMO_TOOL + "' " + arguments + " 2>&1";
  ToolRun run;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return run;
  char buffer[4096];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, got);
  const int status = ::pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

std::string Quoted(const fs::path& path) { return "'" + path.string() + "'"; }

std::vector<fs::path> EntriesOf(const fs::path& folder) {
  std::vector<fs::path> entries;
  for (const auto& entry : fs::directory_iterator(folder)) entries.push_back(entry.path());
  return entries;
}

platform::EnvironmentLookup PrefixEnvironment(const fs::path& prefix) {
  return [prefix](const char* name) -> std::optional<std::string> {
    if (std::string_view(name) == "WINEPREFIX") return prefix.string();
    return std::nullopt;
  };
}

TEST(DemoLibrary, TheToolWritesItIntoPlaceOnceWithEveryGameAtItsDefaultFolder) {
  test::TempDir temp;
  const fs::path prefix = temp.path() / "library";
  fs::create_directory(prefix);  // an empty folder is taken over like a new one

  const ToolRun run = RunTool(Quoted(prefix));
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1) << run.output;
  EXPECT_NE(run.output.find(prefix.string()), std::string::npos) << run.output;
  EXPECT_TRUE(IsCompleteDemoLibrary(prefix));
  EXPECT_EQ(EntriesOf(temp.path()), std::vector<fs::path>{prefix}) << "nothing is left beside the library";
  EXPECT_EQ(fs::read_symlink(prefix / "dosdevices" / "c:"), fs::path("../drive_c"));

  const auto env = PrefixEnvironment(prefix);
  const std::vector<DemoTrack> tracks = AllDemoTracks();
  for (const games::GameInfo& game : games::AllGames()) {
    EXPECT_TRUE(games::EnterMusicLocation(game.id, settings::DefaultSettings(), env)) << game.code;
    EXPECT_TRUE(std::any_of(tracks.begin(), tracks.end(), [&](const DemoTrack& t) { return t.game == game.id; }))
        << game.code << " has tracks in the manifest";
  }
  for (const AlternateInstallation& alternate : AlternateInstallations()) {
    settings::SettingsRecord record = settings::DefaultSettings();
    settings::SetString(record.*games::FindGame(alternate.game)->folderField, alternate.folder);
    EXPECT_TRUE(games::EnterMusicLocation(alternate.game, record, env)) << games::FindGame(alternate.game)->code;
  }

  // The title files name the rows of the songs the library holds, with the
  // songs' descriptions, in the form the player reads.
  for (const games::GameInfo& game : games::AllGames()) {
    std::ifstream in(prefix / kTitleFolderName / (std::string(game.code) + ".txt"), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    const games::TitleFile titles =
        games::ParseTitleFile(game.id, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    EXPECT_EQ(titles.skippedLines, 0) << game.code << ":\n" << text;
    size_t named = 0;
    std::vector<const DemoTrack*> unnamed;  // rows that share a file take its tracks in turn
    for (const DemoTrack& t : tracks) {
      if (t.game == game.id) unnamed.push_back(&t);
    }
    for (int32_t row = 0; row < games::RulesOf(game.id)->rowCount; ++row) {
      const auto read = games::ReadRow(game.id, row);
      const std::u16string request = games::BuildRequest(*read, settings::DefaultSettings(), env).playTarget;
      const auto track =
          std::find_if(unnamed.begin(), unnamed.end(), [&](const DemoTrack* t) { return t->request == request; });
      if (read->movie || track == unnamed.end()) {
        EXPECT_FALSE(titles.titles.contains(row)) << game.code << " row " << row;
        continue;
      }
      ++named;
      EXPECT_EQ(games::ShownTitle(*read, titles), (*track)->title) << game.code << " row " << row;
      unnamed.erase(track);
    }
    EXPECT_GE(named, 1u) << game.code;
  }

  // A complete library is left as it is: a file removed stays removed.
  const fs::path archive = FolderInPrefix(prefix, u"C:\\FALCOM\\ZWEI") / "wav.dat";
  ASSERT_TRUE(fs::exists(archive));
  fs::remove(archive);
  WriteDemoLibrary(prefix);
  EXPECT_EQ(RunTool(Quoted(prefix)).status, 0);
  EXPECT_FALSE(fs::exists(archive));
}

TEST(DemoLibrary, AFolderItCannotUseIsRefusedWithAMessageAndLeftUntouched) {
  test::TempDir temp;
  const auto messageOf = [](const std::function<void()>& write) -> std::string {
    try {
      write();
    } catch (const std::runtime_error& e) {
      return e.what();
    }
    return "(no error)";
  };

  // A folder that holds something else.
  const fs::path occupied = temp.path() / "occupied";
  fs::create_directory(occupied);
  std::ofstream(occupied / "notes.txt") << "mine";
  EXPECT_NE(messageOf([&] { WriteDemoLibrary(occupied); }).find(occupied.string()), std::string::npos);
  EXPECT_EQ(EntriesOf(occupied), std::vector<fs::path>{occupied / "notes.txt"});

  // A place below a regular file, where no folder can be made.
  std::ofstream(temp.path() / "file") << "x";
  const fs::path blocked = temp.path() / "file" / "library";
  EXPECT_NE(messageOf([&] { WriteDemoLibrary(blocked); }).find(blocked.parent_path().string()), std::string::npos);
  EXPECT_NE(messageOf([&] { WriteDemoGame(blocked, 1); }).find(blocked.parent_path().string()), std::string::npos);
  EXPECT_THROW(WriteDemoGame(temp.path() / "new", 21), std::invalid_argument);
  EXPECT_THROW(DemoTracks(0), std::invalid_argument);

  const auto left = EntriesOf(temp.path());
  EXPECT_EQ(left.size(), 2u) << "no half-written library is left behind";

  // The tool: usage for bad arguments, a message and 1 for a failure.
  for (const std::string arguments : {"", "a b", "--frames"}) {
    const ToolRun run = RunTool(arguments);
    EXPECT_EQ(run.status, 2) << arguments;
    EXPECT_NE(run.output.find("usage: miravo-demo-library DIR"), std::string::npos) << run.output;
  }
  const ToolRun failed = RunTool(Quoted(blocked));
  EXPECT_EQ(failed.status, 1);
  EXPECT_NE(failed.output.find("miravo-demo-library: "), std::string::npos) << failed.output;
  EXPECT_NE(failed.output.find(blocked.parent_path().string()), std::string::npos) << failed.output;
}

}  // namespace
}  // namespace miravo::demo
