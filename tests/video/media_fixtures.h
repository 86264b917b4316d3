// Small media files made with GStreamer itself, in a temporary folder: a
// Motion-JPEG AVI, an MPEG-1 system stream, a Matroska and an MP4 file with
// three audio streams of different tones, and a sound-only WAV.
#pragma once

#include <chrono>
#include <string>

#include "video/media_graph.h"

namespace miravo::test {

// Runs a gst-launch style description to its end (at most 20 s); "" on
// success, else the error.
std::string RunPipeline(const std::string& description);
// The same in a gst-launch-1.0 child process, up to three times.
std::string RunPipelineInChild(const std::string& description);

struct MediaFixtures {
  std::string avi;    // 64x48 Motion JPEG at 15 fps, 2 s; 440 Hz mono PCM at 16 kHz
  std::string mpg;    // 64x48 MPEG-1 at 25 fps, 1 s; MPEG-1 layer II stereo at 44.1 kHz
  std::string mkv;    // 32x24 Motion JPEG at 10 fps, 2 s; three Vorbis streams of 300, 1000 and 2500 Hz
  std::string mp4;    // no picture; three AAC streams of the same tones, 2 s
  std::string wav;    // 1 s of 22.05 kHz stereo PCM
  std::string error;  // why a fixture could not be made, "" when all were
};
inline constexpr double kStreamTones[] = {300.0, 1000.0, 2500.0};

// Makes the fixtures into folder (once per process; later calls return the first set).
const MediaFixtures& Fixtures(const std::string& folder);

// The frequency of a mono S16LE tone from its zero crossings; 0 for silence.
double ToneFrequency(const std::string& pcmFile, int rate, double skipSeconds = 0);
// The root mean square of a mono S16LE file's samples (0 to 32767).
double RmsLevel(const std::string& pcmFile, int rate, double skipSeconds = 0);

// Choices for a quiet, fast test: no clock, pictures to `frames`, the heard
// stream as mono S16LE at `pcmRate` into `pcmFile`.
video::GraphChoices QuietChoices(video::VideoFrameSink* frames, const std::string& pcmFile, int pcmRate);
// Waits (bounded) for the end of the stream; false at an error or the limit.
bool WaitForEnd(const video::MediaGraph& graph, std::chrono::seconds limit = std::chrono::seconds(10));

// Threads of this process now, and their names (for a failure's message).
int ThreadCount();
std::string ThreadNames();

}  // namespace miravo::test
