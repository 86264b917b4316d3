// miravo-kpi-host LIBRARY: loads one kpi plug-in (a shared library that
// exports "kmp_GetTestModule") and serves the player's requests on standard
// input and output, one frame at a time (engine/plugin_protocol.h). Whatever
// the plug-in does wrong ends this process, not the player.
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/plugin_protocol.h"

namespace {

using namespace miravo::engine::plugin;

// The members of the plug-in's record the player uses, at their byte
// offsets in the 64-bit layout.
struct KpiCalls {
  void (*initialise)() = nullptr;                           // 40
  void (*finalise)() = nullptr;                             // 48
  void* (*open)(const char*, uint32_t*) = nullptr;          // 56: (file name, sound info) -> handle
  void (*close)(void*) = nullptr;                           // 72
  uint32_t (*render)(void*, uint8_t*, uint32_t) = nullptr;  // 80: -> bytes written
  uint32_t (*setPosition)(void*, uint32_t) = nullptr;       // 88: milliseconds
};

template <typename F>
void Member(const void* record, size_t offset, F* out) {
  std::memcpy(out, static_cast<const unsigned char*>(record) + offset, sizeof(F));
}

KpiCalls ReadRecord(const void* record) {
  KpiCalls c;
  Member(record, 40, &c.initialise);
  Member(record, 48, &c.finalise);
  Member(record, 56, &c.open);
  Member(record, 72, &c.close);
  Member(record, 80, &c.render);
  Member(record, 88, &c.setPosition);
  return c;
}

bool WriteAll(const std::vector<uint8_t>& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(STDOUT_FILENO, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: miravo-kpi-host LIBRARY\n");
    return 2;
  }
  void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    std::fprintf(stderr, "miravo-kpi-host: %s\n", dlerror());  // NOLINT(concurrency-mt-unsafe): one thread
    return 1;
  }
  using GetModule = void* (*)();
  GetModule get = nullptr;
  void* symbol = dlsym(library, "kmp_GetTestModule");
  std::memcpy(&get, &symbol, sizeof get);
  const void* record = get != nullptr ? get() : nullptr;
  const KpiCalls calls = record != nullptr ? ReadRecord(record) : KpiCalls{};

  FrameReader reader;
  std::vector<uint8_t> pcm;
  void* handle = nullptr;
  uint8_t buffer[64 * 1024];
  for (;;) {
    std::optional<Frame> frame = reader.Next();
    if (!frame) {
      if (reader.broken()) return 1;
      const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return 0;  // the player has gone
      reader.Add({buffer, static_cast<size_t>(n)});
      continue;
    }
    std::vector<uint8_t> answer;
    switch (frame->type) {
      case Type::kOpen: {
        const std::optional<OpenRequest> request = DecodeOpen(*frame);
        SoundInfo info = request ? request->requested : SoundInfo{};
        if (request && record != nullptr && calls.open != nullptr && handle == nullptr) {
          if (calls.initialise != nullptr) calls.initialise();
          handle = calls.open(request->path.c_str(), info.data());
        }
        answer = EncodeOpened(handle != nullptr, info);
        break;
      }
      case Type::kRender: {
        const uint32_t asked = std::min(DecodeU32(*frame).value_or(0), kMaxRender);
        pcm.assign(asked, 0);
        uint32_t got = 0;
        if (handle != nullptr && calls.render != nullptr && asked > 0)
          got = calls.render(handle, pcm.data(), asked);
        answer = EncodeRendered({pcm.data(), std::min(got, asked)});
        break;
      }
      case Type::kSetPosition:
        if (handle != nullptr && calls.setPosition != nullptr)
          calls.setPosition(handle, DecodeU32(*frame).value_or(0));
        answer = EncodeDone();
        break;
      case Type::kClose:
        if (handle != nullptr && calls.close != nullptr) calls.close(handle);
        if (record != nullptr && calls.finalise != nullptr) calls.finalise();
        WriteAll(EncodeDone());
        return 0;
      default: return 1;  // the player sends requests only
    }
    if (!WriteAll(answer)) return 0;
  }
}
