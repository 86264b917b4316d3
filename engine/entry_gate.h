// Keeps the engine's operations from running inside one another.
//
// Every wait of the engine lets window events run, and those events may call
// the engine again: a held arrow key repeats, a media key or a second start
// from the command line arrives, a timer ticks. A call made while another
// operation runs is never run inside it. It is queued and runs once the
// outermost operation has returned, or it is dropped where it can no longer
// mean anything (a seek of a track that is being replaced, a check whose
// timer comes again). User-interface thread only.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>

namespace miravo::engine {

enum class Operation {
  kChangeTrack,  // start, stop, replay, the move to the next row: supersedes what is queued
  kSeek,         // queued behind a running seek or pause; dropped while a track changes
  kPause,        // queued
  kCheck,        // a timer's check: skipped, its timer comes again
};

class EntryGate {
 public:
  // Seeks and pauses queued behind one operation; a held key cannot queue more.
  static constexpr size_t kMaxQueued = 16;

  // True when `op` may run now: the caller runs it and then calls Leave.
  // Otherwise `again` (the same call) is queued or dropped, and the caller
  // returns at once.
  bool TryEnter(Operation op, std::function<void()> again);
  // Ends the operation TryEnter admitted; at the outermost level runs what
  // was queued meanwhile, in order.
  void Leave();
  // Ends it without running the queue (the operation threw); the queue waits
  // for the next operation's end.
  void Abandon();

  bool busy() const { return depth_ > 0; }
  // A start, stop or replay has been asked for while an operation runs: a
  // start that is waiting gives up, so that the newer request follows at once.
  bool trackChangeQueued() const { return changeQueued_; }
  size_t queued() const { return queued_.size(); }

 private:
  int depth_ = 0;
  Operation running_ = Operation::kCheck;
  bool changeQueued_ = false;
  bool draining_ = false;
  std::deque<std::function<void()>> queued_;
};

}  // namespace miravo::engine
