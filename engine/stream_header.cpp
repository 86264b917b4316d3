#include "engine/stream_header.h"

#include <cstring>

namespace miravo::engine {

namespace {
void Put16(uint8_t* at, uint32_t v) {
  at[0] = static_cast<uint8_t>(v);
  at[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* at, uint32_t v) {
  Put16(at, v & 0xFFFF);
  Put16(at + 2, v >> 16);
}
}  // namespace

StreamHeader BuildStreamHeader(int channels, int rate) {
  StreamHeader h{};
  uint8_t* p = h.data();
  std::memcpy(p, "RIFF", 4);
  Put32(p + 4, 36);
  std::memcpy(p + 8, "WAVE", 4);
  std::memcpy(p + 12, "fmt ", 4);
  Put32(p + 16, 16);
  Put16(p + 20, 1);
  Put16(p + 22, static_cast<uint32_t>(channels));
  Put32(p + 24, static_cast<uint32_t>(rate));
  Put32(p + 28, static_cast<uint32_t>(channels * rate * 2));
  Put16(p + 32, static_cast<uint32_t>(channels * 2));
  Put16(p + 34, 16);
  std::memcpy(p + 36, "data", 4);
  Put32(p + 40, 0);
  return h;
}

}  // namespace miravo::engine
