// One run of miravo-render after its command line has been read: find and
// open the track (a file, or a game's request through the same location,
// resolution and loader as the player), then print its facts or render it
// to a WAV file.
#pragma once

#include <cstdio>
#include <filesystem>

#include "platform/game_path.h"
#include "tools/render/render_options.h"

namespace miravo::render {

// Exit statuses.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;  // not found, not openable, not writable
inline constexpr int kExitUsage = 2;

struct RenderContext {
  platform::EnvironmentLookup env;
  // Where the player's settings file is read from (for the games' folders).
  std::filesystem::path programFolder;
  std::FILE* out = stdout;  // --info
  std::FILE* err = stderr;  // messages and progress
};

int RunRenderJob(const RenderOptions& options, const RenderContext& context);

}  // namespace miravo::render
