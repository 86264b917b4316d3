// How long an MPEG audio file plays, from its first frame header and, when
// there is one, its Xing or VBRI header; nothing is decoded.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace miravo::tags {

class CMp3Info {
 public:
  // Examines the file at `path`: 1 when it could be examined (the fields hold
  // what was found; durationMs is 0 when no frame header lies within 10,240
  // bytes after the ID3v2 tags), 0 when it cannot be opened or its first
  // frame is of the free format. Every field is reset first.
  int Load(const std::string& path);

  // The same for a file's bytes: 1 or 0.
  int Parse(std::span<const uint8_t> fileBytes);

  int lsf = 0;          // 0 for MPEG-1, 1 for MPEG-2 and MPEG-2.5
  int mpeg25 = 0;       // 1 for MPEG-2.5
  int layer = 0;        // 1, 2 or 3
  int sampleRate = 0;   // Hz
  int padding = 0;      // the first header's padding bit
  int channels = 0;     // 1 for the single-channel mode, else 2
  int64_t bitrate = 0;  // kbit/s; the average when a VBR header was read
  int frameBytes = 0;   // first frame's length without its 4 header bytes
  int64_t audioBytes = 0;
  int64_t frameCount = 0;
  // Playing time in milliseconds, one channel or two: from the Xing or VBRI
  // frame count when there is one, else from the bytes and the bitrate.
  int64_t durationMs = 0;
  bool hasVbrHeader = false;
};

}  // namespace miravo::tags
