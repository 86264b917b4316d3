// What a game-track reader finds in a file: where the audio lies, how it is
// coded, how long the decoded track is and, where the data carries them, its
// rate and loop points. The loader (game_track_loader.h) turns a layout into
// PCM; the readers that make layouts never touch a file.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>

namespace miravo::games {

// A loop in frames of 4 bytes (16-bit stereo). A length of 0: no loop, the
// track plays to its end.
struct LoopPoints {
  int32_t start = 0;
  int32_t length = 0;
  friend bool operator==(const LoopPoints&, const LoopPoints&) = default;
};

// How the bytes [dataOffset, dataOffset + dataBytes) of the file become PCM.
enum class TrackCoding {
  kPcm,       // 16-bit stereo PCM, copied as it is
  kMsAdpcmA,  // chunked MS ADPCM of a ".dec" file (input from file offset 0)
  kMsAdpcmB,  // chunked MS ADPCM of an archive entry (starts with a 44-byte header)
  kMsAdpcmC,  // chunked MS ADPCM of a ".de2" file (bare chunks)
  kAdp,       // an LZ-compressed ADP entry of "music.pak"
};

struct TrackLayout {
  TrackCoding coding = TrackCoding::kPcm;
  uint64_t dataOffset = 0;         // bytes from the start of the file
  uint64_t dataBytes = 0;          // PCM to copy, or coded input handed to the decoder
  int64_t budget = 0;              // forms B and C: the decoder's byte budget
  int32_t totalBytes = 0;          // the end of the track in PCM bytes (an estimate for ADPCM)
  uint64_t bufferBytes = 0;        // PCM buffer the loader allocates, zero-filled
  std::optional<int32_t> rate;     // Hz the data states; nullopt: the location's rate
  std::optional<LoopPoints> loop;  // found in the data; nullopt: the track keeps its own
};

// The largest PCM length a track can have (totalBytes is a signed 32-bit
// count): a whole number of frames.
inline constexpr uint64_t kMaxTrackBytes = uint64_t{std::numeric_limits<int32_t>::max()} & ~uint64_t{3};

// A PCM buffer sized from what a file claims (6 × an index's entry size,
// 4 × a file's size): no longer than the longest track, since nothing past
// kMaxTrackBytes is ever played.
constexpr uint64_t CappedBufferBytes(uint64_t bytes) { return bytes < kMaxTrackBytes ? bytes : kMaxTrackBytes; }

// Coded input for a buffer of `bufferBytes`: every coded form decodes to
// more PCM than it reads, so input beyond the buffer's size could only
// produce output that is dropped.
constexpr uint64_t CodedBytesFor(uint64_t codedBytes, uint64_t bufferBytes) {
  return codedBytes < bufferBytes ? codedBytes : bufferBytes;
}

}  // namespace miravo::games
