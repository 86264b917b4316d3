#include "video/graph_builder.h"

#include <pthread.h>

#include <utility>

namespace miravo::video {

std::unique_ptr<MediaGraph> GraphBuild::Take() {
  std::lock_guard lock(mutex_);
  if (!finished_ || abandoned_ || !succeeded_) return nullptr;
  return std::move(graph_);
}

bool GraphBuild::finished() const {
  std::lock_guard lock(mutex_);
  return finished_;
}

bool GraphBuild::succeeded() const {
  std::lock_guard lock(mutex_);
  return succeeded_;
}

std::string GraphBuild::error() const {
  std::lock_guard lock(mutex_);
  return error_;
}

void GraphBuild::Abandon() {
  std::unique_ptr<MediaGraph> built;
  {
    std::lock_guard lock(mutex_);
    abandoned_ = true;
    if (finished_) built = std::move(graph_);
  }
  built.reset();  // tears a built graph down on this thread, outside the lock
}

GraphBuilder::~GraphBuilder() {
  std::deque<std::shared_ptr<GraphBuild>> dropped;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    dropped.swap(queue_);
  }
  if (worker_.joinable()) worker_.join();
  // Graphs that never began building hold no streaming threads.
  for (const auto& build : dropped) build->graph_.reset();
}

std::shared_ptr<GraphBuild> GraphBuilder::Start(std::unique_ptr<MediaGraph> graph, std::string path,
                                                GraphChoices choices, std::function<void()> done,
                                                std::shared_ptr<void> keepAlive) {
  auto build = std::make_shared<GraphBuild>();
  build->keepAlive_ = std::move(keepAlive);
  build->graph_ = std::move(graph);
  build->path_ = std::move(path);
  build->choices_ = std::move(choices);
  build->done_ = std::move(done);
  std::unique_lock lock(mutex_);
  queue_.push_back(build);
  if (running_) return build;
  running_ = true;
  lock.unlock();
  // The previous worker has left its loop (it cleared running_ as it did).
  if (worker_.joinable()) worker_.join();
  worker_ = std::thread([this] { Work(); });
  return build;
}

void GraphBuilder::Work() {
  pthread_setname_np(pthread_self(), "graph builder");
  std::unique_lock lock(mutex_);
  while (!queue_.empty() && !stopping_) {
    std::shared_ptr<GraphBuild> build = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    Run(*build);
    build.reset();
    lock.lock();
  }
  running_ = false;
}

void GraphBuilder::Run(GraphBuild& build) {
  MediaGraph* building = nullptr;
  std::unique_ptr<MediaGraph> graph;
  {
    std::lock_guard lock(build.mutex_);
    if (build.abandoned_) {
      build.finished_ = true;
      graph = std::move(build.graph_);  // abandoned before it began: dropped here
    } else {
      // Built without the lock: Abandon and Take leave the graph alone until
      // the build has finished.
      building = build.graph_.get();
    }
  }
  if (building == nullptr) return;
  // The path and the choices are fixed from Start on.
  const bool ok = building->Build(build.path_, build.choices_);
  const std::string error = ok ? std::string() : building->ErrorMessage();
  std::function<void()> done;
  {
    std::lock_guard lock(build.mutex_);
    build.finished_ = true;
    build.succeeded_ = ok;
    build.error_ = error;
    // A failed graph is of no use to the caller; an abandoned one is torn
    // down here, where it was built.
    if (!ok || build.abandoned_) graph = std::move(build.graph_);
    if (!build.abandoned_) done = std::move(build.done_);
  }
  graph.reset();
  if (done) done();
}

}  // namespace miravo::video
