// What the start of an MPEG audio file shows besides its sound: the tag texts
// (ID3v2, else ID3v1), the length the tag reader gives, and whether an
// embedded picture lies near the start (the jacket button).
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace miravo::engine {

// Start positions searched for "APIC": 0 ... 1,999.
inline constexpr size_t kPictureSearchBytes = 2000;

struct MpegFileDetails {
  std::u16string title, artist, album;  // empty when the tags have none
  int64_t durationMs = 0;               // playing time; 0 when unknown
  bool hasPicture = false;
};

// An MPEG track's length as the engine counts it in `totalBytes`: units of 4
// output bytes, which hold a stereo frame or two frames of a mono stream.
// `channels` are the decoder's, since they make the output.
int64_t MpegLengthUnits(int64_t durationMs, int32_t rate, int32_t channels);

// True when "APIC" starts within the first kPictureSearchBytes of `head`.
bool HasPictureNearStart(std::span<const uint8_t> head);

// Reads the file's tags and length; empty details when it cannot be read.
// User-interface thread (a start), before the feeder runs.
MpegFileDetails ReadMpegFileDetails(const std::string& path);

}  // namespace miravo::engine
