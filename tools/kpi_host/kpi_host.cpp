// miravo-kpi-host LIBRARY: loads one kpi plug-in (a shared library that
// exports "kmp_GetTestModule") and serves the player's requests on standard
// input and output, one frame at a time (engine/plugin_protocol.h). Whatever
// the plug-in does wrong ends this process, not the player.
#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tools/kpi_host/kpi_server.h"

int main(int argc, char** argv) {
  constexpr const char* kUsage =
      "usage: miravo-kpi-host LIBRARY\n"
      "Loads one kpi plug-in and serves the player's requests on standard input and output.\n"
      "The player starts it; it is not meant to be run by hand.\n";
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc != 2) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  // A library that does not load has no record: the player is told so
  // when it asks, as for a library without the entry point.
  void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr)
    std::fprintf(stderr, "miravo-kpi-host: %s\n", dlerror());  // NOLINT(concurrency-mt-unsafe): one thread
  using GetModule = const miravo::kpi::Record* (*)();
  GetModule get = nullptr;
  void* symbol = library != nullptr ? dlsym(library, "kmp_GetTestModule") : nullptr;
  std::memcpy(&get, &symbol, sizeof get);
  const miravo::kpi::Record* record = get != nullptr ? get() : nullptr;

  miravo::kpi::ServerIo io;
  io.read = [](uint8_t* buffer, size_t size) -> long {
    for (;;) {
      const ssize_t n = read(STDIN_FILENO, buffer, size);
      if (n < 0 && errno == EINTR) continue;
      return static_cast<long>(n);
    }
  };
  io.write = [](std::span<const uint8_t> bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = write(STDOUT_FILENO, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  };
  // A native plug-in opens the path as it is.
  io.nameForPlugin = [](const std::string& path) { return path; };
  return miravo::kpi::Serve(record, io);
}
