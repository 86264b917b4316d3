#include "engine/plugin_protocol.h"

#include <algorithm>
#include <cstddef>

#include "platform/byte_order.h"

namespace miravo::engine::plugin {

namespace {

bool KnownType(uint8_t t) {
  switch (static_cast<Type>(t)) {
    case Type::kOpen:
    case Type::kRender:
    case Type::kSetPosition:
    case Type::kClose:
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
  b.insert(b.end(), path.begin(), path.begin() + static_cast<ptrdiff_t>(std::min<size_t>(path.size(), kMaxPath)));
  return Wrap(Type::kOpen, b);
}
std::vector<uint8_t> EncodeRender(uint32_t bytes) { return Wrap(Type::kRender, U32Body(bytes)); }
std::vector<uint8_t> EncodeSetPosition(uint32_t ms) { return Wrap(Type::kSetPosition, U32Body(ms)); }
std::vector<uint8_t> EncodeClose() { return Wrap(Type::kClose, {}); }
std::vector<uint8_t> EncodeOpened(bool ok, const SoundInfo& info) {
  std::vector<uint8_t> b{static_cast<uint8_t>(ok ? 1 : 0)};
  for (uint32_t v : info) platform::AppendLittleEndian32(b, v);
  return Wrap(Type::kOpened, b);
}
std::vector<uint8_t> EncodeRendered(std::span<const uint8_t> pcm) {
  return Wrap(Type::kRendered, pcm.subspan(0, std::min<size_t>(pcm.size(), kMaxRender)));
}
std::vector<uint8_t> EncodeDone() { return Wrap(Type::kDone, {}); }

std::optional<OpenRequest> DecodeOpen(const Frame& frame) {
  constexpr size_t kFixed = size_t{8} * 4;
  if (frame.type != Type::kOpen || frame.body.size() < kFixed || frame.body.size() > kFixed + kMaxPath)
    return std::nullopt;
  OpenRequest r;
  for (size_t i = 0; i < 8; ++i) r.requested[i] = platform::LittleEndian32(frame.body.data() + 4 * i);
  r.path.assign(frame.body.begin() + kFixed, frame.body.end());
  if (r.path.empty() || r.path.find('\0') != std::string::npos) return std::nullopt;
  return r;
}

std::optional<uint32_t> DecodeU32(const Frame& frame) {
  if ((frame.type != Type::kRender && frame.type != Type::kSetPosition) || frame.body.size() != 4)
    return std::nullopt;
  return platform::LittleEndian32(frame.body.data());
}

std::optional<OpenResult> DecodeOpened(const Frame& frame) {
  if (frame.type != Type::kOpened || frame.body.size() != 1 + 8 * 4) return std::nullopt;
  OpenResult r;
  r.ok = frame.body[0] != 0;
  for (size_t i = 0; i < 8; ++i) r.info[i] = platform::LittleEndian32(frame.body.data() + 1 + 4 * i);
  return r;
}

void FrameReader::Add(std::span<const uint8_t> bytes) {
  if (broken_) return;
  // Drop what has been handed out before growing the buffer.
  if (start_ > 0 && start_ == pending_.size()) {
    pending_.clear();
    start_ = 0;
  } else if (start_ > kMaxFrame) {
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<ptrdiff_t>(start_));
    start_ = 0;
  }
  pending_.insert(pending_.end(), bytes.begin(), bytes.end());
}

std::optional<Frame> FrameReader::Next() {
  if (broken_ || pending_.size() - start_ < 4) return std::nullopt;
  const uint32_t length = platform::LittleEndian32(pending_.data() + start_);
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
  start_ += 4 + length;
  return frame;
}

}  // namespace miravo::engine::plugin
