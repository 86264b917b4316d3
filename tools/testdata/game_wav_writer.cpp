/*
 * Assembles loose music files and their loop data as byte vectors. WavImage and De2File share the
 * helpers for RIFF tags and the format chunk, so both headers describe 16-bit stereo PCM, though
 * De2File copies its chunks in unchanged. WavTrailer's bytes can go into WavImageSpec::trailing,
 * and LoopListLine's strings into LoopListFile, which joins them and converts the whole text at
 * once. PutLe32 fills in values at fixed places after the bytes around them exist.
 */
#include "tools/testdata/game_wav_writer.h"
#include "platform/byte_order.h"

#include <iconv.h>

#include <cstdio>
#include <stdexcept>

namespace miravo::testdata {
namespace {

// Copies exactly four characters and no terminator, so a shorter tag must bring its own spaces, as
// "fmt " does.
void AppendTag(std::vector<uint8_t>& out, const char* tag) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(tag[i]));
}

// The canonical "fmt " chunk of 16-bit stereo PCM at `rate`.
void AppendFormatChunk(std::vector<uint8_t>& out, int rate) {
  AppendTag(out, "fmt ");
  platform::AppendLittleEndian32(out, 16);
  platform::AppendLittleEndian16(out, 1);
  platform::AppendLittleEndian16(out, 2);
  platform::AppendLittleEndian32(out, static_cast<uint32_t>(rate));
  // Bytes per second: 2 channels of 2 bytes make the 4-byte sample frame written next, so 44100
  // gives 176400.
  platform::AppendLittleEndian32(out, static_cast<uint32_t>(rate) * 4);
  platform::AppendLittleEndian16(out, 4);
  platform::AppendLittleEndian16(out, 16);
}

}  // namespace

void PutLe32(std::vector<uint8_t>& out, size_t at, uint32_t value) {
  // Never grows the vector: in a 68-byte one the last valid `at` is 64.
  if (at + 4 > out.size()) throw std::out_of_range("PutLe32 beyond the end");
  platform::StoreLittleEndian32(out.data() + at, value);
}

std::vector<uint8_t> WavImage(const std::vector<int16_t>& stereo, const WavImageSpec& spec) {
  const uint32_t dataBytes = static_cast<uint32_t>(stereo.size() * 2);
  std::vector<uint8_t> out;
  AppendTag(out, "RIFF");
  // Holds the place of the RIFF size, which is known only once the trailing bytes are in.
  platform::AppendLittleEndian32(out, 0);
  AppendTag(out, "WAVE");
  AppendFormatChunk(out, spec.rate);
  if (spec.extraChunkBytes > 0) {
    // The count includes the chunk's own header: 8 makes an empty chunk, and 20 makes 12 zero
    // bytes and puts the "data" tag at 56.
    if (spec.extraChunkBytes < 8) throw std::invalid_argument("an extra chunk needs 8 bytes of header");
    AppendTag(out, "LIST");
    platform::AppendLittleEndian32(out, static_cast<uint32_t>(spec.extraChunkBytes - 8));
    out.resize(out.size() + spec.extraChunkBytes - 8, 0);
  }
  AppendTag(out, "data");
  // A declared size changes this field alone; the samples and the RIFF size stay true to the bytes
  // written.
  platform::AppendLittleEndian32(out, spec.declaredDataBytes.value_or(dataBytes));
  for (const int16_t sample : stereo) platform::AppendLittleEndian16(out, static_cast<uint16_t>(sample));
  out.insert(out.end(), spec.trailing.begin(), spec.trailing.end());
  // Covers everything after this field, the trailing bytes included.
  PutLe32(out, 4, static_cast<uint32_t>(out.size() - 8));
  return out;
}

std::vector<uint8_t> WavTrailer(int32_t start, int32_t end, bool marker) {
  std::vector<uint8_t> trailer(68, 0x20);
  trailer[0] = marker ? 0x93 : 0x00;
  trailer[1] = marker ? 0x58 : 0x00;
  // Both positions count back from the trailer's end, so they can be found from the end of a file
  // that closes with it.
  PutLe32(trailer, 68 - 32, static_cast<uint32_t>(start));
  PutLe32(trailer, 68 - 28, static_cast<uint32_t>(end));
  return trailer;
}

std::vector<uint8_t> PosFile(int32_t start, int32_t end) {
  std::vector<uint8_t> out;
  platform::AppendLittleEndian32(out, static_cast<uint32_t>(start));
  platform::AppendLittleEndian32(out, static_cast<uint32_t>(end));
  return out;
}

std::string LoopListLine(const std::string& key, int64_t startMs, int64_t endMs, bool noLoop) {
  char fields[64];
  // The widths are minimums: a number longer than 10 characters widens its field and shifts the
  // rest. Two 64-bit values at their longest still fit the buffer.
  std::snprintf(fields, sizeof fields, "%10lld%10lld %c", static_cast<long long>(startMs),
                static_cast<long long>(endMs), noLoop ? 'N' : 'L');
  std::string line = key;
  // Pads a short key and cuts a long one, counting UTF-8 bytes: "bgm1" gains two spaces.
  line.resize(6, ' ');
  return line + ", " + fields;
}

std::vector<uint8_t> Utf8ToCp932(const std::string& utf8) {
  iconv_t cd = iconv_open("CP932", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) {  // NOLINT(performance-no-int-to-ptr): iconv_open's failure value
    throw std::runtime_error("iconv has no CP932");
  }
  std::string in = utf8;
  // A UTF-8 character has at least one byte and a CP932 one at most two, so twice the input is
  // enough.
  std::vector<uint8_t> out(in.size() * 2 + 8);
  char* inPtr = in.data();
  size_t inLeft = in.size();
  char* outPtr = reinterpret_cast<char*>(out.data());
  size_t outLeft = out.size();
  // iconv advances the pointers and lowers outLeft, from which the real length follows below.
  // Closing before the check releases the descriptor on failure too.
  const size_t result = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
  iconv_close(cd);
  if (result == static_cast<size_t>(-1)) throw std::runtime_error("text not in CP932");
  out.resize(out.size() - outLeft);
  return out;
}

std::vector<uint8_t> LoopListFile(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return Utf8ToCp932(text);
}

std::vector<uint8_t> De2File(const std::vector<uint8_t>& bareChunks, uint32_t headerOffset,
                             std::optional<uint32_t> declaredDataBytes) {
  if (headerOffset < 16) throw std::invalid_argument("the embedded header follows the 16-byte file header");
  std::vector<uint8_t> out(16, 0);
  out[0] = 'D';
  out[1] = 'E';
  out[2] = '2';
  PutLe32(out, 12, headerOffset);
  // Fills from 16 up to the embedded header; a headerOffset of 16 leaves no filler.
  out.resize(headerOffset, 0x11);
  AppendTag(out, "RIFF");
  // The 44 header bytes less the first 8, plus the chunks. It uses their real size even when
  // declaredDataBytes differs.
  platform::AppendLittleEndian32(out, static_cast<uint32_t>(36 + bareChunks.size()));
  AppendTag(out, "WAVE");
  AppendFormatChunk(out, 44100);
  AppendTag(out, "data");
  platform::AppendLittleEndian32(out, declaredDataBytes.value_or(static_cast<uint32_t>(bareChunks.size())));
  out.insert(out.end(), bareChunks.begin(), bareChunks.end());
  return out;
}

}  // namespace miravo::testdata
