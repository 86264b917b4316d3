// A file the built-in sources do not play (kind -2) played by the media
// graph in the video window. The window and its graph live from the start of
// such a file to the next stop; the engine drives them through its
// MediaControl seam (pause, seek, volume, end, stop).
//
// UI thread only, except OnFrame, which the graph's streaming thread calls.
// A graph is always torn down before its window goes, so no frame is handed
// to a window that is gone.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "engine/media_control.h"
#include "settings/settings_record.h"
#include "ui/video_window.h"
#include "video/media_graph.h"

namespace miravo::engine {
class PlaybackEngine;
}

namespace miravo::app {

// The title line when the media graph cannot play a file: the file's name
// and what the graph said.
inline constexpr char16_t kMediaNotPlayable[] = u"再生できません: ";

class MediaPlayback : public engine::MediaControl, private video::VideoFrameSink {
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
  // PlayTarget and the kinds): the window, the graph built and shown, the
  // transport set as for any start, and the graph run `runDelay` later.
  // False, with the reason on the title line, when the graph cannot play it.
  bool PlayFile(const std::u16string& path);
  // A game's movie beside its music, or alone for a row without audio (the
  // engine's start goes on after this). False, with the reason on the title
  // line, when the graph cannot play it.
  bool PlayMovie(const std::filesystem::path& movie);
  // A game's movie is in the window (cleared at every close).
  bool moviePlaying() const { return moviePlaying_; }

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
  void OnFrame(std::shared_ptr<const video::VideoFrame> frame) override;
  video::GraphChoices ChoicesFor();
  // The window and the graph for `path`, shown, its run queued.
  bool Open(const std::u16string& path);

  engine::PlaybackEngine& engine_;
  settings::SettingsRecord& settings_;
  GraphFactory makeGraph_;
  ui::VideoWindowLinks links_;
  video::GraphChoices template_;
  std::unique_ptr<ui::CDouga> window_;
  std::unique_ptr<video::MediaGraph> graph_;
  uint64_t starts_ = 0;
  bool moviePlaying_ = false;  // tells a delayed run which start it belongs to
};

}  // namespace miravo::app
