// A file the built-in sources do not play (kind -2) played by the media
// graph in the video window. The window and its graph live from the start of
// such a file to the next stop; the engine drives them through its
// MediaControl seam (pause, seek, volume, end, stop).
//
// A start reads and prerolls the file off the UI thread (video::GraphBuilder)
// and finishes on the UI thread once the graph stands: the window is shown,
// the transport set, the run queued. Until then `Starting()` is true.
//
// UI thread only, except the frame relay, which the graph's streaming
// threads call: it hands pictures to the window of its own start, and to
// none once that start is closed.
#pragma once

#include <QObject>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "engine/media_control.h"
#include "settings/settings_record.h"
#include "ui/video_window.h"
#include "video/graph_builder.h"
#include "video/media_graph.h"

namespace miravo::engine {
class PlaybackEngine;
}

namespace miravo::app {

// The title line when the media graph cannot play a file: the file's name
// and what the graph said.
inline constexpr char16_t kMediaNotPlayable[] = u"再生できません: ";

class FrameRelay;

class MediaPlayback : public engine::MediaControl {
 public:
  using GraphFactory = std::function<std::unique_ptr<video::MediaGraph>()>;

  // `links` are the window's keys and menu; their stream entries are filled
  // here. `choices` is the template of every build: sinks and test seams;
  // the settings' decoder and renderer choices are taken at each start.
  MediaPlayback(engine::PlaybackEngine& engine, settings::SettingsRecord& settings, GraphFactory makeGraph,
                ui::VideoWindowLinks links, video::GraphChoices choices = {});
  ~MediaPlayback() override;
  MediaPlayback(const MediaPlayback&) = delete;
  MediaPlayback& operator=(const MediaPlayback&) = delete;

  // The start of a kind -2 file (the engine has stopped what played and set
  // PlayTarget and the kinds): the graph is built off this thread; once it
  // stands the window shows it, the transport is set as for any start and
  // the graph runs `runDelay` later. When it cannot be played the reason
  // goes on the title line and the start ends. False when no graph could
  // even be made.
  bool PlayFile(const std::u16string& path);
  // A game's movie beside its music, or alone for a row without audio: the
  // engine's start waits (letting events run) until Starting() is false. A
  // movie that cannot be played puts the reason on the title line. False
  // when no graph could even be made.
  bool PlayMovie(const std::filesystem::path& movie);
  // A game's movie is in the window (cleared at every close).
  bool moviePlaying() const { return moviePlaying_; }
  // A start is being built.
  bool Starting() const override { return build_ != nullptr; }

  ui::CDouga* window() { return window_.get(); }
  video::MediaGraph* graph() { return graph_.get(); }

  // How long after showing the window the graph runs (the window settles
  // on the screen first).
  std::chrono::milliseconds runDelay{450};

  // engine::MediaControl
  bool HasGraph() const override { return graph_ && graph_->IsBuilt(); }
  void Run() override;
  void Pause() override;
  void Seek(int64_t position) override;
  int64_t Position() const override;
  int64_t Duration() const override;
  bool Ended() const override;
  void SetVolume(int32_t hundredthsOfDb) override;
  void Close() override;

 private:
  enum class Purpose { kFile, kMovie };
  video::GraphChoices ChoicesFor(video::VideoFrameSink* frames);
  // Closes what was open and queues the build of `path` (bytes as the file
  // system names it) for a new start.
  bool Open(const std::string& path, Purpose purpose);
  // The build of start `start` has ended (posted from the builder).
  void FinishStart(uint64_t start);
  void FailStart(const std::string& why);
  // The transport of a started file, once the engine is out of its waits.
  void BeginFile(uint64_t start);

  engine::PlaybackEngine& engine_;
  settings::SettingsRecord& settings_;
  GraphFactory makeGraph_;
  ui::VideoWindowLinks links_;
  video::GraphChoices template_;
  std::unique_ptr<ui::CDouga> window_;
  std::shared_ptr<FrameRelay> frames_;  // the current start's pictures; outlives its graph
  std::unique_ptr<video::MediaGraph> graph_;
  uint64_t starts_ = 0;  // tells a delayed run or a finished build which start it belongs to
  Purpose purpose_ = Purpose::kFile;
  std::string path_;  // the current start's file
  bool windowShown_ = false;
  bool moviePlaying_ = false;
  // The builder's posts land here; it goes after the builder, whose
  // destructor waits for its worker.
  QObject posts_;
  video::GraphBuilder builder_;
  std::shared_ptr<video::GraphBuild> build_;  // the current start's build until it finishes
};

}  // namespace miravo::app
