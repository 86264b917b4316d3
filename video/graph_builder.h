// Builds media graphs off the caller's thread, one at a time and in the order
// asked, so that reading and prerolling a file (up to seconds for a damaged
// one) never holds up the window. One worker thread runs while there is work
// and ends when the queue is empty.
//
// Threads: Start, Take, Abandon and the destructor belong to one thread (the
// caller's; the UI thread in the program). A graph is touched by the worker
// only while it builds, and by the caller only once taken: never by both.
// Builds run one after another because they change process-wide decoder ranks
// and restore them at tear-down.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "video/media_graph.h"

namespace miravo::video {

// One build: what the caller keeps of it while it runs and after.
class GraphBuild {
 public:
  // The built graph, once, when the build has finished successfully and was
  // not abandoned; nullptr otherwise.
  std::unique_ptr<MediaGraph> Take();
  bool finished() const;
  bool succeeded() const;
  std::string error() const;  // the graph's message when the build failed
  // The graph is no longer wanted: it is torn down on the worker if it is
  // still building (and `done` is not called), or here and now if it was
  // built and not yet taken.
  void Abandon();

 private:
  friend class GraphBuilder;
  mutable std::mutex mutex_;
  std::shared_ptr<void> keepAlive_;    // what the graph's sinks point to; outlives the graph
  std::unique_ptr<MediaGraph> graph_;  // the worker's while building, then the caller's
  std::string path_;                   // set by Start, read by the worker: fixed meanwhile
  GraphChoices choices_;
  std::function<void()> done_;
  bool finished_ = false;
  bool succeeded_ = false;
  bool abandoned_ = false;
  std::string error_;
};

class GraphBuilder {
 public:
  GraphBuilder() = default;
  // Waits for the build under way (a few seconds at worst) and drops those
  // still queued.
  ~GraphBuilder();
  GraphBuilder(const GraphBuilder&) = delete;
  GraphBuilder& operator=(const GraphBuilder&) = delete;

  // Queues `graph`->Build(path, choices). `done` is called on the worker when
  // the build has ended, unless it was abandoned first; it must only post to
  // the caller's thread. `keepAlive` is held until the graph is gone (the
  // frame sink that `choices` names, for instance).
  std::shared_ptr<GraphBuild> Start(std::unique_ptr<MediaGraph> graph, std::string path, GraphChoices choices,
                                    std::function<void()> done, std::shared_ptr<void> keepAlive = nullptr);

 private:
  void Work();
  static void Run(GraphBuild& build);

  std::mutex mutex_;
  std::deque<std::shared_ptr<GraphBuild>> queue_;
  bool running_ = false;   // the worker's loop runs (set by Start, cleared by the worker as it ends)
  bool stopping_ = false;  // set by the destructor
  std::thread worker_;
};

}  // namespace miravo::video
