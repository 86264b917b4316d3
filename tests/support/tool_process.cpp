#include "tests/support/tool_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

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
  for (const char* name : {"PATH", "HOME"}) {
    if (const char* value = std::getenv(name)) environment.push_back(std::string(name) + "=" + value);
  }
  std::vector<std::string> all = {executable_.string()};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv, envp;
  for (auto& s : all) argv.push_back(s.data());
  argv.push_back(nullptr);
  for (auto& s : environment) envp.push_back(s.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = -1;
  if (posix_spawn(&pid, executable_.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);

  ToolRun run;
  if (pid < 0) return run;
  run.status = PlayerSandbox::Wait(pid, timeout);
  const auto slurp = [](const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  };
  run.out = slurp(outFile);
  run.err = slurp(errFile);
  return run;
}

}  // namespace miravo::test
