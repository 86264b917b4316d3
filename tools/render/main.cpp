// miravo-render: renders a file or a game track to WAV with its loops.
#include <cstdio>
#include <string>
#include <vector>

#include "settings/settings_record.h"
#include "platform/game_path.h"
#include "tools/render/render_job.h"
#include "tools/render/render_options.h"

int main(int argc, char** argv) {
  using namespace miravo::render;
  const std::vector<std::string> args(argv + 1, argv + argc);
  const ParsedCommandLine parsed = ParseRenderCommandLine(args);
  if (parsed.help) {
    std::fputs(kRenderUsage, stdout);
    return kExitOk;
  }
  if (!parsed.options) {
    std::fprintf(stderr, "miravo-render: %s\n%s", parsed.error.c_str(), kRenderUsage);
    return kExitUsage;
  }
  RenderContext context;
  context.env = miravo::platform::ProcessEnvironment();
  if (const auto problem = miravo::platform::WinePrefixProblem(context.env))
    std::fprintf(stderr, "miravo-render: %s\n", problem->c_str());
  // The player's own settings: the games' folders and the MPEG gain.
  context.programFolder = miravo::settings::ProgramFolder();
  const int status = RunRenderJob(*parsed.options, context);
  if (status == kExitUsage) std::fputs(kRenderUsage, stderr);
  return status;
}
