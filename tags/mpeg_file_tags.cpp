/*
 * Loads an excerpt of an MPEG audio file, runs the ID3v2 reader and then, if needed, the ID3v1
 * reader over the same bytes, and puts the fields of the one that succeeded into a common record.
 */
#include "tags/mpeg_file_tags.h"

#include "tags/id3v1_tag.h"
#include "tags/id3v2_tag.h"
#include "tags/file_excerpt.h"

namespace miravo::tags {

namespace {

MpegFileTags FromV2(const CId3tagv2& tag) {
  return {tag.title(), tag.artist(), tag.album(), tag.track(), tag.year(), tag.genre(), tag.comment()};
}

MpegFileTags FromV1(const CId3tagv1& tag) {
  return {tag.title(), tag.artist(), tag.album(), tag.track(), tag.year(), tag.GenreName(), tag.comment()};
}

}  // namespace

MpegFileTags ParseMpegFileTags(std::span<const uint8_t> fileBytes) {
  CId3tagv2 v2;
  const int v2Result = v2.Parse(fileBytes);
  if (v2Result == 0) return FromV2(v2);
  // Any result but 0 and -1 ends here with empty texts; ID3v1 is not tried.
  if (v2Result != -1) return {};
  CId3tagv1 v1;
  if (v1.Parse(fileBytes) != 0) return {};
  return FromV1(v1);
}

MpegFileTags ReadMpegFileTags(const std::string& path) {
  const FileExcerpt file(path);
  if (file.error() != 0) return {};
  return ParseMpegFileTags(file.bytes());
}

}  // namespace miravo::tags
