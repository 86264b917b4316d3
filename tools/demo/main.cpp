// miravo-demo-library: writes the demo game library, a Wine prefix holding
// all 25 games in their installed layouts with synthetic music.
//
//   miravo-demo-library DIR
//
// Then start the player with WINEPREFIX=DIR and default folder settings.
// DIR must not exist yet (or be empty); a DIR that already holds the whole
// library is left as it is.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string_view>

#include "tools/demo/demo_library.h"

namespace {

constexpr const char* kUsage =
    "usage: miravo-demo-library DIR\n"
    "Writes the demo game library (a Wine prefix with all 25 games and synthetic music) at DIR.\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::string_view(argv[1]) == "-h" || std::string_view(argv[1]) == "--help")) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc != 2 || argv[1][0] == '\0' || argv[1][0] == '-') {
    std::fputs(kUsage, stderr);
    return 2;
  }
  try {
    const std::filesystem::path dir = std::filesystem::absolute(argv[1]).lexically_normal();
    miravo::demo::WriteDemoLibrary(dir);
    std::printf("Demo game library at %s (start the player with WINEPREFIX=%s)\n", dir.c_str(), dir.c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "miravo-demo-library: %s\n", e.what());
    return 1;
  }
  return 0;
}
