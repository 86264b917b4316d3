// The demo library as a plan: per installation, the tracks it offers (the
// manifest) and the files that hold them, each with the function that makes
// it. Planning is cheap; the music is composed and encoded only when a file
// is written (the few short MP3 files excepted: their length comes from
// their encoded size).
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tools/demo/demo_library.h"

namespace miravo::demo {

struct PlannedFile {
  std::string path;        // below the installation folder, "/" between components
  double workSeconds = 0;  // roughly how long making it takes, for scheduling
  std::function<void(const std::filesystem::path& target)> write;  // writes it atomically at `target`
};

struct InstallationPlan {
  games::GameId game = 0;
  std::u16string folder;       // Windows form: "C:\FALCOM\..."
  std::u16string description;  // alternate installations: what differs
  std::vector<DemoTrack> tracks;
  std::vector<PlannedFile> files;
};

// The main installation of `game` at its default folder; throws
// std::invalid_argument for a number that is no game.
InstallationPlan PlanMainInstallation(games::GameId game);

// The installations that hold the other version of an archive.
std::vector<InstallationPlan> PlanAlternateInstallations();

}  // namespace miravo::demo
