/*
 * Turns the installation plans into files under a Wine prefix, one game at a time or as a whole
 * library. The listing functions build the same plans but keep only the tracks, so they write
 * nothing. A whole library grows in a staging folder beside its destination, filled by a few
 * threads sharing one task list. The title files and then the marker follow, and one rename puts
 * the folder in place. A failure before that rename removes the staging folder.
 */
#include "tools/demo/demo_library.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "tools/demo/demo_files.h"
#include "tools/demo/demo_plan.h"
#include "tools/demo/demo_titles.h"

namespace miravo::demo {
namespace fs = std::filesystem;
namespace {

// Written last: its presence means the library is whole.
constexpr const char* kMarkerName = "miravo-demo-library.txt";

// One file to write, with the installation folder it belongs to resolved.
struct FileTask {
  fs::path target;
  // Points into the caller's plans, which must stay alive and unchanged until the workers have
  // been joined.
  const PlannedFile* file;
};

// Writes in place, one file after another; if one throws, those already written stay.
void WriteInstallation(const fs::path& prefix, const InstallationPlan& plan) {
  EnsureDriveCLink(prefix);
  const fs::path folder = FolderInPrefix(prefix, plan.folder);
  CreateFolders(folder);
  for (const PlannedFile& file : plan.files) file.write(folder / file.path);
}

// Writes every file of `plans` below `prefix` on a few threads, the longest
// work first. The first failure stops the others from starting new files
// and is thrown once all have ended.
void WriteInParallel(const fs::path& prefix, const std::vector<InstallationPlan>& plans) {
  EnsureDriveCLink(prefix);
  std::vector<FileTask> tasks;
  for (const InstallationPlan& plan : plans) {
    const fs::path folder = FolderInPrefix(prefix, plan.folder);
    CreateFolders(folder);
    for (const PlannedFile& file : plan.files) tasks.push_back({folder / file.path, &file});
  }
  // Starting long tracks first keeps one from running alone at the end; equal estimates keep plan
  // order.
  std::stable_sort(tasks.begin(), tasks.end(),
                   [](const FileTask& a, const FileTask& b) { return a.file->workSeconds > b.file->workSeconds; });

  std::atomic<size_t> next{0};
  std::atomic<bool> failed{false};
  std::mutex failureLock;
  std::exception_ptr failure;  // guarded by failureLock
  const auto work = [&] {
    for (;;) {
      // Each index goes to exactly one thread. Counting past the end is harmless, and an index
      // dropped after a failure stays unwritten.
      const size_t at = next.fetch_add(1);
      if (at >= tasks.size() || failed.load()) return;
      try {
        tasks[at].file->write(tasks[at].target);
      } catch (...) {
        // An exception leaving a thread's function would end the process, so it is kept here;
        // later ones are dropped.
        std::lock_guard<std::mutex> guard(failureLock);
        if (!failure) failure = std::current_exception();
        failed = true;
      }
    }
  };
  // A few threads: the longest tracks take a few hundred megabytes each while they are made.
  const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
  std::vector<std::thread> workers;
  // Starts at 1 because the calling thread works too: with 4 threads, 3 are created; with 1, none.
  for (unsigned i = 1; i < threads; ++i) workers.emplace_back(work);
  work();
  // After the joins no worker can touch `failure`, so it is read without the lock.
  for (std::thread& worker : workers) worker.join();
  if (failure) std::rethrow_exception(failure);
}

std::vector<InstallationPlan> PlanWholeLibrary() {
  std::vector<InstallationPlan> plans;
  for (const games::GameInfo& game : games::AllGames()) plans.push_back(PlanMainInstallation(game.id));
  for (InstallationPlan& alternate : PlanAlternateInstallations()) plans.push_back(std::move(alternate));
  return plans;
}

// A new folder beside `target` for the library to grow in.
fs::path MakeStagingFolder(const fs::path& target) {
  std::string pattern = (target.parent_path() / PartialName(target)).string();
  // mkdtemp writes the name it chose into `pattern`, which is why the chmod and the result use
  // that string.
  if (!::mkdtemp(pattern.data())) {
    throw std::runtime_error("cannot create a folder beside " + target.string() + ": " +
                             std::generic_category().message(errno));
  }
  ::chmod(pattern.c_str(), 0755);  // mkdtemp makes it private; a Wine prefix is an ordinary folder
  return fs::path(pattern);
}

// `target` may be missing or an empty folder (which the rename replaces).
void RequireNewOrEmpty(const fs::path& target) {
  std::error_code error;
  // Does not follow links: a symbolic link is refused even when it leads to an empty folder.
  const fs::file_status status = fs::symlink_status(target, error);
  if (status.type() == fs::file_type::not_found) return;
  if (status.type() == fs::file_type::directory && fs::is_empty(target, error) && !error) return;
  throw std::runtime_error(target.string() + " already exists and is no demo library; choose a new folder");
}

// Takes the final folder, not the staging one, whose name is gone after the rename.
std::string MarkerText(const fs::path& target) {
  return "Miravo demo game library: the 25 games in their installed layouts, with synthetic music.\n"
         "Use it as the Wine prefix: WINEPREFIX=" +
         target.string() + "\n";
}

}  // namespace

// Builds the full plan and drops its files; MP3 tracks are encoded even for this.
std::vector<DemoTrack> DemoTracks(games::GameId game) { return PlanMainInstallation(game).tracks; }

std::vector<DemoTrack> AllDemoTracks() {
  std::vector<DemoTrack> all;
  for (const games::GameInfo& game : games::AllGames()) {
    for (DemoTrack& track : DemoTracks(game.id)) all.push_back(std::move(track));
  }
  return all;
}

std::vector<AlternateInstallation> AlternateInstallations() {
  std::vector<AlternateInstallation> alternates;
  for (InstallationPlan& plan : PlanAlternateInstallations()) {
    alternates.push_back({plan.game, plan.folder, plan.description, std::move(plan.tracks)});
  }
  return alternates;
}

fs::path FolderInPrefix(const fs::path& prefix, std::u16string_view windowsFolder) {
  return DriveCFolder(prefix, windowsFolder);
}

void WriteDemoGame(const fs::path& prefix, games::GameId game) {
  WriteInstallation(prefix, PlanMainInstallation(game));
}

void WriteAlternateInstallation(const fs::path& prefix, const AlternateInstallation& installation) {
  // An AlternateInstallation carries no file writers, so the plans are built again and matched by
  // game and folder alone.
  for (const InstallationPlan& plan : PlanAlternateInstallations()) {
    if (plan.game == installation.game && plan.folder == installation.folder) {
      WriteInstallation(prefix, plan);
      return;
    }
  }
  throw std::invalid_argument("the library has no such alternate installation");
}

bool IsCompleteDemoLibrary(const fs::path& prefix) {
  std::error_code error;
  // With `error` passed, a path that cannot be examined counts as incomplete instead of throwing.
  return fs::is_regular_file(prefix / kMarkerName, error);
}

void WriteDemoLibrary(const fs::path& prefix) {
  fs::path target = fs::absolute(prefix).lexically_normal();
  // "/a/lib/" has an empty last component; without this its parent would be "/a/lib" and the
  // staging folder would land inside the target.
  if (!target.has_filename()) target = target.parent_path();
  // Must precede the next check, which would refuse a finished library as a folder that is not
  // empty.
  if (IsCompleteDemoLibrary(target)) return;
  RequireNewOrEmpty(target);
  CreateFolders(target.parent_path());

  const fs::path staging = MakeStagingFolder(target);
  std::error_code ignored;
  try {
    WriteInParallel(staging, PlanWholeLibrary());
    WriteDemoTitleFiles(staging, staging / kTitleFolderName);
    const std::string marker = MarkerText(target);
    WriteFileAtomically(staging / kMarkerName, std::vector<uint8_t>(marker.begin(), marker.end()));
  } catch (...) {
    // The error code keeps a failed cleanup from replacing the exception being rethrown.
    fs::remove_all(staging, ignored);
    throw;
  }
  if (::rename(staging.c_str(), target.c_str()) != 0) {
    // Saved first, since the cleanup may change errno.
    const int error = errno;
    fs::remove_all(staging, ignored);
    if (IsCompleteDemoLibrary(target)) return;  // another writer finished first
    throw std::runtime_error("cannot move the library into place at " + target.string() + ": " +
                             std::generic_category().message(error));
  }
}

}  // namespace miravo::demo
