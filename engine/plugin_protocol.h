// The framing between the player and its plug-in host (miravo-kpi-host): the
// host loads a kpi plug-in in a process of its own, so a plug-in that
// crashes, hangs or corrupts memory ends only the host.
//
// Every message is one frame: a 32-bit little-endian length of what follows,
// a one-byte type, and the type's fields, little-endian. Both sides check the
// length against the type's own size and the limit before they read.
//
//   player -> host                       host -> player
//   kOpen   8 x u32 requested info,      kOpened  u8 ok, 8 x u32 sound info
//           the path's bytes             (initialise, then open)
//   kRender u32 bytes (at most           kRendered  the bytes (fewer, or none
//           kMaxRender)                             at the end)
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

inline constexpr uint32_t kMaxRender = 256 * 1024;      // bytes one render may ask for
inline constexpr uint32_t kMaxFrame = kMaxRender + 64;  // no frame is longer
inline constexpr uint32_t kMaxPath = 16 * 1024;         // bytes of a file name

enum class Type : uint8_t {
  kOpen = 1,
  kRender = 2,
  kSetPosition = 3,
  kClose = 4,
  kOpened = 101,
  kRendered = 102,
  kDone = 103,
};

// The plug-in's sound description: rate, channels, bits, length in ms,
// seekable, render unit, two reserved fields.
using SoundInfo = std::array<uint32_t, 8>;

struct Frame {
  Type type = Type::kDone;
  std::vector<uint8_t> body;  // the fields after the type byte
};

std::vector<uint8_t> EncodeOpen(const std::string& path, const SoundInfo& requested);
std::vector<uint8_t> EncodeRender(uint32_t bytes);
std::vector<uint8_t> EncodeSetPosition(uint32_t milliseconds);
std::vector<uint8_t> EncodeClose();
std::vector<uint8_t> EncodeOpened(bool ok, const SoundInfo& info);
std::vector<uint8_t> EncodeRendered(std::span<const uint8_t> pcm);
std::vector<uint8_t> EncodeDone();

struct OpenRequest {
  std::string path;
  SoundInfo requested{};
};
// The fields of a frame, or nullopt when its body does not fit its type.
std::optional<OpenRequest> DecodeOpen(const Frame& frame);
std::optional<uint32_t> DecodeU32(const Frame& frame);  // kRender, kSetPosition
struct OpenResult {
  bool ok = false;
  SoundInfo info{};
};
std::optional<OpenResult> DecodeOpened(const Frame& frame);

// Collects bytes as they arrive and hands out whole frames. A frame whose
// length is 0 or above kMaxFrame, or whose type is unknown, makes the stream
// broken: nothing more comes out of it.
class FrameReader {
 public:
  void Add(std::span<const uint8_t> bytes);
  std::optional<Frame> Next();
  bool broken() const { return broken_; }

 private:
  std::vector<uint8_t> pending_;
  size_t start_ = 0;
  bool broken_ = false;
};

}  // namespace miravo::engine::plugin
