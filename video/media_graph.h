// The media graph: what the player needs from whatever plays a video or an
// audio file that the built-in decoders do not (kind -2 and the games' movies).
// One graph per file: Build, then Run/Pause/Seek, then TearDown (or destroy).
// Media the graph plays: AVI, MPEG system and transport streams, MP4,
// Matroska, WAV and whatever else the installed GStreamer elements read.
//
// Threads: the methods are called from one thread at a time (in the program
// the graph builder's worker for Build, then the UI thread for the rest). The
// graph's own streaming threads only touch the sinks and the event queue. Units: times in 100 ns, volume in
// hundredths of a decibel (0 = full, -10000 = silent), frame rate in frames per second.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace miravo::video {

inline constexpr int kMaxAudioStreams = 10;  // the player's stream slots: streams past the tenth are not offered
inline constexpr int32_t kFullVolume = 0;    // hundredths of a dB
inline constexpr int32_t kSilentVolume = -10000;        // hundredths of a dB; this and below is silence
inline constexpr int64_t kUnitsPerSecond = 10'000'000;  // 100 ns units

// One decoded picture, 4 bytes a pixel, rows top first.
struct VideoFrame {
  enum class Format { kRGBx, kBGRx };
  Format format = Format::kBGRx;
  int width = 0;
  int height = 0;
  int stride = 0;        // bytes from one row to the next (at least width * 4)
  int64_t position = 0;  // presentation time, 100 ns units from the start of the file
  // stride * height bytes, valid while the frame lives: they are the graph's
  // own decoded buffer, which `storage` keeps, so no picture is copied.
  const uint8_t* pixels = nullptr;
  size_t bytes = 0;
  std::shared_ptr<const void> storage;
};

// Receives the latest picture of a running graph. OnFrame is called on a
// streaming thread of the graph, once per shown frame, in order; it must return
// quickly (keep the frame and post to the painting thread) and must not call
// into the graph. It is no longer called once TearDown has returned.
class VideoFrameSink {
 public:
  virtual ~VideoFrameSink() = default;
  virtual void OnFrame(std::shared_ptr<const VideoFrame> frame) = 0;
};

enum class VideoOutput {
  kFrameSink,  // software conversion to RGBx/BGRx, handed to GraphChoices::frameSink
  kNone,       // pictures are decoded and dropped (tests, sound-only use)
  // The preferred renderer draws straight into the native window
  // GraphChoices::window (an X11 window: OpenGL, else the X server's own
  // image sink), with no copy through the frame sink; where the renderer
  // rules choose the plain renderer, or no such sink can be made, the
  // frame sink takes the pictures as with kFrameSink.
  kWindow,
};

enum class AudioOutput {
  kSystem,   // the desktop's sound output
  kNone,     // decoded and dropped ("audio output: none")
  kRawFile,  // signed 16-bit little-endian interleaved PCM of the heard stream, written to audioFile
};

// Where in the window's surface the picture goes, in its pixels.
struct PicturePlace {
  int left = 0, top = 0, width = 0, height = 0;
};

// How to build the graph for one file: the sinks and the player's settings
// that choose decoders and renderer (names as in the settings record).
struct GraphChoices {
  VideoOutput video = VideoOutput::kFrameSink;
  VideoFrameSink* frameSink = nullptr;  // not owned; must outlive the graph (kFrameSink, kWindow's fallback)
  uint64_t window = 0;                  // kWindow: the native window the picture fills
  // kWindow on Wayland: the application's wl_display; `window` is then the
  // window's wl_surface, and the picture fills the place WindowResized gives.
  uint64_t waylandDisplay = 0;
  AudioOutput audio = AudioOutput::kSystem;
  std::string audioFile;      // kRawFile: where the PCM goes
  int audioFileRate = 48000;  // kRawFile: the PCM's sample rate
  int audioFileChannels = 1;  // kRawFile: the PCM's channel count
  bool sync = true;           // false: the sinks do not wait for the clock (tests run as fast as they decode)

  int32_t currentKind = -2;     // the engine's SourceKind: -2 a media file, > 0 or <= -11 a game's movie
  bool vobMultiStream = false;  // .vob files may use the several-audio-streams path
  bool useFfdshow = true;       // prefer the software (libav) decoders over any others
  bool noHaali = false;         // never wire several audio streams; play the first only
  bool useEvrByDefault = true;  // prefer the accelerated renderer
  int32_t videoRenderer = 0;    // 0 default, 1 and 2 the old mixing renderers (all software here)

  // Test seams: a factory name replacing the default sink ("" keeps the default).
  // A name no installed element has makes Build fail with a message.
  std::string videoSinkFactory;
  std::string audioSinkFactory;
};

