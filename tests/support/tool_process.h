// Runs one of the project's command-line programs to its end, from a copy in
// a folder of its own (so that folder is its program folder), and keeps what
// it printed on each stream.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace miravo::test {

struct ToolRun {
  int status = -1;  // exit status; -1 when it could not start or ran out of time
  std::string out, err;
};

class ToolSandbox {
 public:
  // Copies `executable` into `folder` (created when missing).
  ToolSandbox(const std::filesystem::path& folder, const std::string& executable);

  // `env` entries ("NAME=value") are the whole environment besides PATH and HOME.
  ToolRun Run(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
              std::chrono::milliseconds timeout = std::chrono::seconds(60)) const;

  const std::filesystem::path& folder() const { return folder_; }

 private:
  std::filesystem::path folder_, executable_;
};

}  // namespace miravo::test
