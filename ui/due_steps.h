// Counts the steps of a fixed period that have fallen due, for periodic work
// whose result is only seen when something next looks at it. Taking the due
// steps then gives what a timer of that period would have done by then,
// without waking the event loop for each step.
#pragma once

#include <chrono>

namespace miravo::ui {

class DueSteps {
 public:
  using Clock = std::chrono::steady_clock;

  explicit DueSteps(Clock::duration period) : period_(period) {}

  // The first step falls due one period after `now`.
  void Start(Clock::time_point now) { next_ = now + period_; }

  // The steps due by `now` that were not taken yet.
  long long Take(Clock::time_point now) {
    if (now < next_) return 0;
    const long long steps = 1 + (now - next_) / period_;
    next_ += steps * period_;
    return steps;
  }

 private:
  Clock::duration period_;
  Clock::time_point next_{};
};

}  // namespace miravo::ui
