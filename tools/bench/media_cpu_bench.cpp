// The CPU the player spends showing a 720p H.264 file in its video window,
// against GStreamer's own command-line player decoding the same file with
// the same decoder into a sink that only converts the pictures (goal < 1.5).
// Both run in real time for the same length; the player's side includes the
// hand-over of every frame to the window and its painting (Qt's offscreen
// platform paints in software, where a desktop would composite the picture).
#include <gst/gst.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <QApplication>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "app/media_playback.h"
#include "engine/playback_control.h"
#include "platform/manual_sound_device.h"
#include "platform/utf.h"
#include "settings/settings_record.h"
#include "tools/bench/quiet_window.h"

namespace {

using namespace miravo;
namespace fs = std::filesystem;

constexpr int kSeconds = 10;

double CpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Runs a pipeline description to its end; false with a message on failure.
bool RunPipeline(const std::string& description) {
  GError* error = nullptr;
  GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
  if (!pipeline) {
    std::fprintf(stderr, "%s\n", error ? error->message : "no pipeline");
    if (error) g_error_free(error);
    return false;
  }
  gst_element_set_state(pipeline, GST_STATE_PLAYING);
  GstBus* bus = gst_element_get_bus(pipeline);
  GstMessage* message = gst_bus_timed_pop_filtered(
      bus, 120 * GST_SECOND, static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
  const bool ok = message && GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS;
  if (message) gst_message_unref(message);
  gst_object_unref(bus);
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(pipeline);
  return ok;
}

// CPU seconds of gst-launch-1.0 playing the file in real time.
double ReferenceCpu(const fs::path& file) {
  const pid_t child = fork();
  if (child == 0) {
    const std::string location = "location=" + file.string();
    execlp("gst-launch-1.0", "gst-launch-1.0", "-q", "filesrc", location.c_str(), "!", "qtdemux", "!", "h264parse",
           "!", "avdec_h264", "!", "videoconvert", "!", "video/x-raw,format=BGRx", "!", "fakesink", "sync=true",
           static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (child < 0 || wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return -1;
  }
  auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);  // NOLINT(concurrency-mt-unsafe): no other thread runs yet
  QApplication qt(argc, argv);
  gst_init(nullptr, nullptr);

  const fs::path folder = fs::temp_directory_path() / "miravo-bench-media";
  fs::create_directories(folder);
  const fs::path file = folder / "720p.mp4";
  if (!fs::exists(file)) {
    std::printf("encoding %d s of 1280x720 H.264 ...\n", kSeconds);
    const std::string made = "videotestsrc num-buffers=" + std::to_string(kSeconds * 30) +
                             " pattern=ball ! video/x-raw,width=1280,height=720,framerate=30/1 ! videoconvert ! "
                             "openh264enc bitrate=4000000 ! h264parse ! mp4mux ! filesink location=" +
                             (folder / "720p.part").string();
    if (!RunPipeline(made)) {
      std::fprintf(stderr, "could not encode the test file (openh264enc, h264parse and mp4mux are needed)\n");
      return 1;
    }
    fs::rename(folder / "720p.part", file);
  }

  const double reference = ReferenceCpu(file);
  if (reference <= 0) {
    std::fprintf(stderr, "gst-launch-1.0 could not play the file\n");
    return 1;
  }

  settings::SettingsRecord settings = settings::DefaultSettings();
  settings.videoZoomMode = 0;
  bench::QuietWindow window;
  platform::ManualSoundDevice device;
  engine::PlaybackEngine engine(device, window);
  video::GraphChoices choices;
  choices.audio = video::AudioOutput::kNone;
  app::MediaPlayback media(
      engine, settings, [] { return video::CreateMediaGraph(); }, {}, choices);
  engine.seams.media = &media;
  media.runDelay = std::chrono::milliseconds(0);
  engine.state.PlayTarget = platform::Utf8ToUtf16(file.string());
  engine.state.RequestedKind = engine.state.CurrentKind = engine::kind::kMediaFile;

  const double t0 = CpuSeconds();
  if (!media.PlayFile(engine.state.PlayTarget)) {
    std::fprintf(stderr, "the player could not play the file: %s\n",
                 platform::Utf16ToUtf8(engine.state.PlayTitle).c_str());
    return 1;
  }
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(kSeconds + 20);
  while (!media.Ended() && std::chrono::steady_clock::now() < until) {
    QApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const bool ended = media.Ended();
  engine.StopPlayback();
  const double ours = CpuSeconds() - t0;
  if (!ended) {
    std::fprintf(stderr, "the player did not reach the end of the file\n");
    return 1;
  }
  std::printf(
      "720p H.264, %d s in real time: player %.2f s CPU, gst-launch-1.0 %.2f s CPU, ratio %.2f (goal < 1.5)\n",
      kSeconds, ours, reference, ours / reference);
  return 0;
}
