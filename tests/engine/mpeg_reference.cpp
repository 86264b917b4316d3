/*
 * Produces the 16-bit samples that an MPEG stream should decode to, for tests to compare with.
 * libmad decodes and synthesizes each frame, then each sample passes through the fade and
 * ReferenceDither. The dither state is kept per channel and carries over frame boundaries, so
 * samples must go through in stream order. A separate helper puts bytes on disk for tests that
 * need a path.
 */
#include "tests/engine/mpeg_reference.h"

#include <mad.h>

#include <fstream>

#include "tests/support/temp_dir.h"

namespace miravo::test {

int16_t ReferenceDither(int32_t sample, ReferenceDitherChannel& ch, int* clipped) {
  const int64_t lowest = -268435456;  // 0xF0000000
  const int64_t highest = 268435455;  // 0x0FFFFFFF
  const int64_t mask = 8191;          // 2^13 - 1
  int64_t x = static_cast<int64_t>(sample) + ch.e0 - ch.e1 + ch.e2;
  ch.e2 = ch.e1;
  ch.e1 = ch.e0 / 2;
  int64_t out = x + 4096;
  const uint32_t r = static_cast<uint32_t>((1664525ull * ch.random + 1013904223ull) % 4294967296ull);
  // The noise is the new random value minus the previous one. From the zero state, sample 0 gives
  // r & mask = 4959, out = 4096 + 4959 = 9055 and kept = 8192, so the result is 1 and e0 becomes
  // -8192.
  out = out + static_cast<int64_t>(r & mask) - static_cast<int64_t>(ch.random & mask);
  ch.random = r;
  if (out > highest) {
    out = highest;
    if (clipped) ++*clipped;
  } else if (out < lowest) {
    out = lowest;
    if (clipped) ++*clipped;
  }
  if (x > highest) x = highest;
  if (x < lowest) x = lowest;
  const int64_t kept = out - (out & mask);  // out with its low 13 bits cleared
  ch.e0 = x - kept;
  return static_cast<int16_t>(kept / 8192);
}

ReferenceDecode ReferenceMpegDecode(std::span<const uint8_t> mpeg, int channels, int fadeInFrames) {
  ReferenceDecode result;
  std::vector<uint8_t> buffer(mpeg.begin(), mpeg.end());
  // libmad needs guard bytes behind the last frame; without them it reports a short buffer instead
  // of decoding that frame.
  buffer.resize(buffer.size() + MAD_BUFFER_GUARD, 0);
  mad_stream stream;
  mad_frame frame;
  mad_synth synth;
  mad_stream_init(&stream);
  mad_frame_init(&frame);
  mad_synth_init(&synth);
  mad_stream_buffer(&stream, buffer.data(), buffer.size());
  // Two states, so `channels` may be 1 or 2.
  ReferenceDitherChannel dither[2];
  int64_t sampleFrame = 0;
  for (;;) {
    if (mad_frame_decode(&frame, &stream) != 0) {
      if (MAD_RECOVERABLE(stream.error)) continue;
      break;
    }
    ++result.frames;
    mad_synth_frame(&synth, &frame);
    const mad_pcm& pcm = synth.pcm;
    for (unsigned i = 0; i < pcm.length; ++i, ++sampleFrame) {
      for (int c = 0; c < channels; ++c) {
        int64_t s = pcm.samples[pcm.channels == 2 ? c : 0][i];
        if (sampleFrame < fadeInFrames) s = s * sampleFrame / 100;
        result.pcm.push_back(ReferenceDither(static_cast<int32_t>(s), dither[c]));
      }
    }
  }
  mad_synth_finish(&synth);
  mad_frame_finish(&frame);
  mad_stream_finish(&stream);
  return result;
}

std::string WriteMpegFixture(const std::string& name, std::span<const uint8_t> bytes) {
  static TempDir folder;  // removed when the test program ends
  const std::string path = folder.File(name);
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return path;
}

}  // namespace miravo::test
