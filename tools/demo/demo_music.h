// The music of the demo game library: short synthetic pieces whose loop a
// listener can hear. A piece has up to three sections, each complete in
// itself (every note ends inside its section, so no section leaks into the
// next and a jump from the loop end back to the loop start is seamless):
//
//   intro  — soft sustained chords with a slow rising line, no percussion;
//   loop   — opened by a bell, then a bass and an arpeggio over a four-chord
//            progression; the last beat before its end rests, so the bell
//            that follows (at the start of the next pass) stands out;
//   tail   — a closing chord that fades out, heard only by a track that
//            plays to its end.
//
// The seed picks the key (major or minor), the tempo, the progression and the
// arpeggio's figure, so every track sounds different. Output is interleaved
// 16-bit stereo; a frame is one sample pair.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace miravo::demo {

struct TrackShape {
  int rate = 44100;         // Hz
  int64_t introFrames = 0;  // before the loop; 0: the loop opens the track
  int64_t loopFrames = 0;   // the section that repeats
  int64_t tailFrames = 0;   // after the loop end
  bool looped = true;       // false: the middle section is no loop and gets no bell

  int64_t TotalFrames() const { return introFrames + loopFrames + tailFrames; }
};

// The piece `seed` in `shape`. Frames [introFrames, introFrames + loopFrames)
// are the loop; a bell sounds at its first frame when `looped`.
std::vector<int16_t> ComposeTrack(uint32_t seed, const TrackShape& shape);
// The same into `out`, which has room for shape.TotalFrames() frames.
void ComposeTrackInto(uint32_t seed, const TrackShape& shape, int16_t* out);

// A few words on what ComposeTrack(seed, ...) plays: "D minor, 112 bpm".
std::u16string DescribeTrack(uint32_t seed);

// A seed from a text (FNV-1a over its code units) and a number, so that each
// track of the library gets its own.
uint32_t SeedOf(int32_t game, std::u16string_view name);

}  // namespace miravo::demo
