// The builder runs builds one at a time, in the order asked, on a thread of
// its own; an abandoned build is torn down without a word to its caller; the
// worker is gone once there is nothing left to build.
#include "video/graph_builder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/video/media_fixtures.h"
#include "tests/video/scripted_graph.h"

namespace miravo::video {
namespace {

using namespace std::chrono_literals;

// What the builds did, as the worker saw it.
struct Log {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> built;
  std::vector<std::string> done;
  int running = 0;
  int mostAtOnce = 0;
  bool wait(const std::function<bool()>& until) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 10s, until);
  }
};

std::unique_ptr<MediaGraph> Graph(Log& log, std::chrono::milliseconds takes, bool ok = true) {
  return std::make_unique<test::ScriptedGraph>([&log, takes, ok](const std::string& path) {
    {
      std::lock_guard lock(log.mutex);
      log.mostAtOnce = std::max(log.mostAtOnce, ++log.running);
      log.changed.notify_all();
    }
    std::this_thread::sleep_for(takes);
    std::lock_guard lock(log.mutex);
    --log.running;
    log.built.push_back(path);
    log.changed.notify_all();
    return ok;
  });
}

std::function<void()> Done(Log& log, std::string name) {
  return [&log, name] {
    std::lock_guard lock(log.mutex);
    log.done.push_back(name);
    log.changed.notify_all();
  };
}

TEST(GraphBuilder, BuildsOneAtATimeInOrderAndHandsOverWhatItBuilt) {
  Log log;
  GraphBuilder builder;
  auto a = builder.Start(Graph(log, 30ms), "a", {}, Done(log, "a"));
  auto b = builder.Start(Graph(log, 10ms, false), "b", {}, Done(log, "b"));
  auto c = builder.Start(Graph(log, 10ms), "c", {}, Done(log, "c"));
  ASSERT_TRUE(log.wait([&] { return log.done.size() == 3; }));
  EXPECT_EQ(log.built, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(log.done, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(log.mostAtOnce, 1) << "two builds ran at once";

  std::unique_ptr<MediaGraph> graph = a->Take();
  ASSERT_NE(graph, nullptr);
  EXPECT_TRUE(graph->IsBuilt());
  EXPECT_EQ(a->Take(), nullptr) << "a graph is handed over once";
  EXPECT_FALSE(b->succeeded());
  EXPECT_EQ(b->error(), "the script said no");
  EXPECT_EQ(b->Take(), nullptr);
  EXPECT_TRUE(c->succeeded());
}

TEST(GraphBuilder, AnAbandonedBuildIsDroppedWhereverItStands) {
  Log log;
  GraphBuilder builder;
  auto running = builder.Start(Graph(log, 100ms), "running", {}, Done(log, "running"));
  auto queued = builder.Start(Graph(log, 10ms), "queued", {}, Done(log, "queued"));
  auto last = builder.Start(Graph(log, 10ms), "last", {}, Done(log, "last"));
  ASSERT_TRUE(log.wait([&] { return log.running == 1; }));
  running->Abandon();  // under way: it finishes, unheard
  queued->Abandon();   // not begun: it never builds
  ASSERT_TRUE(log.wait([&] { return log.done.size() == 1; }));
  EXPECT_EQ(log.done, (std::vector<std::string>{"last"}));
  EXPECT_EQ(log.built, (std::vector<std::string>{"running", "last"}));
  EXPECT_EQ(running->Take(), nullptr);
  EXPECT_EQ(queued->Take(), nullptr);

  // Built and not yet taken: abandoning it tears it down at once.
  EXPECT_TRUE(last->finished());
  last->Abandon();
  EXPECT_EQ(last->Take(), nullptr);
}

TEST(GraphBuilder, LeavesNoThreadOnceItsWorkIsDone) {
  const int before = test::ThreadCount();
  Log log;
  {
    GraphBuilder builder;
    auto first = builder.Start(Graph(log, 10ms), "first", {}, Done(log, "first"));
    ASSERT_TRUE(log.wait([&] { return log.done.size() == 1; }));
    // The worker ends once its queue is empty; a later build starts another.
    auto deadline = std::chrono::steady_clock::now() + 5s;
    while (test::ThreadCount() > before && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(5ms);
    EXPECT_LE(test::ThreadCount(), before) << test::ThreadNames();
    auto second = builder.Start(Graph(log, 10ms), "second", {}, Done(log, "second"));
    ASSERT_TRUE(log.wait([&] { return log.done.size() == 2; }));
    // The destructor waits for a build under way and drops the queued ones.
    auto slow = builder.Start(Graph(log, 50ms), "slow", {}, Done(log, "slow"));
    auto never = builder.Start(Graph(log, 10ms), "never", {}, Done(log, "never"));
    ASSERT_TRUE(log.wait([&] { return log.running == 1; }));
  }
  EXPECT_EQ(log.built, (std::vector<std::string>{"first", "second", "slow"}));
  EXPECT_LE(test::ThreadCount(), before) << test::ThreadNames();
}

}  // namespace
}  // namespace miravo::video
