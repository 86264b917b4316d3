// The framing between the player and its plug-in host (miravo-kpi-host): the
// host loads a kpi plug-in in a process of its own, so a plug-in that
// crashes, hangs or corrupts memory ends only the host.
//
// Every message is one frame: a 32-bit little-endian length of what follows,
// a one-byte type, and the type's fields, little-endian. Both sides check the
// length against the type's own size and the limit before they read.
//
//   player -> host                       host -> player
//   kDescribe                            kDescribed  u8 record (0: none), u8 n,
//                                        n x (u8 length, bytes): the extensions
//                                        the plug-in declares, at most kMaxExtensions
//   kOpen   8 x u32 requested info,      kOpened  u8 status (OpenStatus), 8 x u32
//           the path's bytes             sound info (initialise, then open)
//   kRender u32 at least, u32 unit       kRendered  the bytes: the plug-in's
//           (at least + unit - 1 at                renders of `unit` bytes each
//           most kMaxRender)                       until there are `at least`,
//                                                  fewer when one returned 0
//   kSetPosition u32 milliseconds        kDone
//   kClose                               kDone (close, finalise), and the host ends
//
// The host only calls the plug-in; what to ask of it (sub-songs, the quiet
// test, gains) is the player's.
//
// Pure functions of bytes; no I/O.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace miravo::engine::plugin {

inline constexpr uint32_t kMaxRender = 512 * 1024;      // bytes one render request may bring
inline constexpr uint32_t kMaxFrame = kMaxRender + 64;  // no frame is longer
inline constexpr uint32_t kMaxPath = 16 * 1024;         // bytes of a file name
inline constexpr size_t kMaxExtensions = 100;           // extensions one plug-in may declare
inline constexpr size_t kMaxExtensionBytes = 31;        // ".mdx", never longer than this

enum class Type : uint8_t {
  kOpen = 1,
  kRender = 2,
  kSetPosition = 3,
  kClose = 4,
  kDescribe = 5,
  kOpened = 101,
  kRendered = 102,
  kDone = 103,
  kDescribed = 104,
};

enum class OpenStatus : uint8_t {
  kNotOpened = 0,  // the plug-in gave no handle
  kOpened = 1,
  kNoRecord = 2,  // "kmp_GetTestModule" is missing or returned nothing
};

// The plug-in's sound description: rate, channels, bits, length in ms,
// seekable, render unit, two reserved fields.
using SoundInfo = std::array<uint32_t, 8>;

struct Frame {
  Type type = Type::kDone;
  std::vector<uint8_t> body;  // the fields after the type byte
};

std::vector<uint8_t> EncodeOpen(const std::string& path, const SoundInfo& requested);
std::vector<uint8_t> EncodeRender(uint32_t atLeast, uint32_t unit);
// The same frame, in place: what the player sends for every render.
inline constexpr size_t kRenderFrameBytes = 13;
void EncodeRender(uint32_t atLeast, uint32_t unit, std::array<uint8_t, kRenderFrameBytes>& frame);
// A frame's length field and type byte.
inline constexpr size_t kFrameHeadBytes = 5;
// Writes the head of a frame of `type` whose body is `bodyBytes` long.
void PutFrameHead(Type type, uint32_t bodyBytes, uint8_t* head);
std::vector<uint8_t> EncodeSetPosition(uint32_t milliseconds);
std::vector<uint8_t> EncodeClose();
std::vector<uint8_t> EncodeDescribe();
std::vector<uint8_t> EncodeOpened(OpenStatus status, const SoundInfo& info);
// At most kMaxExtensions, each cut to kMaxExtensionBytes.
std::vector<uint8_t> EncodeDescribed(bool hasRecord, const std::vector<std::string>& extensions);
std::vector<uint8_t> EncodeRendered(std::span<const uint8_t> pcm);
std::vector<uint8_t> EncodeDone();

struct OpenRequest {
  std::string path;
  SoundInfo requested{};
};
// The fields of a frame, or nullopt when its body does not fit its type.
std::optional<OpenRequest> DecodeOpen(const Frame& frame);
std::optional<uint32_t> DecodeU32(const Frame& frame);  // kSetPosition
struct RenderRequest {
  uint32_t atLeast = 0;
  uint32_t unit = 0;
};
// Both above 0, and at least + unit - 1 no more than kMaxRender.
std::optional<RenderRequest> DecodeRender(const Frame& frame);

// Renders into `out` with calls of `render(where, unit)` until at least
// `atLeast` bytes are there or a call returns 0; each call's count is cut to
// `unit`. The bytes written: at most atLeast + unit - 1, fewer than
// `atLeast` only when the plug-in returned 0. One request does what the
// player's loop over render units would do, in one round trip.
template <typename RenderOnce>
uint32_t RenderInUnits(RenderOnce&& render, uint8_t* out, uint32_t atLeast, uint32_t unit) {
  uint32_t total = 0;
  while (total < atLeast) {
    uint32_t got = render(out + total, unit);
    if (got > unit) got = unit;
    if (got == 0) break;
    total += got;
  }
  return total;
}
struct OpenResult {
  OpenStatus status = OpenStatus::kNotOpened;
  SoundInfo info{};
};
std::optional<OpenResult> DecodeOpened(const Frame& frame);
struct Description {
  bool hasRecord = false;
  std::vector<std::string> extensions;
};
std::optional<Description> DecodeDescribed(const Frame& frame);

// Collects bytes as they arrive and hands out whole frames. A frame whose
// length is 0 or above kMaxFrame, or whose type is unknown, makes the stream
// broken: nothing more comes out of it.
class FrameReader {
 public:
  void Add(std::span<const uint8_t> bytes);
  std::optional<Frame> Next();
  bool broken() const { return broken_; }
  // Bytes received and not yet handed out as a frame.
  size_t buffered() const { return pending_.size() - start_; }

 private:
  std::vector<uint8_t> pending_;
  size_t start_ = 0;
  bool broken_ = false;
};

}  // namespace miravo::engine::plugin
