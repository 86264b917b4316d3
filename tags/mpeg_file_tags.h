// The texts of an MPEG audio file's tags, by the one rule every caller uses:
// the ID3v2 tag when the file has one, else the ID3v1 tag.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace miravo::tags {

struct MpegFileTags {
  std::u16string title, artist, album, track, year, genre, comment;
};

// An ID3v2 tag that was read is the only source, even when it lacks a frame
// (that value is then empty). Only when the file has no readable ID3v2 tag
// of a supported version (its reader answered -1) does the ID3v1 tag count.
// Errors give empty texts; callers show the file name for a missing title.
MpegFileTags ReadMpegFileTags(const std::string& path);
MpegFileTags ParseMpegFileTags(std::span<const uint8_t> fileBytes);

}  // namespace miravo::tags
