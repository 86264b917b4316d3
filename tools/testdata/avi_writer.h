// An uncompressed AVI file for tests and the demo library: 24-bit RGB frames
// (a bar that moves one step a frame over a colour that changes, so that
// every frame differs and a player's picture can be checked) and, when
// given, 16-bit PCM interleaved with them.
#pragma once

#include <cstdint>
#include <vector>

namespace miravo::testdata {

struct AviSpec {
  int width = 64;  // a multiple of 4 keeps the rows unpadded
  int height = 48;
  int framesPerSecond = 10;
  int frames = 20;
  // Interleaved 16-bit PCM of `channels` channels at `rate`; empty: no audio.
  std::vector<int16_t> pcm;
  int rate = 22050;
  int channels = 2;
};

std::vector<uint8_t> AviFile(const AviSpec& spec);

// The colour (R, G, B) of frame `n`'s background.
struct Rgb {
  uint8_t r, g, b;
};
Rgb AviFrameColour(int n);

}  // namespace miravo::testdata
