// The cover picture of an MPEG audio file as the jacket window finds it:
// the first "APIC" frame that starts within the file's first 2,000 bytes,
// its format and where its data lie in the file.
//
// A pure function of the file's first bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace miravo::tags {

// "APIC" is looked for at byte 0 … 1,999, as the jacket button's test does.
inline constexpr size_t kApicSearchBytes = 2000;

struct ApicPicture {
  enum class Format { kJpeg, kPng };
  Format format = Format::kJpeg;
  uint64_t offset = 0;  // of the picture's first byte in the file
  uint32_t size = 0;    // the picture's bytes, as the frame's size gives them
};

// From `head`, the file's first bytes (enough to hold the frame's header,
// MIME type and description; kApicSearchBytes + 512 is plenty). Nullopt when
// no APIC starts in the search range, or its fields run out of the frame.
// The MIME type decides PNG ("png" in it, any case) or JPEG (anything
// else); the description is skipped by its terminator in the frame's text
// encoding. An ID3v2.4 tag gives frame sizes as synchsafe integers.
std::optional<ApicPicture> FindApicPicture(std::span<const uint8_t> head);

}  // namespace miravo::tags
