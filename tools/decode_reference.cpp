// The yardstick for miravo-render's speed: a bare decode of one file into a
// WAV file, with nothing of the player in between.
//   miravo-decode-reference ogg IN.ogg OUT.wav   libvorbisfile's ov_read
//   miravo-decode-reference dec IN.dec OUT.wav   the MS-ADPCM decoder alone
#include <vorbis/vorbisfile.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/ms_adpcm.h"
#include "engine/stream_header.h"
#include "platform/byte_order.h"

namespace {

// The canonical 44-byte header with its sizes for `dataBytes` of PCM.
void WriteHeader(std::FILE* out, int channels, int rate, uint32_t dataBytes) {
  miravo::engine::StreamHeader header = miravo::engine::BuildStreamHeader(channels, rate);
  miravo::platform::StoreLittleEndian32(header.data() + 4, 36 + dataBytes);
  miravo::platform::StoreLittleEndian32(header.data() + 40, dataBytes);
  std::fwrite(header.data(), 1, header.size(), out);
}

int Ogg(const char* in, const char* outPath) {
  OggVorbis_File vf;
  if (ov_fopen(in, &vf) != 0) return 1;
  const vorbis_info* info = ov_info(&vf, -1);
  std::FILE* out = std::fopen(outPath, "wb");
  if (!out) return 1;
  WriteHeader(out, info->channels, static_cast<int>(info->rate), 0);
  char buffer[16384];
  uint32_t total = 0;
  int section = 0;
  long n = 0;
  while ((n = ov_read(&vf, buffer, sizeof buffer, 0, 2, 1, &section)) > 0) {
    std::fwrite(buffer, 1, static_cast<size_t>(n), out);
    total += static_cast<uint32_t>(n);
  }
  std::rewind(out);
  WriteHeader(out, info->channels, static_cast<int>(info->rate), total);
  ov_clear(&vf);
  return std::fclose(out) == 0 ? 0 : 1;
}

int Dec(const char* in, const char* outPath) {
  std::ifstream file(in, std::ios::binary);
  if (!file) return 1;
  const std::vector<uint8_t> input((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // Stereo MS-ADPCM: at most four output bytes per input byte, plus block headers' frames.
  std::vector<uint8_t> output(input.size() * 4 + 65536);
  miravo::engine::MsAdpcmCursor cursor;
  miravo::engine::DecodeMsAdpcmStream(input, output, miravo::engine::MsAdpcmForm::kA, 0, {}, &cursor);
  std::FILE* out = std::fopen(outPath, "wb");
  if (!out) return 1;
  WriteHeader(out, 2, 44100, static_cast<uint32_t>(cursor.output));
  std::fwrite(output.data(), 1, cursor.output, out);
  return std::fclose(out) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fputs("usage: miravo-decode-reference ogg|dec IN OUT.wav\n", stderr);
    return 2;
  }
  const std::string kind = argv[1];
  if (kind == "ogg") return Ogg(argv[2], argv[3]);
  if (kind == "dec") return Dec(argv[2], argv[3]);
  std::fputs("usage: miravo-decode-reference ogg|dec IN OUT.wav\n", stderr);
  return 2;
}
