// The fill every looping source shares: deliver both ring regions, jumping
// from the loop end back to the loop start as often as the region needs, and
// leaving silence after the end of a track played once.
#pragma once

#include <cstdint>
#include <cstring>

#include "engine/engine_state.h"
#include "engine/feeder_flags.h"

namespace miravo::engine {

// `read(destination, bytes)` delivers up to `bytes` at the current position
// (fewer only at the loop end or the end of the track); `seek(frame)` moves
// there. Feeder thread only.
template <typename Read, typename Seek>
void FillWithLoops(EngineState& state, FeederFlags& flags, uint32_t frameBytes, uint8_t* staging, uint32_t offset,
                   uint32_t first, uint32_t second, Read&& read, Seek&& seek) {
  struct Region {
    uint8_t* at;
    uint32_t bytes;
  };
  for (Region region : {Region{staging + offset, first}, Region{staging, second}}) {
    uint32_t done = 0;
    bool justJumped = false;
    while (region.bytes - done >= frameBytes) {
      const uint32_t n = read(region.at + done, region.bytes - done);
      done += n;
      if (region.bytes - done < frameBytes) break;
      if (state.playToEnd.load(std::memory_order_relaxed) != 0) {
        flags.endOfTrack.store(1, std::memory_order_release);
        break;
      }
      if (n == 0 && justJumped) {
        // An empty loop: nothing can ever be delivered. The track ends
        // rather than spinning in this fill.
        flags.endOfTrack.store(1, std::memory_order_release);
        break;
      }
      justJumped = true;
      // Loop end reached: jump back, count it, and go on filling the region,
      // as often as a loop shorter than the region needs.
      state.loopCount.fetch_add(1, std::memory_order_relaxed);
      seek(state.loopStart.load(std::memory_order_relaxed));
    }
    if (done < region.bytes) std::memset(region.at + done, 0, region.bytes - done);
  }
}

}  // namespace miravo::engine
