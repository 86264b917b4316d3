// The command line of miravo-render, parsed without side effects so that a
// test can feed it any argument list.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace miravo::render {

struct RenderOptions {
  std::string output;                   // -o, --out
  int loops = 2;                        // -l, --loops: loop jumps before the end
  bool fade = true;                     // --no-fade clears it
  bool keepLoop = false;                // --keep-loop
  bool info = false;                    // --info
  bool quiet = false;                   // --quiet
  std::optional<int> game;              // --game ID
  std::optional<std::string> folder;    // --folder DIR
  std::optional<std::string> rowTitle;  // --row-title TEXT
  std::optional<int> row;               // --row N: the song-list row of --game instead of a REQUEST
  bool list = false;                    // --list: print --game's song list, render nothing
  bool json = false;                    // --json: the list as a JSON array; with --all, JSON lines
  bool all = false;                     // --all: export every music row of --game into the folder -o
  std::string format = "flac";          // --format flac|ogg|wav, with --all
  std::optional<int> jobs;              // --jobs N, with --all (default: one per core)
  bool overwrite = false;               // --overwrite, with --all
  std::optional<float> quality;         // --quality Q, with --all: Ogg Vorbis −1 … 10, FLAC level 0 … 8
  std::string input;                    // FILE, or the REQUEST of --game; empty with --row and --list
};

struct ParsedCommandLine {
  std::optional<RenderOptions> options;  // nullopt: a usage error (see error) or help
  bool help = false;                     // -h, --help: print the usage, exit 0
  std::string error;                     // what was wrong, for the usage error
};

// `args` without the program name.
ParsedCommandLine ParseRenderCommandLine(const std::vector<std::string>& args);

// The usage text printed for --help and after a usage error.
extern const char kRenderUsage[];

}  // namespace miravo::render
