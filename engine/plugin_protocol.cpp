/*
 * Builds and parses the frames that the player and a plug-in host exchange: a four-byte
 * little-endian length, a type byte and a body, where the length counts the type and body but not
 * itself. Received bytes go into FrameReader through Add and come out of Next as whole frames,
 * which the Decode functions then check for type and body before giving a value. Encoders cut
 * paths, sound and extension lists to the protocol's limits, while decoders refuse what exceeds
 * them. A reader that meets an impossible length or an unknown type stays broken.
 */
#include "engine/plugin_protocol.h"

#include <algorithm>
#include <cstddef>

#include "platform/byte_order.h"

namespace miravo::engine::plugin {

namespace {

// A type added to the enum has to be listed here as well, or FrameReader::Next breaks the stream
// at the first frame that carries it.
bool KnownType(uint8_t t) {
  switch (static_cast<Type>(t)) {
    case Type::kOpen:
    case Type::kRender:
    case Type::kSetPosition:
    case Type::kClose:
    case Type::kDescribe:
    case Type::kDescribed:
    case Type::kOpened:
    case Type::kRendered:
    case Type::kDone: return true;
  }
  return false;
}

// A frame of `type` whose body is `body`.
std::vector<uint8_t> Wrap(Type type, std::span<const uint8_t> body) {
  std::vector<uint8_t> out;
  out.reserve(5 + body.size());
  // An empty body gives length 1 and five bytes in all; a U32Body gives length 5 and nine bytes.
  platform::AppendLittleEndian32(out, static_cast<uint32_t>(1 + body.size()));
  out.push_back(static_cast<uint8_t>(type));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

std::vector<uint8_t> U32Body(uint32_t v) {
  std::vector<uint8_t> b;
  platform::AppendLittleEndian32(b, v);
  return b;
}

}  // namespace

std::vector<uint8_t> EncodeOpen(const std::string& path, const SoundInfo& requested) {
  std::vector<uint8_t> b;
  for (uint32_t v : requested) platform::AppendLittleEndian32(b, v);
  // The path has no length of its own: it is whatever follows the 32 bytes of sound description,
  // up to the end of the body.
  b.insert(b.end(), path.begin(), path.begin() + static_cast<ptrdiff_t>(std::min<size_t>(path.size(), kMaxPath)));
  return Wrap(Type::kOpen, b);
}
std::vector<uint8_t> EncodeRender(uint32_t atLeast, uint32_t unit) {
  std::array<uint8_t, kRenderFrameBytes> frame{};
  EncodeRender(atLeast, unit, frame);
  return {frame.begin(), frame.end()};
}
// Writes exactly five bytes at `head`, which must have room for them; the body belongs right
// behind.
void PutFrameHead(Type type, uint32_t bodyBytes, uint8_t* head) {
  platform::StoreLittleEndian32(head, bodyBytes + 1);
  head[4] = static_cast<uint8_t>(type);
}

// Fills the caller's array without allocating, which PluginHost::Render relies on. The values are
// not checked here; DecodeRender refuses bad ones.
void EncodeRender(uint32_t atLeast, uint32_t unit, std::array<uint8_t, kRenderFrameBytes>& frame) {
  platform::StoreLittleEndian32(frame.data(), kRenderFrameBytes - 4);
  frame[4] = static_cast<uint8_t>(Type::kRender);
  platform::StoreLittleEndian32(frame.data() + 5, atLeast);
  platform::StoreLittleEndian32(frame.data() + 9, unit);
}
std::vector<uint8_t> EncodeSetPosition(uint32_t ms) { return Wrap(Type::kSetPosition, U32Body(ms)); }
std::vector<uint8_t> EncodeClose() { return Wrap(Type::kClose, {}); }
std::vector<uint8_t> EncodeDescribe() { return Wrap(Type::kDescribe, {}); }
std::vector<uint8_t> EncodeOpened(OpenStatus status, const SoundInfo& info) {
  std::vector<uint8_t> b{static_cast<uint8_t>(status)};
  for (uint32_t v : info) platform::AppendLittleEndian32(b, v);
  return Wrap(Type::kOpened, b);
}
std::vector<uint8_t> EncodeRendered(std::span<const uint8_t> pcm) {
  return Wrap(Type::kRendered, pcm.subspan(0, std::min<size_t>(pcm.size(), kMaxRender)));
}
std::vector<uint8_t> EncodeDone() { return Wrap(Type::kDone, {}); }
std::vector<uint8_t> EncodeDescribed(bool hasRecord, const std::vector<std::string>& extensions) {
  const size_t n = std::min(extensions.size(), kMaxExtensions);
  // The count and each extension's length travel as single bytes, so both limits must stay within
  // 255. One extension "kss" with a record gives the body 1, 1, 3, 'k', 's', 's'.
  std::vector<uint8_t> b{static_cast<uint8_t>(hasRecord ? 1 : 0), static_cast<uint8_t>(n)};
  for (size_t i = 0; i < n; ++i) {
    const size_t length = std::min(extensions[i].size(), kMaxExtensionBytes);
    b.push_back(static_cast<uint8_t>(length));
    b.insert(b.end(), extensions[i].begin(), extensions[i].begin() + static_cast<ptrdiff_t>(length));
  }
  return Wrap(Type::kDescribed, b);
}

std::optional<OpenRequest> DecodeOpen(const Frame& frame) {
  constexpr size_t kFixed = size_t{8} * 4;
  if (frame.type != Type::kOpen || frame.body.size() < kFixed || frame.body.size() > kFixed + kMaxPath)
    return std::nullopt;
  OpenRequest r;
  for (size_t i = 0; i < 8; ++i) r.requested[i] = platform::LittleEndian32(frame.body.data() + 4 * i);
  r.path.assign(frame.body.begin() + kFixed, frame.body.end());
  // A body of exactly 32 bytes passes the size check but leaves an empty path. A zero byte inside
  // would end the path early wherever it is used as a C string.
  if (r.path.empty() || r.path.find('\0') != std::string::npos) return std::nullopt;
  return r;
}

std::optional<uint32_t> DecodeU32(const Frame& frame) {
  if (frame.type != Type::kSetPosition || frame.body.size() != 4) return std::nullopt;
  return platform::LittleEndian32(frame.body.data());
}

std::optional<RenderRequest> DecodeRender(const Frame& frame) {
  if (frame.type != Type::kRender || frame.body.size() != 8) return std::nullopt;
  const RenderRequest r{platform::LittleEndian32(frame.body.data()),
                        platform::LittleEndian32(frame.body.data() + 4)};
  // Renders go on until `atLeast` is reached, so the last may overshoot by `unit` - 1: 1000 and
  // 400 allow up to 1399. The sum is 64-bit because 0xFFFFFFFF and 2 would wrap to 0 in 32 bits
  // and pass.
  if (r.atLeast == 0 || r.unit == 0 || uint64_t{r.atLeast} + r.unit - 1 > kMaxRender) return std::nullopt;
  return r;
}

std::optional<OpenResult> DecodeOpened(const Frame& frame) {
  if (frame.type != Type::kOpened || frame.body.size() != 1 + 8 * 4) return std::nullopt;
  // kNoRecord has to remain the highest status, since anything above it is refused before the
  // cast.
  if (frame.body[0] > static_cast<uint8_t>(OpenStatus::kNoRecord)) return std::nullopt;
  OpenResult r;
  r.status = static_cast<OpenStatus>(frame.body[0]);
  for (size_t i = 0; i < 8; ++i) r.info[i] = platform::LittleEndian32(frame.body.data() + 1 + 4 * i);
  return r;
}

std::optional<Description> DecodeDescribed(const Frame& frame) {
  const std::vector<uint8_t>& b = frame.body;
  if (frame.type != Type::kDescribed || b.size() < 2 || b[0] > 1 || b[1] > kMaxExtensions) return std::nullopt;
  Description d;
  d.hasRecord = b[0] != 0;
  size_t at = 2;
  for (size_t i = 0; i < b[1]; ++i) {
    // The order matters: `at` must be inside the body before its length byte is read, and that
    // also keeps the subtraction from wrapping. In the body 1, 1, 3, 'k', 's', 's' the text needs
    // 3 bytes and 6 - 2 - 1 leaves just 3.
    if (at >= b.size() || b[at] > kMaxExtensionBytes || b.size() - at - 1 < b[at]) return std::nullopt;
    d.extensions.emplace_back(b.begin() + static_cast<ptrdiff_t>(at + 1),
                              b.begin() + static_cast<ptrdiff_t>(at + 1 + b[at]));
    at += 1 + b[at];
  }
  // Bytes left over after the last extension make the whole answer invalid.
  if (at != b.size()) return std::nullopt;
  return d;
}

void FrameReader::Add(std::span<const uint8_t> bytes) {
  if (broken_) return;
  // Drop what has been handed out before growing the buffer.
  if (start_ > 0 && start_ == pending_.size()) {
    pending_.clear();
    start_ = 0;
  } else if (start_ > kMaxFrame) {
    // Erasing moves the unread rest to the front, so it waits until more than kMaxFrame bytes have
    // been handed out instead of happening for every frame.
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<ptrdiff_t>(start_));
    start_ = 0;
  }
  pending_.insert(pending_.end(), bytes.begin(), bytes.end());
}

std::optional<Frame> FrameReader::Next() {
  // An empty result means either that more bytes are needed or that the stream is broken; callers
  // tell the two apart with broken(), as PluginHost::Receive does.
  if (broken_ || pending_.size() - start_ < 4) return std::nullopt;
  const uint32_t length = platform::LittleEndian32(pending_.data() + start_);
  // Judged before the body has arrived, so that a nonsensical length does not keep the reader
  // collecting bytes for it.
  if (length == 0 || length > kMaxFrame) {
    broken_ = true;
    return std::nullopt;
  }
  if (pending_.size() - start_ - 4 < length) return std::nullopt;
  const uint8_t type = pending_[start_ + 4];
  if (!KnownType(type)) {
    broken_ = true;
    return std::nullopt;
  }
  Frame frame;
  frame.type = static_cast<Type>(type);
  frame.body.assign(pending_.begin() + static_cast<ptrdiff_t>(start_ + 5),
                    pending_.begin() + static_cast<ptrdiff_t>(start_ + 4 + length));
  // The frame holds its own copy of the body; its bytes stay in `pending_` until a later Add drops
  // them.
  start_ += 4 + length;
  return frame;
}

}  // namespace miravo::engine::plugin
