#include "engine/entry_gate.h"

#include <utility>

namespace miravo::engine {

bool EntryGate::TryEnter(Operation op, std::function<void()> again) {
  if (depth_ == 0) {
    ++depth_;
    running_ = op;
    return true;
  }
  switch (op) {
    case Operation::kCheck: break;
    case Operation::kChangeTrack:
      // Whatever was queued before concerned the track this request replaces.
      queued_.clear();
      queued_.push_back(std::move(again));
      changeQueued_ = true;
      break;
    case Operation::kSeek:
      if (running_ == Operation::kChangeTrack || changeQueued_) break;
      [[fallthrough]];
    case Operation::kPause:
      if (queued_.size() < kMaxQueued) queued_.push_back(std::move(again));
      break;
  }
  return false;
}

void EntryGate::Leave() {
  if (depth_ == 0 || --depth_ > 0) return;
  changeQueued_ = false;
  if (draining_) return;  // the loop below goes on with the next one
  draining_ = true;
  while (!queued_.empty()) {
    std::function<void()> next = std::move(queued_.front());
    queued_.pop_front();
    try {
      next();  // enters the gate itself
    } catch (...) {
      draining_ = false;
      throw;
    }
  }
  draining_ = false;
}

void EntryGate::Abandon() {
  if (depth_ > 0 && --depth_ == 0) changeQueued_ = false;
}

}  // namespace miravo::engine
