// A frame sink for tests of the media graph: keeps the latest picture and
// counts them (the graph's streaming thread hands them over).
#pragma once

#include <memory>
#include <mutex>
#include <utility>

#include "video/media_graph.h"

namespace miravo::test {

class FrameRecorder : public video::VideoFrameSink {
 public:
  void OnFrame(std::shared_ptr<const video::VideoFrame> frame) override {
    std::lock_guard lock(mutex_);
    last_ = std::move(frame);
    ++count_;
  }
  std::shared_ptr<const video::VideoFrame> Last() {
    std::lock_guard lock(mutex_);
    return last_;
  }
  int Count() {
    std::lock_guard lock(mutex_);
    return count_;
  }

 private:
  std::mutex mutex_;
  std::shared_ptr<const video::VideoFrame> last_;
  int count_ = 0;
};

}  // namespace miravo::test
