// Splits one fuzzer input into the parameters a target needs and the bytes
// it reads, so that every target is a pure function of the input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace miravo::fuzz {

class FuzzInput {
 public:
  FuzzInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  // Takes the next byte (0 when none is left).
  uint8_t Byte() { return used_ < size_ ? data_[used_++] : 0; }
  uint32_t Word() { return Byte() | Byte() << 8 | Byte() << 16 | static_cast<uint32_t>(Byte()) << 24; }
  // Takes up to `n` bytes as a UTF-16 text of ASCII letters (names, requests).
  std::u16string Name(size_t n) {
    std::u16string s;
    for (size_t i = 0; i < n; ++i) s += static_cast<char16_t>(u'0' + Byte() % 75);
    return s;
  }
  // Everything not yet taken.
  std::span<const uint8_t> Rest() const { return {data_ + used_, size_ - used_}; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t used_ = 0;
};

}  // namespace miravo::fuzz
