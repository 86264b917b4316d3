/*
 * Builds the game archives in memory, each as one byte vector. The layouts differ in where the
 * index stands: IndexedArchive and StageArchive put it before the entries and so work out each
 * offset from the sizes in advance, while MusicPak writes the entries first and notes where each
 * began. The index numbers are little-endian, and the functions share no state.
 */
#include "tools/testdata/game_archive_writer.h"
#include "platform/byte_order.h"

#include <algorithm>
#include <stdexcept>

#include "tools/testdata/game_wav_writer.h"

namespace miravo::testdata {

// Sums the real entry sizes and ignores recordedSize, so the result holds even when a record lies.
// With indexStart 16 and entries of 10 and 20 bytes, entry 1 starts at 16 + 32 + 10 = 58. `n` may
// equal the number of entries, which gives the archive's total size.
size_t IndexedArchiveEntryOffset(size_t indexStart, const std::vector<ArchiveEntrySpec>& entries, size_t n) {
  size_t offset = indexStart + 16 * entries.size();
  for (size_t i = 0; i < n; ++i) offset += entries[i].bytes.size();
  return offset;
}

std::vector<uint8_t> IndexedArchive(uint8_t version, size_t indexStart,
                                    const std::vector<ArchiveEntrySpec>& entries) {
  if (indexStart < 5) throw std::invalid_argument("the version byte lies before the index");
  std::vector<uint8_t> out(indexStart, 0);
  out[0] = 'A';
  out[1] = 'R';
  out[2] = 'C';
  out[4] = version;
  for (size_t i = 0; i < entries.size(); ++i) {
    const ArchiveEntrySpec& entry = entries[i];
    if (entry.name.size() > 8) throw std::invalid_argument("entry names have 8 bytes");
    std::vector<uint8_t> name(8, 0);
    std::copy(entry.name.begin(), entry.name.end(), name.begin());
    out.insert(out.end(), name.begin(), name.end());
    const uint32_t size = static_cast<uint32_t>(entry.bytes.size());
    const uint32_t offset = static_cast<uint32_t>(IndexedArchiveEntryOffset(indexStart, entries, i));
    // The records count the real bytes unless overridden; an override of 0 is written as 0.
    platform::AppendLittleEndian32(out, entry.recordedSize != 0xFFFFFFFF ? entry.recordedSize : size);
    platform::AppendLittleEndian32(out, entry.recordedOffset != 0xFFFFFFFF ? entry.recordedOffset : offset);
  }
  for (const ArchiveEntrySpec& entry : entries) out.insert(out.end(), entry.bytes.begin(), entry.bytes.end());
  return out;
}

std::vector<uint8_t> MusicPak(const std::vector<PakEntrySpec>& entries) {
  std::vector<uint8_t> out = {'P', 'A', 'K', 0, 0, 0, 0, 0};
  std::vector<uint32_t> offsets;
  for (const PakEntrySpec& entry : entries) {
    // Counted from the start of the file, so the first entry is at 8.
    offsets.push_back(static_cast<uint32_t>(out.size()));
    out.insert(out.end(), entry.bytes.begin(), entry.bytes.end());
  }
  for (size_t i = 0; i < entries.size(); ++i) {
    const PakEntrySpec& entry = entries[i];
    if (entry.name.size() > 19) throw std::invalid_argument("pak names have 19 bytes");
    // A record is 12 bytes of numbers, 19 of name and 2 more. The header stores neither a count
    // nor the index position, so the records begin 40 + 33 * count bytes before the end.
    platform::AppendLittleEndian32(out, offsets[i]);
    platform::AppendLittleEndian32(out, static_cast<uint32_t>(entry.bytes.size()));
    platform::AppendLittleEndian32(out, entry.frames);
    std::vector<uint8_t> name(19, 0);
    std::copy(entry.name.begin(), entry.name.end(), name.begin());
    out.insert(out.end(), name.begin(), name.end());
    out.push_back(0xAB);  // the two bytes after the name, which readers ignore
    out.push_back(0xCD);
  }
  out.resize(out.size() + 40, 0x5A);
  return out;
}

std::vector<uint8_t> StageArchive(const std::vector<std::vector<uint8_t>>& movies) {
  std::vector<uint8_t> out(44, 0);
  // Movies of 100 and 50 bytes get the pairs (60, 100) and (160, 50). No count is stored, but the
  // first offset implies it: (60 - 44) / 8 = 2.
  size_t offset = 44 + 8 * movies.size();
  for (const auto& movie : movies) {
    platform::AppendLittleEndian32(out, static_cast<uint32_t>(offset));
    platform::AppendLittleEndian32(out, static_cast<uint32_t>(movie.size()));
    offset += movie.size();
  }
  for (const auto& movie : movies) out.insert(out.end(), movie.begin(), movie.end());
  return out;
}

}  // namespace miravo::testdata
