// The writer of the playlist file beside the window: writes run one at a
// time in order, a newer write replaces one still waiting (whose caller is
// told after the newer one), and nothing queued is lost at the end.
#include "app/background_writer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace miravo::app {
namespace {

struct Log {
  std::mutex lock;
  std::vector<int> written;  // under lock
  std::vector<int> told;     // under lock
  std::vector<std::thread::id> threads;

  std::vector<int> Written() {
    std::lock_guard guard(lock);
    return written;
  }
  std::vector<int> Told() {
    std::lock_guard guard(lock);
    return told;
  }
};

TEST(BackgroundWriter, NewerContentsReplaceAWaitingWriteAndEveryCallerIsTold) {
  Log log;
  std::promise<void> started, release;
  const std::shared_future<void> released = release.get_future().share();
  BackgroundWriter writer;
  auto write = [&log](int n) {
    return [&log, n] {
      std::lock_guard guard(log.lock);
      log.written.push_back(n);
      log.threads.push_back(std::this_thread::get_id());
    };
  };
  auto tell = [&log](int n) {
    return [&log, n] {
      std::lock_guard guard(log.lock);
      log.told.push_back(n);
    };
  };
  // The first write runs (held) while the next two are queued.
  writer.Queue(
      [&, released, first = write(1)] {
        started.set_value();
        released.wait_for(std::chrono::seconds(5));
        first();
      },
      tell(1));
  ASSERT_EQ(started.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
  writer.Queue(write(2), tell(2));
  writer.Queue(write(3), tell(3));
  release.set_value();
  writer.Wait();
  EXPECT_EQ(log.Written(), (std::vector<int>{1, 3}));
  EXPECT_EQ(log.Told(), (std::vector<int>{1, 2, 3}));
  for (const std::thread::id id : log.threads) EXPECT_NE(id, std::this_thread::get_id());

  // A write queued just before the writer goes is still made.
  {
    BackgroundWriter last;
    last.Queue(write(4), tell(4));
  }
  EXPECT_EQ(log.Written().back(), 4);
  EXPECT_EQ(log.Told().back(), 4);
}

}  // namespace
}  // namespace miravo::app
