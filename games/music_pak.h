// "music.pak" of game −13: ADP entries with the index at the end of the file.
// The last 33-byte record begins 73 bytes before the end (40 bytes follow the
// index), each earlier one 33 bytes before the next; the walk goes backwards.
// Functions of bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "games/archive_index.h"
#include "games/track_layout.h"

namespace miravo::games {

inline constexpr size_t kPakIndexRecordBytes = 33;
inline constexpr uint64_t kPakLastRecordFromEnd = 73;
// The most records a walk looks at (as kMaxArchiveIndexRecords).
inline constexpr uint64_t kMaxPakIndexRecords = 65536;
// The end of the file that holds every record a walk may look at.
inline constexpr uint64_t kMaxPakTailBytes =
    kPakLastRecordFromEnd + (kMaxPakIndexRecords - 1) * kPakIndexRecordBytes;

struct PakIndexRecord {
  uint32_t offset = 0;  // of the entry, from the start of the file
  uint32_t size = 0;    // of the entry in bytes
  uint32_t frames = 0;  // decoded length in frames
  std::u16string name;  // 19 bytes, zero-terminated (cut at 19 without a zero)
};

// A record shorter than kPakIndexRecordBytes gives an empty record.
PakIndexRecord ParsePakIndexRecord(std::span<const uint8_t> record);

// A record matches when the first 6 characters of the request ("<key>.adp"
// of "<key>.adp(music.pak)") occur in its name after its first character.
bool PakNameMatches(const PakIndexRecord& record, std::u16string_view request);

struct PakWalk {
  WalkStatus status = WalkStatus::kNotFound;
  PakIndexRecord record;
};

// Walks the records from the last backwards. `tail` is the end of the file
// (its last tail.size() bytes), `fileBytes` the whole size. The walk ends at
// the start of the file, below the end of the entries' data met so far (the
// index follows the data) and after kMaxPakIndexRecords records; it never
// reads outside the file.
PakWalk WalkPakIndex(std::span<const uint8_t> tail, uint64_t fileBytes, std::u16string_view request);

// The layout of a matched entry: ADP decoding of its size bytes, the rate the
// 16-bit value at entry offset + 5 (`entryHead` is the entry's first bytes),
// a zero-filled buffer of 6 × size (capped by CappedBufferBytes), totalBytes
// 4 × frames (cut to the buffer) and the whole track looping from 0. Nullopt when the entry starts
// past the end of the file.
std::optional<TrackLayout> PakEntryLayout(const PakIndexRecord& record, uint64_t fileBytes,
                                          std::span<const uint8_t> entryHead);

}  // namespace miravo::games
