/*
 * Finds an entry through the index at the end of an archive and turns it into a layout for the
 * loader. The walk parses records from the last backwards and returns the first whose name
 * matches, or asks for more bytes when the tail begins too late. It keeps no state, so a call with
 * a longer tail starts again at the last record.
 */
#include "games/music_pak.h"

#include <algorithm>

#include "games/le_bytes.h"
#include "platform/cp932.h"

namespace miravo::games {
namespace {

constexpr size_t kPakNameOffset = 12;
constexpr size_t kPakNameBytes = 19;

}  // namespace

PakIndexRecord ParsePakIndexRecord(std::span<const uint8_t> record) {
  PakIndexRecord parsed;
  if (record.size() < kPakIndexRecordBytes) return parsed;  // a cut record names nothing
  parsed.offset = *ReadLe32(record, 0);
  parsed.size = *ReadLe32(record, 4);
  parsed.frames = *ReadLe32(record, 8);
  const auto name = record.subspan(kPakNameOffset, kPakNameBytes);
  const size_t length = std::find(name.begin(), name.end(), 0) - name.begin();
  parsed.name = platform::Cp932ToUtf16(std::string_view(reinterpret_cast<const char*>(name.data()), length));
  return parsed;
}

bool PakNameMatches(const PakIndexRecord& record, std::u16string_view request) {
  const std::u16string_view search = request.substr(0, 6);
  // An empty search would be found in any such name, so it is refused.
  if (search.empty() || record.name.size() < 2) return false;
  return std::u16string_view(record.name).find(search, 1) != std::u16string_view::npos;
}

PakWalk WalkPakIndex(std::span<const uint8_t> tail, uint64_t fileBytes, std::u16string_view request) {
  if (tail.size() > fileBytes) tail = tail.last(static_cast<size_t>(fileBytes));
  if (fileBytes < kPakLastRecordFromEnd) return {};
  const uint64_t tailStart = fileBytes - tail.size();
  uint64_t dataEnd = 0;  // the end of the entries' data met so far
  const uint64_t last = fileBytes - kPakLastRecordFromEnd;
  // In a file of 1000 bytes, records start at 927, 894 and so on; a 100-byte tail begins at 900
  // and covers just the first.
  for (uint64_t at = last;; at -= kPakIndexRecordBytes) {
    if (at < dataEnd || last - at >= kMaxPakIndexRecords * kPakIndexRecordBytes) return {};
    if (at < tailStart) return PakWalk{WalkStatus::kNeedMoreBytes, {}};
    PakIndexRecord record =
        ParsePakIndexRecord(tail.subspan(static_cast<size_t>(at - tailStart), kPakIndexRecordBytes));
    if (PakNameMatches(record, request)) return PakWalk{WalkStatus::kFound, std::move(record)};
    const uint64_t end = uint64_t{record.offset} + record.size;
    // An end beyond the record itself cannot bound data that precedes the index, so it is ignored.
    if (end <= at) dataEnd = std::max(dataEnd, end);
    // The unsigned position would wrap below zero.
    if (at < kPakIndexRecordBytes) return {};
  }
}

std::optional<TrackLayout> PakEntryLayout(const PakIndexRecord& record, uint64_t fileBytes,
                                          std::span<const uint8_t> entryHead) {
  if (record.offset >= fileBytes) return std::nullopt;
  const uint64_t size = std::min<uint64_t>(record.size, fileBytes - record.offset);
  TrackLayout layout;
  layout.coding = TrackCoding::kAdp;
  layout.dataOffset = record.offset;
  layout.bufferBytes = CappedBufferBytes(6 * size);
  layout.dataBytes = CodedBytesFor(size, layout.bufferBytes);
  const uint64_t total = std::min({uint64_t{4} * record.frames, layout.bufferBytes, kMaxTrackBytes});
  // The buffer may end inside a frame: size 5 with 10 frames gives min(40, 30) = 30, cut to 28, a
  // loop of 7 frames.
  layout.totalBytes = static_cast<int32_t>(total & ~uint64_t{3});
  if (const auto rate = ReadLe16(entryHead, 5)) layout.rate = int32_t{*rate};
  layout.loop = LoopPoints{0, layout.totalBytes / 4};
  return layout;
}

}  // namespace miravo::games
