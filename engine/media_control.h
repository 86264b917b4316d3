// The media graph as the engine drives it: a file the built-in sources do not
// play (kind -2) or a game's movie, shown in the video window. It lives above
// the engine (the composition root makes it); the engine only runs, pauses,
// seeks and closes it, gives it the stream volume, and watches for its end.
//
// UI thread only.
#pragma once

#include <cstdint>

namespace miravo::engine {

class MediaControl {
 public:
  virtual ~MediaControl() = default;

  // A graph is built and not yet closed.
  virtual bool HasGraph() const = 0;
  // A graph is being built for the current start (it is not yet HasGraph);
  // Close drops it.
  virtual bool Starting() const { return false; }
  virtual void Run() = 0;
  virtual void Pause() = 0;
  // 100 ns units from the start of the medium.
  virtual void Seek(int64_t position) = 0;
  virtual int64_t Position() const = 0;
  virtual int64_t Duration() const = 0;  // 0 when unknown
  // The graph has played its medium to the end.
  virtual bool Ended() const = 0;
  // Hundredths of a decibel: 0 full, -10,000 silent.
  virtual void SetVolume(int32_t hundredthsOfDb) = 0;
  // Stores the video window's position, closes it and tears the graph down.
  virtual void Close() = 0;
};

}  // namespace miravo::engine
