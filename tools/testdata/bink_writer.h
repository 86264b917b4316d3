// A Bink movie for tests and the demo library. No tool writes Bink, so this
// one uses the two simplest codings the format has: version 'k' pictures in
// which each plane is one fill value (the colour of the frame changes, so a
// player's picture can be checked), and sound packets of zero bits, which
// the Bink audio decoder decodes to silence of the announced length.
#pragma once

#include <cstdint>
#include <vector>

namespace miravo::testdata {

struct BinkSpec {
  int width = 64;
  int height = 48;
  int framesPerSecond = 10;
  int frames = 20;
  int keyframeEvery = 10;  // frame 0, then every this many frames
  // Audio tracks: rate and channels each (the sound is silence).
  struct Track {
    int rate = 22050;
    int channels = 1;
  };
  std::vector<Track> tracks;
};

std::vector<uint8_t> BinkFile(const BinkSpec& spec);

// Frame `n`'s Y, U and V values (full range, as version 'k' stores them).
struct Yuv {
  uint8_t y, u, v;
};
Yuv BinkFrameColour(int n);

}  // namespace miravo::testdata
