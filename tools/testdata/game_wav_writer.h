// Writers of the games' loose music files for tests: WAV images (with a
// chunk before the data that moves the "data" tag, a data size that lies,
// a loop trailer), ".pos" files, loop lists in code page 932, and the
// ".de2" container around bare MS-ADPCM chunks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace miravo::testdata {

struct WavImageSpec {
  int rate = 44100;
  // Bytes of an extra chunk ("LIST", zero-filled) between "fmt " and "data":
  // the "data" tag then stands at 36 + extraChunkBytes, the PCM at 44 + it.
  size_t extraChunkBytes = 0;
  // The data size written into the header; nullopt: the real size.
  std::optional<uint32_t> declaredDataBytes;
  // Appended after the data (a loop trailer, for instance).
  std::vector<uint8_t> trailing;
};

// A 16-bit stereo WAV image of `stereo` (interleaved samples).
std::vector<uint8_t> WavImage(const std::vector<int16_t>& stereo, const WavImageSpec& spec = {});

// Where the PCM of a WavImage begins.
inline size_t WavImageDataOffset(const WavImageSpec& spec) { return 44 + spec.extraChunkBytes; }

// A 68-byte loop trailer: the marker 0x93 0x58 (unless `marker` is false),
// loop start at −32 and loop end at −28 (frames), the rest filler.
std::vector<uint8_t> WavTrailer(int32_t start, int32_t end, bool marker = true);

// A ".pos" file: start, end (32-bit).
std::vector<uint8_t> PosFile(int32_t start, int32_t end);

// One line of a loop list: the key (6 characters), 2 separator characters,
// start and end in milliseconds in 10-character fields, then " L" or, with
// `noLoop`, " N".
std::string LoopListLine(const std::string& key, int64_t startMs, int64_t endMs, bool noLoop = false);

// UTF-8 text converted to code page 932 (Shift-JIS), as the games store text.
std::vector<uint8_t> Utf8ToCp932(const std::string& utf8);

// A loop list file: the lines (UTF-8) in code page 932, each ended by CR LF.
std::vector<uint8_t> LoopListFile(const std::vector<std::string>& lines);

// A ".de2" file: a 16-byte file header whose value at 12 is `headerOffset`,
// filler up to it, a 44-byte WAV header whose data size is `declaredDataBytes`
// (the games write the decoded PCM length there; default: the chunks' size)
// and then the bare chunks.
std::vector<uint8_t> De2File(const std::vector<uint8_t>& bareChunks, uint32_t headerOffset,
                             std::optional<uint32_t> declaredDataBytes = std::nullopt);

// Overwrites 4 bytes at `at` (which must lie inside `out`) little-endian.
void PutLe32(std::vector<uint8_t>& out, size_t at, uint32_t value);

}  // namespace miravo::testdata