enum class GraphEvent {
  kSizeKnown,       // NativeWidth/NativeHeight are set (or changed)
  kStreamsChanged,  // AudioStreamCount may have changed
  kEndOfStream,     // every stream reached its end; the last picture stays shown until the caller acts
  kError,           // ErrorMessage() says what; the graph is unusable until TearDown
};

// One pad of an element of the running pipeline and what it is linked to.
struct PadLink {
  std::string pad;          // the pad's name
  bool output = false;      // a source (output) pad
  std::string peerElement;  // the linked element's name, "" when not linked
  std::string peerPad;      // the linked pad's name
};

// One element of the running pipeline, for the filter-list dialog.
struct ElementInfo {
  std::string name;     // the element's name in the pipeline
  std::string factory;  // the factory it was made from ("" for plain bins)
  std::string parent;   // the name of the bin holding it ("" for the pipeline itself)
  int depth = 0;        // 0 the pipeline, 1 its children, ...
  std::vector<PadLink> pads;
};

class MediaGraph {
 public:
  virtual ~MediaGraph() = default;  // tears the graph down

  // Builds the graph for the file and prerolls it (paused, nothing heard),
  // waiting a bounded time for the streams to be known. Returns false with
  // ErrorMessage() set when the file cannot be played; never throws. Building
  // again tears the previous graph down first.
  virtual bool Build(const std::string& path, const GraphChoices& choices) = 0;

  virtual void Run() = 0;
  virtual void Pause() = 0;
  // Stops and releases everything; the streaming threads have ended when it
  // returns. Safe to call twice or without a graph.
  virtual void TearDown() = 0;
  virtual bool IsBuilt() const = 0;

  // Seeks to t (100 ns units from the start), clamped to the media; waits a
  // bounded time for the seek to complete. False when the media cannot seek.
  virtual bool Seek(int64_t t) = 0;
  virtual int64_t Duration() const = 0;  // 100 ns units; 0 when unknown
  virtual int64_t Position() const = 0;  // 100 ns units; 0 when unknown
  // The length in seconds as the player reads it after building.
  double VideoDuration() const { return static_cast<double>(Duration()) / kUnitsPerSecond; }

  // Volume of the selected audio stream in hundredths of a dB (0 full,
  // -10000 silent); the other streams stay silent.
  virtual void SetVolume(int32_t hundredthsOfDb) = 0;
  virtual int32_t Volume() const = 0;

  // The audio streams offered (0 to kMaxAudioStreams) and the one heard.
  virtual int AudioStreamCount() const = 0;
  virtual int SelectedAudioStream() const = 0;
  // Switches the heard stream; false when index is out of range.
  virtual bool SelectAudioStream(int index) = 0;

  // The picture's native size, 0 x 0 for sound-only files or before it is known.
  virtual int NativeWidth() const = 0;
  virtual int NativeHeight() const = 0;
  // Frames per second after the player's corrections (29.97 for .mpg/.ts and
  // for .vob streams without a rate); 0 when no stream reports one.
  virtual double VideoFrameRate() const = 0;
  // The sound of a sound-only file: sample rate and channel count (0 when none).
  virtual int rate() const = 0;
  virtual int channels() const = 0;

  virtual bool EndOfStream() const = 0;
  virtual std::string ErrorMessage() const = 0;  // "" when no error happened

  // Events are queued for PollEvent on the caller's thread. When a callback is
  // set it is called as well, on a streaming thread of the graph, right after
  // queueing: it must only post to the caller's own thread (never call the
  // graph). Set it before Build.
  virtual std::optional<GraphEvent> PollEvent() = 0;
  virtual void SetEventCallback(std::function<void(GraphEvent)> callback) = 0;

  // The elements of the running pipeline, parents before children, and how
  // their pads are linked. Empty without a graph.
  virtual std::vector<ElementInfo> Elements() const = 0;

  // The picture draws into GraphChoices::window itself (kWindow with the
  // preferred renderer), not through the frame sink.
  virtual bool DrawsIntoWindow() const { return false; }
  // The window drawn into has changed its size or shows again: the picture
  // fills `place` (in the window surface's own coordinates; on X11 the
  // surface is the picture's alone and the sink follows its size).
  virtual void WindowResized(PicturePlace /*place*/) {}
};

// The GStreamer graph (initialises GStreamer on first use).
std::unique_ptr<MediaGraph> CreateMediaGraph();

// Linear gain for a volume in hundredths of a dB: 1 at 0, 0 at -10000 and
// below, 10^(v/2000) between; values above 0 are taken as 0.
double LinearGain(int32_t hundredthsOfDb);

}  // namespace miravo::video
