/*
 * Runs programs as child processes for tests and collects their exit status, output and sound.
 * PlayerSandbox lays out its folders once, and each Start builds a fresh environment and hands it
 * to SpawnProgram. Wait reaps the child, and the destructor kills and reaps those still there. All
 * programs of one sandbox share the same device file and the same output file.
 */
#include "tests/support/player_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

extern char** environ;

namespace miravo::test {

namespace fs = std::filesystem;

PlayerSandbox::PlayerSandbox(const fs::path& root, const std::string& executable) {
  programFolder_ = root / "program";
  runtimeFolder_ = root / "runtime";
  fs::create_directories(programFolder_);
  fs::create_directories(runtimeFolder_);
  // XDG asks for a runtime folder that only its owner can access.
  fs::permissions(runtimeFolder_, fs::perms::owner_all);
  executable_ = (programFolder_ / "miravo").string();
  fs::copy_file(executable, executable_, fs::copy_options::overwrite_existing);
  deviceFile_ = root / "device.raw";
  stderrFile_ = root / "stderr.txt";
}

pid_t PlayerSandbox::Start(const std::vector<std::string>& args, const std::string& audioDriver) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string_view v(*e);
    // Inherited values are dropped so that each name set below occurs once; a lookup might
    // otherwise find the test runner's value first. Every other SDL_ setting of the runner goes
    // too.
    if (v.starts_with("XDG_RUNTIME_DIR=") || v.starts_with("SDL_") || v.starts_with("QT_QPA_")) continue;
    env.emplace_back(v);
  }
  env.push_back("XDG_RUNTIME_DIR=" + runtimeFolder_.string());
  env.push_back("QT_QPA_PLATFORM=offscreen");
  env.push_back("SDL_AUDIODRIVER=" + audioDriver);
  env.push_back("SDL_DISKAUDIOFILE=" + deviceFile_.string());
  std::vector<std::string> all = {executable_};
  all.insert(all.end(), args.begin(), args.end());
  // Nothing of the test runner's own outputs may stay open in the child.
  const pid_t pid = SpawnProgram(all, env, stderrFile_, stderrFile_, true, workingFolder_);
  if (pid > 0) started_.push_back(pid);
  return pid;
}

pid_t SpawnProgram(const std::vector<std::string>& args, const std::vector<std::string>& env, const fs::path& out,
                   const fs::path& err, bool append, const fs::path& workingFolder) {
  // posix_spawn wants pointers to writable strings. The copies are complete before any pointer is
  // taken, since growing the vectors later could move the strings, and they must live until the
  // spawn returns.
  std::vector<std::string> argStrings = args, envStrings = env;
  std::vector<char*> argv, envp;
  for (auto& s : argStrings) argv.push_back(s.data());
  argv.push_back(nullptr);
  for (auto& s : envStrings) envp.push_back(s.data());
  envp.push_back(nullptr);
  // With O_APPEND each write lands at the end of the file, so Start can give both outputs the same
  // path without one overwriting the other.
  const int mode = O_WRONLY | O_CREAT | (append ? O_APPEND : O_TRUNC);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), mode, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), mode, 0644);
  // Actions run in the order added, so relative output paths are still resolved against the
  // caller's folder.
  if (!workingFolder.empty()) posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());
  pid_t pid = -1;
  // posix_spawn returns an error number instead of setting errno, so any nonzero result becomes -1
  // here.
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

PlayerSandbox::~PlayerSandbox() {
  // A test that failed half-way leaves no program behind.
  for (pid_t pid : started_) {
    // Signal 0 only asks whether the process exists; a child that has ended but was not waited for
    // still counts, and is reaped below.
    if (kill(pid, 0) == 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
}

int PlayerSandbox::Wait(pid_t pid, std::chrono::milliseconds timeout) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status = 0;
    const pid_t done = waitpid(pid, &status, WNOHANG);
    // A death by signal is reported as a shell does: exit status 3 gives 3, signal 11 gives 139.
    if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (done < 0) return -1;
    if (std::chrono::steady_clock::now() > until) {
      kill(pid, SIGKILL);
      // The killed child must still be reaped, or it would stay behind as a zombie.
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

int PlayerSandbox::Run(const std::vector<std::string>& args, std::chrono::milliseconds timeout,
                       const std::string& audioDriver) {
  const pid_t pid = Start(args, audioDriver);
  return pid < 0 ? -1 : Wait(pid, timeout);
}

std::vector<int16_t> PlayerSandbox::Heard() const {
  std::ifstream in(deviceFile_, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
  std::vector<int16_t> samples(bytes.size() / 2);
  if (!samples.empty()) std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  return samples;
}

std::string PlayerSandbox::Stderr() const {
  // Holds standard output as well, from every program this sandbox has started, because Start
  // appends both streams here.
  std::ifstream in(stderrFile_);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  // The condition is asked before the clock, so one that already holds succeeds even with a
  // timeout of zero.
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

size_t FindSamples(const std::vector<int16_t>& haystack, const std::vector<int16_t>& needle, size_t from) {
  if (from >= haystack.size()) return std::string::npos;
  const auto it = std::search(haystack.begin() + static_cast<std::ptrdiff_t>(from), haystack.end(), needle.begin(),
                              needle.end());
  // The index counts from the start of `haystack`, not from `from`: looking for 5, 6 in 1, 5, 6,
  // 5, 6 from 2 gives 3.
  return it == haystack.end() ? std::string::npos : static_cast<size_t>(it - haystack.begin());
}

}  // namespace miravo::test
