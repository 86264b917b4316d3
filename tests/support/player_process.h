// Runs the real program headless in a folder of its own: the executable is
// copied there (so that folder is its program folder), the user's runtime
// folder is private to the test, and SDL's disk driver writes what reaches
// the sound device to a file.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace miravo::test {

class PlayerSandbox {
 public:
  // `executable` is the built program.
  explicit PlayerSandbox(const std::filesystem::path& root, const std::string& executable);
  ~PlayerSandbox();
  PlayerSandbox(const PlayerSandbox&) = delete;
  PlayerSandbox& operator=(const PlayerSandbox&) = delete;

  // Starts the program with `args`; returns its process id (-1 on failure).
  pid_t Start(const std::vector<std::string>& args, const std::string& audioDriver = "disk");
  // Runs the program to its end; returns its exit status, -1 on time-out.
  int Run(const std::vector<std::string>& args, std::chrono::milliseconds timeout,
          const std::string& audioDriver = "dummy");
  // Waits for `pid`; its exit status, or -1 when it did not end in time (it is killed).
  static int Wait(pid_t pid, std::chrono::milliseconds timeout);

  // The samples that reached the device so far.
  std::vector<int16_t> Heard() const;
  std::string Stderr() const;

  const std::filesystem::path& programFolder() const { return programFolder_; }
  const std::filesystem::path& runtimeFolder() const { return runtimeFolder_; }
  // The current folder of the programs started from now on; empty: the test's own.
  void SetWorkingFolder(const std::filesystem::path& folder) { workingFolder_ = folder; }

 private:
  std::filesystem::path programFolder_, runtimeFolder_, deviceFile_, stderrFile_, workingFolder_;
  std::string executable_;
  std::vector<pid_t> started_;
};

// Starts `argv[0]` with `argv` and exactly the environment `env`, standard
// input from /dev/null and its outputs to the files given (appended to, or
// replacing them), in `workingFolder` when one is given. Its process id, or -1.
pid_t SpawnProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                   const std::filesystem::path& out, const std::filesystem::path& err, bool append,
                   const std::filesystem::path& workingFolder = {});

// Polls `done` every 20 ms until it holds or `timeout` has passed.
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout);

// Index of the first place where `needle` occurs in `haystack` at or after
// `from`, or npos.
size_t FindSamples(const std::vector<int16_t>& haystack, const std::vector<int16_t>& needle, size_t from = 0);

}  // namespace miravo::test
