/*
 * Runs a render job inside the test process: the arguments are parsed, the job prints to two
 * temporary streams, and both are read back as text beside its status. The demo installations the
 * jobs read are added to one shared folder, game by game, under a lock.
 */
#include "tests/render/job_runner.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <mutex>
#include <set>

#include "tests/support/temp_dir.h"
#include "tools/demo/demo_library.h"
#include "tools/render/render_job.h"

namespace miravo::test {
namespace {

std::string ReadAll(std::FILE* f) {
  std::rewind(f);
  std::string text;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
  std::fclose(f);
  return text;
}

}  // namespace

const std::filesystem::path& DemoGamePrefix(int game) {
  static std::mutex lock;
  static TempDir dir;
  static std::set<int> written;
  const std::lock_guard<std::mutex> guard(lock);
  // `second` is true only on a game's first request, so later calls just return the path.
  if (written.insert(game).second) demo::WriteDemoGame(dir.path(), game);
  return dir.path();
}

JobRun RunRenderJobWith(const std::vector<std::string>& args,
                        const std::optional<std::filesystem::path>& winePrefix,
                        const std::filesystem::path& programFolder) {
  const auto parsed = render::ParseRenderCommandLine(args);
  EXPECT_TRUE(parsed.options) << parsed.error;
  // EXPECT_TRUE does not leave the function; this return avoids dereferencing an empty optional,
  // and the status stays -1.
  if (!parsed.options) return {};
  render::RenderContext context;
  context.env = [winePrefix](const char* name) -> std::optional<std::string> {
    if (winePrefix && std::string_view(name) == "WINEPREFIX") return winePrefix->string();
    return std::nullopt;
  };
  context.programFolder = programFolder;
  context.out = std::tmpfile();
  context.err = std::tmpfile();
  JobRun run;
  run.status = render::RunRenderJob(*parsed.options, context);
  run.out = ReadAll(context.out);
  run.err = ReadAll(context.err);
  return run;
}

}  // namespace miravo::test
