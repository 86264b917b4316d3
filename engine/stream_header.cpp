/*
 * Fills the 44 header bytes at fixed offsets, numbers in little-endian order.
 * WavFileWriter::Finish reads the rate back from offset 24 and rewrites the sizes at 4 and 40, so
 * these offsets must not move.
 */
#include "engine/stream_header.h"

#include <cstring>

#include "platform/byte_order.h"

namespace miravo::engine {

namespace {
using platform::StoreLittleEndian16;
using platform::StoreLittleEndian32;
}  // namespace

StreamHeader BuildStreamHeader(int channels, int rate) {
  StreamHeader h{};
  uint8_t* p = h.data();
  std::memcpy(p, "RIFF", 4);  // NOLINT(bugprone-not-null-terminated-result): a 4-byte tag
  // The 44 header bytes less the 8 of this tag and size: correct while no samples follow.
  StoreLittleEndian32(p + 4, 36);
  std::memcpy(p + 8, "WAVE", 4);   // NOLINT(bugprone-not-null-terminated-result): a 4-byte tag
  std::memcpy(p + 12, "fmt ", 4);  // NOLINT(bugprone-not-null-terminated-result): a 4-byte tag
  StoreLittleEndian32(p + 16, 16);
  StoreLittleEndian16(p + 20, 1);
  StoreLittleEndian16(p + 22, static_cast<uint16_t>(channels));
  StoreLittleEndian32(p + 24, static_cast<uint32_t>(rate));
  // Bytes per second: 2 channels at 44100 give 176400.
  StoreLittleEndian32(p + 28, static_cast<uint32_t>(channels * rate * 2));
  StoreLittleEndian16(p + 32, static_cast<uint16_t>(channels * 2));
  StoreLittleEndian16(p + 34, 16);
  std::memcpy(p + 36, "data", 4);  // NOLINT(bugprone-not-null-terminated-result): a 4-byte tag
  StoreLittleEndian32(p + 40, 0);
  return h;
}

}  // namespace miravo::engine
