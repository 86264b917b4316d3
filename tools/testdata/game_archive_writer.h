// Writers of the games' archives for tests: the indexed archives "bgm.arc",
// "wav.dat" and "Plugins\data.dat" (16-byte records of name, size, offset),
// "music.pak" (entries, then 33-byte records and 40 closing bytes) and the
// stage archives of movies (offset and size pairs from offset 44).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace miravo::testdata {

struct ArchiveEntrySpec {
  std::string name;            // up to 8 bytes; exactly 8 leaves no terminator
  std::vector<uint8_t> bytes;  // the entry as stored
  // Overrides of the record's fields (0xFFFFFFFF: the real value).
  uint32_t recordedSize = 0xFFFFFFFF;
  uint32_t recordedOffset = 0xFFFFFFFF;
};

// The index starts at `indexStart`; the bytes before it are a header whose
// byte 4 is `version`; the entries follow the index, in order.
std::vector<uint8_t> IndexedArchive(uint8_t version, size_t indexStart,
                                    const std::vector<ArchiveEntrySpec>& entries);

// The offset of entry `n` in IndexedArchive's result.
size_t IndexedArchiveEntryOffset(size_t indexStart, const std::vector<ArchiveEntrySpec>& entries, size_t n);

struct PakEntrySpec {
  std::string name;            // up to 19 bytes, zero-terminated when shorter
  std::vector<uint8_t> bytes;  // the compressed ADP entry
  uint32_t frames = 0;         // decoded length recorded in the index
};

// "music.pak": an 8-byte header, the entries, the records (first to last),
// then 40 closing bytes.
std::vector<uint8_t> MusicPak(const std::vector<PakEntrySpec>& entries);

// A stage archive: 44 header bytes, then one (offset, size) pair per movie
// and the movies.
std::vector<uint8_t> StageArchive(const std::vector<std::vector<uint8_t>>& movies);

}  // namespace miravo::testdata
