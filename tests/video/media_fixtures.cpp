/*
 * Makes the media files the video tests play and measures what was heard from them. Each file
 * comes from a pipeline description, run in this process or in a child when it uses mplex, and the
 * set is built once into a static that later calls share. Its error field has to be checked before
 * the paths are used. The measuring half reads raw mono 16-bit samples, the format the quiet
 * choices ask the graph to write, and the waiting and thread helpers poll with a time limit or
 * read /proc.
 */
#include "tests/video/media_fixtures.h"

#include <gst/gst.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

namespace miravo::test {

std::string RunPipeline(const std::string& description) {
  // Repeated calls are harmless: GStreamer initialises once per process.
  gst_init(nullptr, nullptr);
  GError* err = nullptr;
  GstElement* pipeline = gst_parse_launch(description.c_str(), &err);
  if (err != nullptr) {
    std::string message = err->message;
    g_error_free(err);
    // The parser can report an error and still return a partly built pipeline, which must be
    // released too.
    if (pipeline != nullptr) gst_object_unref(pipeline);
    return message;
  }
  gst_element_set_state(pipeline, GST_STATE_PLAYING);
  GstBus* bus = gst_element_get_bus(pipeline);
  GstMessage* msg = gst_bus_timed_pop_filtered(bus, 20 * GST_SECOND,
                                               static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
  std::string result;
  // A null message means that 20 s passed with neither an end nor an error on the bus.
  if (msg == nullptr) {
    result = "timed out: " + description;
  } else if (GST_MESSAGE_TYPE(msg) == GST_MESSAGE_ERROR) {
    gst_message_parse_error(msg, &err, nullptr);
    result = std::string(err->message) + ": " + description;
    g_error_free(err);
  }
  if (msg != nullptr) gst_message_unref(msg);
  gst_object_unref(bus);
  // An element must be back in the NULL state before its last reference goes; this also stops the
  // streaming threads.
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(pipeline);
  return result;
}

std::string RunPipelineInChild(const std::string& description) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    // gst-launch-1.0 takes the description word by word.
    std::vector<std::string> words = {"gst-launch-1.0", "-q"};
    std::istringstream in(description);
    for (std::string w; in >> w;) words.push_back(w);
    // argv points into the strings of words, so words must not change from here until the spawn.
    // The split is on white space alone, with no shell to read quotes, so no single argument may
    // hold a space.
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawnp returns an error number instead of setting errno. A program that can't be
    // started is not tried again.
    if (posix_spawnp(&pid, "gst-launch-1.0", nullptr, nullptr, argv.data(), environ) != 0)
      return "gst-launch-1.0 could not start";
    int status = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // With WNOHANG, waitpid returns 0 as long as the child still runs, and its pid once it has
    // been reaped.
    while (waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > until) {
        kill(pid, SIGKILL);
        // Reaps the killed child so that no zombie stays behind. Its status then shows a signal,
        // not an exit, so the attempt counts as failed and the next one begins.
        waitpid(pid, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return "";
  }
  return "failed three times: " + description;
}

namespace {

// The audio packets (stream 0xC0) of an MPEG system stream.
int AudioPacketsIn(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  int packets = 0;
  // The length 4 is needed: the pattern starts with zero bytes, and without it the string would
  // end at the first one and be empty.
  for (size_t at = bytes.find(std::string("\0\0\1\xC0", 4)); at != std::string::npos;
       at = bytes.find(std::string("\0\0\1\xC0", 4), at + 4)) {
    ++packets;
  }
  return packets;
}

// mplex packs the fixture's 40 MPEG audio frames into 25 packets when it
// has written all of them (a stream cut short had 14).
constexpr int kMpgAudioPackets = 25;

}  // namespace

const MediaFixtures& Fixtures(const std::string& folder) {
  // The static is initialised by the first call alone, so folder matters only then; later callers
  // may pass an empty string.
  static const MediaFixtures fixtures = [&] {
    MediaFixtures f;
    auto file = [&](const char* name) { return (std::filesystem::path(folder) / name).string(); };
    f.avi = file("clip.avi");
    f.mpg = file("clip.mpg");
    f.mkv = file("three.mkv");
    f.mp4 = file("three.mp4");
    f.wav = file("tone.wav");
    // Ends in "freq=", so whatever is appended must begin with the frequency.
    const std::string tone = "audiotestsrc wave=sine volume=0.5 freq=";
    // In the descriptions with several branches the muxer is named m, and each further branch
    // joins it with "m.". Buffer counts set the lengths: in the AVI, 30 frames at 15 fps and 20
    // buffers of 1600 samples at 16000 Hz both give 2 s.
    const std::vector<std::string> pipelines = {
        "videotestsrc num-buffers=30 ! video/x-raw,width=64,height=48,framerate=15/1 ! jpegenc ! avimux name=m"
        " ! filesink location=" +
            f.avi + " " + tone +
            "440 num-buffers=20 samplesperbuffer=1600"
            " ! audio/x-raw,rate=16000,channels=1 ! m.",
        "videotestsrc num-buffers=25 ! video/x-raw,format=I420,width=64,height=48,framerate=25/1"
        " ! mpeg2enc format=0 ! mplex format=0 name=m ! filesink location=" +
            f.mpg + " " + tone +
            "440 num-buffers=40 samplesperbuffer=1152 ! audio/x-raw,rate=44100,channels=2 ! avenc_mp2 ! m.",
        "videotestsrc num-buffers=20 ! video/x-raw,width=32,height=24,framerate=10/1 ! jpegenc"
        " ! matroskamux name=m ! filesink location=" +
            f.mkv + " " + tone +
            "300 num-buffers=40 samplesperbuffer=800 ! audio/x-raw,rate=16000,channels=1 ! vorbisenc ! m. " +
            tone +
            "1000 num-buffers=40 samplesperbuffer=800 ! audio/x-raw,rate=16000,channels=1 ! vorbisenc ! m. " +
            tone + "2500 num-buffers=40 samplesperbuffer=800 ! audio/x-raw,rate=16000,channels=1 ! vorbisenc ! m.",
        // Sound only: this mp4mux writes a broken movie length when a
        // picture stream from videotestsrc joins the AAC ones.
        tone + "300 num-buffers=40 samplesperbuffer=800 ! audio/x-raw,rate=16000,channels=1 ! avenc_aac" +
            " ! mp4mux name=m ! filesink location=" + f.mp4 + " " + tone +
            "1000 num-buffers=40 samplesperbuffer=800 ! audio/x-raw,rate=16000,channels=1 ! avenc_aac ! m. " +
            tone + "2500 num-buffers=40 samplesperbuffer=800 ! audio/x-raw,rate=16000,channels=1 ! avenc_aac ! m.",
        tone +
            "440 num-buffers=10 samplesperbuffer=2205 ! audio/x-raw,rate=22050,channels=2 ! wavenc"
            " ! filesink location=" +
            f.wav,
    };
    for (const std::string& p : pipelines) {
      // mplex ends its process on a stream it dislikes, now and then on a
      // good one: it runs in a child of its own, tried again when it fails.
      // It may also end early with success and leave the sound cut short,
      // so its stream is made again until all of the sound is in it.
      if (p.find("mplex") == std::string::npos) {
        f.error = RunPipeline(p);
      } else {
        for (int attempt = 0; attempt < 5; ++attempt) {
          f.error = RunPipelineInChild(p);
          if (!f.error.empty() || AudioPacketsIn(f.mpg) >= kMpgAudioPackets) break;
          // Stays as the result if the fifth attempt is short as well; otherwise the next attempt
          // overwrites it.
          f.error = "the MPEG system stream came out cut short: " + p;
        }
      }
      // The first failure ends the work, so error tells of that pipeline and the later files are
      // not made.
      if (!f.error.empty()) break;
    }
    return f;
  }();
  return fixtures;
}

namespace {

std::vector<int16_t> ReadPcm(const std::string& pcmFile, int rate, double skipSeconds) {
  std::ifstream in(pcmFile, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // An odd last byte is dropped. Samples are put together low byte first, so bytes 0x34 0x12
  // become 0x1234 on a host of either byte order.
  std::vector<int16_t> samples(bytes.size() / 2);
  for (size_t i = 0; i < samples.size(); ++i)
    samples[i] =
        static_cast<int16_t>(static_cast<uint8_t>(bytes[2 * i]) | (static_cast<uint8_t>(bytes[2 * i + 1]) << 8));
  // Capped at the sample count, so skipping past the end leaves an empty vector. At 16000 Hz, 0.2
  // s skips 3200 samples.
  const auto skip = std::min(samples.size(), static_cast<size_t>(skipSeconds * rate));
  samples.erase(samples.begin(), samples.begin() + static_cast<ptrdiff_t>(skip));
  return samples;
}

}  // namespace

double ToneFrequency(const std::string& pcmFile, int rate, double skipSeconds) {
  std::vector<int16_t> samples = ReadPcm(pcmFile, rate, skipSeconds);
  int crossings = 0;
  int last = 0;  // the sign of the last sample clearly off zero
  size_t loud = 0;
  for (int16_t s : samples) {
    // Samples near zero keep the previous sign, so small noise around a crossing isn't counted as
    // several.
    if (std::abs(s) < 200) continue;
    ++loud;
    int sign = s > 0 ? 1 : -1;
    if (last != 0 && sign != last) ++crossings;
    last = sign;
  }
  // Mostly quiet input counts as silence. The test for empty is needed on its own, as 0 < 0 is
  // false and the division below would be 0 by 0.
  if (loud < samples.size() / 2 || samples.empty()) return 0;
  // A full wave crosses zero twice: 880 crossings in 1 s of samples give 440 Hz.
  return crossings / 2.0 / (static_cast<double>(samples.size()) / rate);
}

double RmsLevel(const std::string& pcmFile, int rate, double skipSeconds) {
  const std::vector<int16_t> samples = ReadPcm(pcmFile, rate, skipSeconds);
  if (samples.empty()) return 0;
  double sum = 0;
  for (int16_t s : samples) sum += static_cast<double>(s) * s;
  return std::sqrt(sum / static_cast<double>(samples.size()));
}

video::GraphChoices QuietChoices(video::VideoFrameSink* frames, const std::string& pcmFile, int pcmRate) {
  video::GraphChoices c;
  c.video = video::VideoOutput::kFrameSink;
  c.frameSink = frames;
  c.audio = video::AudioOutput::kRawFile;
  c.audioFile = pcmFile;
  c.audioFileRate = pcmRate;
  // One channel, because the level and tone readers take every 16-bit value as the next sample in
  // time.
  c.audioFileChannels = 1;
  c.sync = false;
  return c;
}

bool WaitForEnd(const video::MediaGraph& graph, std::chrono::seconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!graph.EndOfStream() && graph.ErrorMessage().empty() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // Asks again instead of assuming a timeout, so an end that arrives just at the limit still
  // counts.
  return graph.EndOfStream();
}

int ThreadCount() {
  int n = 0;
  // Linux keeps one directory per thread here, the calling thread's included.
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

std::string ThreadNames() {
  std::string names;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(entry.path() / "comm");
    std::string name;
    // If a thread ends between the listing and this read, name stays empty and only a space is
    // added.
    std::getline(comm, name);
    names += name + " ";
  }
  return names;
}

}  // namespace miravo::test
