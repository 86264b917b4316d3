/*
 * Finds a requested track in a game archive and describes where and how its sound is stored. A
 * format reader picks the entry kind and the index start from the version byte, the walk hands
 * records to a name matcher until one fits, EntryInArchive cuts the match to the archive, and
 * ArchiveEntryLayout turns the range into a layout. The functions keep no state between calls, so
 * after kNeedMoreBytes the walk starts over from the first record with a longer prefix.
 */
#include "games/archive_index.h"

#include <algorithm>
#include <limits>

#include "games/le_bytes.h"
#include "games/loop_files.h"
#include "games/wav_image.h"
#include "platform/cp932.h"
#include "platform/text_fields.h"

namespace miravo::games {
namespace {

constexpr size_t kNameBytes = 8;

std::optional<ArchiveFormat> FormatFromVersion(std::span<const uint8_t> head, uint8_t wavVersion,
                                               uint64_t wavIndex, uint64_t adpcmIndex) {
  if (head.size() < 5) return std::nullopt;
  if (head[4] == wavVersion) return ArchiveFormat{true, wavIndex};
  return ArchiveFormat{false, adpcmIndex};
}

// The first 5 characters of a request, or 4 when the fifth is "(".
std::u16string_view WavDatSearchString(std::u16string_view request) {
  if (request.size() >= 5 && request[4] == u'(') return request.substr(0, 4);
  return request.substr(0, 5);
}

}  // namespace

ArchiveIndexRecord ParseArchiveIndexRecord(std::span<const uint8_t> record) {
  ArchiveIndexRecord parsed;
  if (record.size() < kArchiveIndexRecordBytes) return parsed;  // a cut record names nothing
  // The search stops after 8 bytes, so a name that fills the field gives length 8 and the size
  // field behind it is not read as text.
  const size_t nameLength = std::find(record.begin(), record.begin() + kNameBytes, 0) - record.begin();
  parsed.name = platform::Cp932ToUtf16(std::string_view(reinterpret_cast<const char*>(record.data()), nameLength));
  parsed.size = *ReadLe32(record, 8);
  parsed.offset = *ReadLe32(record, 12);
  return parsed;
}

ArchiveWalk WalkArchiveIndex(std::span<const uint8_t> prefix, uint64_t archiveBytes, uint64_t indexStart,
                             const std::function<bool(const ArchiveIndexRecord&)>& matches) {
  // The bound starts at the archive's end or the record limit and can only shrink. With the index
  // at 32 and a first record pointing to offset 96, the records at 32, 48, 64 and 80 are read and
  // the walk stops at 96.
  uint64_t indexEnd = std::min(archiveBytes, indexStart + kMaxArchiveIndexRecords * kArchiveIndexRecordBytes);
  // An index start past the end of the archive fails the first test, so the unsigned subtraction
  // in the second cannot wrap.
  for (uint64_t at = indexStart; at < indexEnd && archiveBytes - at >= kArchiveIndexRecordBytes;
       at += kArchiveIndexRecordBytes) {
    if (prefix.size() < at + kArchiveIndexRecordBytes) return ArchiveWalk{WalkStatus::kNeedMoreBytes, {}};
    ArchiveIndexRecord record =
        ParseArchiveIndexRecord(prefix.subspan(static_cast<size_t>(at), kArchiveIndexRecordBytes));
    if (matches(record)) return ArchiveWalk{WalkStatus::kFound, std::move(record)};
    // The bound moves after the record has been offered to the matcher, so a record of zeros is
    // still tested before its offset of 0 ends the walk.
    indexEnd = std::min<uint64_t>(indexEnd, record.offset);
  }
  return ArchiveWalk{WalkStatus::kNotFound, {}};
}

std::optional<EntryRange> EntryInArchive(const ArchiveIndexRecord& record, uint64_t archiveBytes) {
  if (record.offset >= archiveBytes) return std::nullopt;
  // An entry at 900 with size 200 in an archive of 1000 bytes is cut to 100 bytes.
  return EntryRange{record.offset, std::min<uint64_t>(record.size, archiveBytes - record.offset)};
}

std::optional<ArchiveFormat> ReadBgmArcFormat(std::span<const uint8_t> head) {
  return FormatFromVersion(head, 1, 20, 32);
}

std::optional<ArchiveFormat> ReadWavDatFormat(std::span<const uint8_t> head) {
  return FormatFromVersion(head, 2, 32, 44);
}

std::u16string_view RequestKey(std::u16string_view request) { return request.substr(0, request.find(u'(')); }

bool BgmArcNameMatches(const ArchiveIndexRecord& record, std::u16string_view request) {
  // Without the empty-name test, a record of zeros would match a request that begins with "(",
  // since its key is empty too.
  return !record.name.empty() && record.name == RequestKey(request).substr(0, kNameBytes);
}

bool WavDatNameMatches(const ArchiveIndexRecord& record, std::u16string_view request) {
  return !record.name.empty() && record.name == WavDatSearchString(request);
}

bool WavDatTrackInDataDat(std::u16string_view request) {
  // The comparison covers exactly five characters, so "bgm75(data.dat)" matches and "bgm7" does
  // not.
  const std::u16string_view first5 = request.substr(0, 5);
  return first5 == u"bgm75" || first5 == u"bgm76";
}

LoopPoints ReadWavDatLoopText(std::span<const uint8_t> text, std::u16string_view request) {
  const std::u16string decoded =
      platform::Cp932ToUtf16(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
  const std::u16string_view all(decoded);
  const std::u16string_view search = WavDatSearchString(request);
  // An empty string is found at every position, so it would pick up the first item of the text.
  if (search.empty()) return {};

  size_t found = std::u16string_view::npos;
  // For "bgm01" in "bgm01x,5,9;bgm01,100,900;" the first hit at 0 is remembered, but the hit at 11
  // is followed by a comma and wins, giving 100 and 900.
  for (size_t at = all.find(search); at != std::u16string_view::npos; at = all.find(search, at + 1)) {
    if (found == std::u16string_view::npos) found = at;
    if (at + search.size() < all.size() && all[at + search.size()] == u',') {
      found = at;
      break;
    }
  }
  if (found == std::u16string_view::npos) return {};

  const size_t comma1 = all.find(u',', found + search.size());
  if (comma1 == std::u16string_view::npos) return {};
  const size_t comma2 = all.find(u',', comma1 + 1);
  if (comma2 == std::u16string_view::npos) return {};
  const size_t semicolon = all.find(u';', comma2 + 1);
  if (semicolon == std::u16string_view::npos) return {};
  const int64_t start = platform::LeadingDecimal(all.substr(comma1 + 1, comma2 - comma1 - 1));
  const int64_t end = platform::LeadingDecimal(all.substr(comma2 + 1, semicolon - comma2 - 1));
  if (start == 1) return {};
  return LoopFromStartEnd(start, end);
}

std::optional<TrackLayout> ArchiveEntryLayout(const ArchiveFormat& format, const EntryRange& entry,
                                              std::span<const uint8_t> entryHead, size_t wavWindow) {
  // The head and the window matter for WAV images alone; the chunked form below is laid out from
  // the entry's range.
  if (format.wavEntries) return WavPcmLayout(entryHead, entry.offset, entry.bytes, wavWindow, false);
  TrackLayout layout;
  layout.coding = TrackCoding::kMsAdpcmB;
  layout.dataOffset = entry.offset;
  layout.bufferBytes = CappedBufferBytes(6 * entry.bytes);
  layout.dataBytes = CodedBytesFor(entry.bytes, layout.bufferBytes);
  layout.budget = static_cast<int64_t>(entry.bytes);
  layout.totalBytes = EstimateMsAdpcmTotalBytes(entry.bytes);
  return layout;
}

}  // namespace miravo::games
