// Runs the renderer's job in-process, as its main would, and keeps its exit
// status and what it printed on each stream.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace miravo::test {

struct JobRun {
  int status = -1;
  std::string out, err;
};

// `winePrefix`: the $WINEPREFIX the job sees (no other variable is set).
// One demo Wine prefix for the whole test program, holding the demo library's
// installation of every game asked for so far (each written once, when first
// asked for). Safe to call from several threads.
const std::filesystem::path& DemoGamePrefix(int game);

JobRun RunRenderJobWith(const std::vector<std::string>& args,
                        const std::optional<std::filesystem::path>& winePrefix = {},
                        const std::filesystem::path& programFolder = {});

}  // namespace miravo::test
