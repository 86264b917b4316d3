// The plug-in host's framing: any bytes, in pieces of any size, through the
// frame reader, and every frame through every decoder; what comes out must
// keep to the limits a frame promises.
#include "engine/plugin_protocol.h"

#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace miravo::engine::plugin;
  FrameReader reader;
  size_t at = 0;
  while (at < size) {
    const size_t piece = std::min<size_t>(size - at, 1 + data[at] % 64);
    reader.Add({data + at, piece});
    at += piece;
    while (auto frame = reader.Next()) {
      if (frame->body.size() + 1 > kMaxFrame) __builtin_trap();
      if (auto open = DecodeOpen(*frame); open && (open->path.empty() || open->path.size() > kMaxPath))
        __builtin_trap();
      (void)DecodeU32(*frame);
      (void)DecodeOpened(*frame);
      if (auto render = DecodeRender(*frame);
          render &&
          (render->atLeast == 0 || render->unit == 0 || uint64_t{render->atLeast} + render->unit - 1 > kMaxRender))
        __builtin_trap();
      if (auto described = DecodeDescribed(*frame); described && described->extensions.size() > kMaxExtensions)
        __builtin_trap();
    }
  }
  return 0;
}
