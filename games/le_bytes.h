// Little-endian numbers read from a byte span, checked against its end. Every
// number in the games' files is little-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "platform/byte_order.h"

namespace miravo::games {

inline std::optional<uint16_t> ReadLe16(std::span<const uint8_t> bytes, size_t at) {
  if (at > bytes.size() || bytes.size() - at < 2) return std::nullopt;
  return platform::LittleEndian16(bytes.data() + at);
}

inline std::optional<uint32_t> ReadLe32(std::span<const uint8_t> bytes, size_t at) {
  if (at > bytes.size() || bytes.size() - at < 4) return std::nullopt;
  return platform::LittleEndian32(bytes.data() + at);
}

inline std::optional<int32_t> ReadLeI32(std::span<const uint8_t> bytes, size_t at) {
  const auto value = ReadLe32(bytes, at);
  if (!value) return std::nullopt;
  return static_cast<int32_t>(*value);
}

}  // namespace miravo::games
