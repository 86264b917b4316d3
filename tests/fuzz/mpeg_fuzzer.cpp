// The MPEG file decoder over any bytes: both reading paths, seeking, and the
// whole-track decode of game music.
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <vector>

#include "engine/mpeg_decoder.h"
#include "engine/mpeg_memory_decoder.h"
#include "tests/fuzz/fuzz_input.h"

// Puts the input's tail into an in-memory file, opens it by path and decodes it in one of two
// ways. Bit 0 of the first byte picks the search rules and bit 1 picks whole-track decoding into
// memory or piecewise decoding with a seek; bits 2 and 3 vary the chosen way.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace miravo::engine;
  miravo::fuzz::FuzzInput in(data, size);
  const uint8_t choice = in.Byte();
  const uint32_t seekTarget = in.Word() % (1 << 22);
  const auto bytes = in.Rest();
  // The decoder reads a file: hand it one that lives in memory.
  const int fd = memfd_create("mpeg", 0);
  if (fd < 0) return 0;
  // An empty tail skips the write, and the decoder is then given an empty file.
  if (!bytes.empty() && write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
    close(fd);
    return 0;
  }
  // The path resolves only while the descriptor is open, so the close has to come after Open.
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  MpegDecoder decoder;
  if (decoder.Open(path, choice & 1 ? kGameTrackSearch : MpegSearchRules{})) {
    if (choice & 2) {
      MemoryTrack track;
      if (track.Allocate(1 << 20)) {
        std::atomic<int32_t> ready{0}, abort{0};
        DecodeMpegToMemory(decoder, (choice & 4) ? 4096 : 0, (choice & 8) ? 2000 : 0, track,
                           track.ProgressWith(ready, abort));
      }
    } else {
      decoder.SelectPath(choice & 4 ? MpegReadPath::kFrameByFrame : MpegReadPath::kBuffered);
      std::vector<uint8_t> pcm(16384 + MpegDecoder::kMaxFramePcmBytes);
      // At most 64 requests of 16384 bytes, 1 MiB in all; the seek below may therefore start from
      // the end of the stream or from its middle.
      for (int i = 0; i < 64 && decoder.Decode(pcm.data(), 16384) > 0; ++i) {
      }
      if (decoder.Seek(seekTarget, decoder.channels())) decoder.Decode(pcm.data(), 16384);
    }
  }
  close(fd);
  return 0;
}
