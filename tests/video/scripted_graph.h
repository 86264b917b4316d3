// A media graph without GStreamer for tests of what drives a graph: Build
// runs the test's own step, and the graph reports a fixed medium (3 s,
// 32 x 24, one audio stream).
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "video/media_graph.h"

namespace miravo::test {

class ScriptedGraph : public video::MediaGraph {
 public:
  // `build` is what Build does; its result is Build's.
  explicit ScriptedGraph(std::function<bool(const std::string& path)> build) : build_(std::move(build)) {}

  bool Build(const std::string& path, const video::GraphChoices&) override {
    built_ = build_(path);
    return built_;
  }
  void Run() override {}
  void Pause() override {}
  void TearDown() override { built_ = false; }
  bool IsBuilt() const override { return built_; }
  bool Seek(int64_t) override { return built_; }
  int64_t Duration() const override { return built_ ? 30'000'000 : 0; }
  int64_t Position() const override { return 0; }
  void SetVolume(int32_t) override {}
  int32_t Volume() const override { return 0; }
  int AudioStreamCount() const override { return built_ ? 1 : 0; }
  int SelectedAudioStream() const override { return 0; }
  bool SelectAudioStream(int) override { return false; }
  int NativeWidth() const override { return built_ ? 32 : 0; }
  int NativeHeight() const override { return built_ ? 24 : 0; }
  double VideoFrameRate() const override { return 10; }
  int rate() const override { return 0; }
  int channels() const override { return 0; }
  bool EndOfStream() const override { return false; }
  std::string ErrorMessage() const override { return built_ ? "" : "the script said no"; }
  std::optional<video::GraphEvent> PollEvent() override { return std::nullopt; }
  void SetEventCallback(std::function<void(video::GraphEvent)>) override {}
  std::vector<video::ElementInfo> Elements() const override { return {}; }

 private:
  std::function<bool(const std::string&)> build_;
  bool built_ = false;
};

}  // namespace miravo::test
