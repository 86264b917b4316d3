// An encoder for the chunked stereo MS ADPCM streams the games keep their
// music in, so that tests can round-trip through the decoder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace miravo::testdata {

struct MsAdpcmStreamSpec {
  // A 44-byte WAV header before the first chunk (".dec" files and archive
  // entries); without it the stream is the bare chunks (".de2" data).
  bool waveHeader = true;
  // -1: each block takes the predictor with the smallest error; 0 ... 6 forces one.
  int predictor = -1;
};

struct MsAdpcmStream {
  std::vector<uint8_t> bytes;
  // Exactly what a decoder must produce from `bytes` (interleaved stereo):
  // per block the two header frames, then one frame per data byte.
  std::vector<int16_t> decoded;
};

// Frames per block: two in the header, 2,034 in the data bytes.
inline constexpr size_t kMsAdpcmFramesPerBlock = 2036;

// Encodes interleaved stereo PCM: chunks of an 8-byte header (non-zero bytes
// that a decoder must skip) and up to ten 2,048-byte blocks; the last block
// is as short as the remaining frames make it.
MsAdpcmStream EncodeMsAdpcmStream(const std::vector<int16_t>& stereo, const MsAdpcmStreamSpec& spec = {});

}  // namespace miravo::testdata
