// The handshake between the user-interface thread and the feeder. Each flag
// is a whole 32-bit word written by one side and polled by the other.
#pragma once

#include <atomic>
#include <cstdint>

namespace miravo::engine {

struct FeederFlags {
  // UI sets 1 to make the feeder end; StartFeeder clears it.
  std::atomic<int32_t> stopRequest{0};
  // UI sets 1 after a seek; the feeder refills from ring offset 0 and clears it.
  std::atomic<int32_t> refillRequest{0};
  // UI: 0 run, 1 hold (keep away from the source while a seek repositions it).
  std::atomic<int32_t> holdState{0};
  // Feeder sets 1 when it has seen holdState 1; UI clears it before holding.
  std::atomic<int32_t> holdAck{0};
  // UI: 1 while paused; the feeder does not fill.
  std::atomic<int32_t> paused{0};
  // A source (feeder thread) or the UI: the last byte has been delivered.
  std::atomic<int32_t> endOfTrack{0};
  // 1 while no feeder runs. StartFeeder sets 0, the feeder sets 1 as it ends.
  std::atomic<int32_t> feederDone{1};
};

}  // namespace miravo::engine
