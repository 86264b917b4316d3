/*
 * Copies a program into a folder, runs the copy with its two output streams sent to files there,
 * waits for it and reads the files back. Runs in one folder share the two file names, so they must
 * not overlap.
 */
#include "tests/support/tool_process.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "tests/support/player_process.h"

namespace miravo::test {
namespace fs = std::filesystem;

ToolSandbox::ToolSandbox(const fs::path& folder, const std::string& executable) : folder_(folder) {
  fs::create_directories(folder_);
  executable_ = folder_ / fs::path(executable).filename();
  fs::copy_file(executable, executable_, fs::copy_options::overwrite_existing);
}

ToolRun ToolSandbox::Run(const std::vector<std::string>& args, const std::vector<std::string>& env,
                         std::chrono::milliseconds timeout) const {
  const fs::path outFile = folder_ / "stdout.txt", errFile = folder_ / "stderr.txt";
  std::vector<std::string> environment = env;
  // A variable that is unset here is left out, not passed on as an empty value.
  for (const char* name : {"PATH", "HOME"}) {
    if (const char* value = std::getenv(name)) environment.push_back(std::string(name) + "=" + value);
  }
  std::vector<std::string> all = {executable_.string()};
  all.insert(all.end(), args.begin(), args.end());
  const pid_t pid = SpawnProgram(all, environment, outFile, errFile, false);

  ToolRun run;
  // With no process started, status stays -1 and the files are not read, so text left by an
  // earlier run is not taken for this one's.
  if (pid < 0) return run;
  run.status = PlayerSandbox::Wait(pid, timeout);
  const auto slurp = [](const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  };
  // Read after the wait, when a program that ended has written all its output.
  run.out = slurp(outFile);
  run.err = slurp(errFile);
  return run;
}

}  // namespace miravo::test
