// Listening to a hand-turned ring: the device takes bytes step by step and
// the real feeder refills behind it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/auto_reset_event.h"
#include "platform/manual_sound_device.h"

namespace miravo::test {

// Lets the device take `bytes` in steps of `step`, waking the feeder after
// each and waiting until it has refilled up to the cursor; returns the
// samples heard. Failed waits are reported as test failures.
std::vector<int16_t> HearThroughRing(platform::ManualRing& ring, platform::AutoResetEvent& wakeFeeder,
                                     size_t bytes, size_t step = 16384);

}  // namespace miravo::test
