// The index of the archives "bgm.arc" (game 16), "wav.dat" (game 14) and
// "Plugins\data.dat" (two tracks of game 14): 16-byte records of an entry
// name (8 bytes, zero-padded, no terminator when 8 long), the entry size and
// its offset from the start of the archive. Which record a request names and
// what the version byte at offset 4 means differ per archive; the walk is
// shared. Everything here is a function of bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "games/track_layout.h"

namespace miravo::games {

inline constexpr size_t kArchiveIndexRecordBytes = 16;

// The most records an index walk looks at. The games' archives hold a few
// hundred entries; an index that goes on past this is corrupt, and the walk
// ends there instead of reading the archive to its end.
inline constexpr uint64_t kMaxArchiveIndexRecords = 65536;

struct ArchiveIndexRecord {
  std::u16string name;  // the name bytes up to the first zero, from code page 932
  uint32_t size = 0;    // bytes
  uint32_t offset = 0;  // from the start of the archive
};

// A record shorter than kArchiveIndexRecordBytes gives an empty record.
ArchiveIndexRecord ParseArchiveIndexRecord(std::span<const uint8_t> record);

enum class WalkStatus {
  kFound,
  kNotFound,       // the index (or the file) ended without a match
  kNeedMoreBytes,  // the walk went past the bytes given; call again with more
};

struct ArchiveWalk {
  WalkStatus status = WalkStatus::kNotFound;
  ArchiveIndexRecord record;  // the match when kFound
};

// Walks the records from `indexStart` on, first to last, until `matches`
// accepts one. `prefix` is the archive from its first byte (any length);
// `archiveBytes` the archive's whole size. The index ends at the end of the
// file, at the lowest entry offset met so far (entries follow the index,
// and a record of zeros ends it) and after kMaxArchiveIndexRecords records;
// the walk never reads past any of them.
ArchiveWalk WalkArchiveIndex(std::span<const uint8_t> prefix, uint64_t archiveBytes, uint64_t indexStart,
                             const std::function<bool(const ArchiveIndexRecord&)>& matches);

// An entry's bytes cut to the archive: nullopt when it begins past the end.
struct EntryRange {
  uint64_t offset = 0;
  uint64_t bytes = 0;
};
std::optional<EntryRange> EntryInArchive(const ArchiveIndexRecord& record, uint64_t archiveBytes);

// How an archive's entries are stored.
struct ArchiveFormat {
  bool wavEntries = false;  // WAV images; else chunked MS-ADPCM with a 44-byte header
  uint64_t indexStart = 0;
};

// "bgm.arc": version 1 (byte 4) keeps WAV images with the index at 20, any
// other version MS-ADPCM entries with the index at 32. Nullopt for a file
// shorter than 5 bytes.
std::optional<ArchiveFormat> ReadBgmArcFormat(std::span<const uint8_t> head);

// "wav.dat": version 2 keeps WAV images with the index at 32, any other
// MS-ADPCM entries with the index at 44.
std::optional<ArchiveFormat> ReadWavDatFormat(std::span<const uint8_t> head);

// "Plugins\data.dat": MS-ADPCM entries, the index at 68.
inline constexpr ArchiveFormat kDataDatFormat{false, 68};

// The key of a request "<key>(<archive>)": what stands before the "(", or
// the whole request without one.
std::u16string_view RequestKey(std::u16string_view request);

// "bgm.arc": a record matches when its name equals the key cut to 8
// characters.
bool BgmArcNameMatches(const ArchiveIndexRecord& record, std::u16string_view request);

// "wav.dat" and "Plugins\data.dat": the name equals the first 5 characters
// of the request, or, for a 4-character name, the first 4 when the request's
// fifth character is "(" (a 4-character key).
bool WavDatNameMatches(const ArchiveIndexRecord& record, std::u16string_view request);

// "bgm75" and "bgm76" of game 14 live in "Plugins\data.dat".
bool WavDatTrackInDataDat(std::u16string_view request);

// The loop of a "wav.dat" track from the text of its entry "bgm" (code page
// 932): items "name,start,end;" in frames. The search string is the first 5
// characters of the request, or 4 when the fifth is "("; an occurrence
// followed by "," is preferred, else the first one. A start of 1 is no loop;
// a missing item or number, no loop.
LoopPoints ReadWavDatLoopText(std::span<const uint8_t> text, std::u16string_view request);

// The layout of a matched entry of `format`: a WAV image scanned over
// `wavWindow` bytes (`entryHead` is its first bytes; the rate is not read), or
// form B MS-ADPCM over the entry's size with buffer 6·size (capped by
// CappedBufferBytes) and the estimated length. Nullopt for a WAV image
// without "data".
std::optional<TrackLayout> ArchiveEntryLayout(const ArchiveFormat& format, const EntryRange& entry,
                                              std::span<const uint8_t> entryHead, size_t wavWindow);

}  // namespace miravo::games
