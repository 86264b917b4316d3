// One MPEG audio file read frame by frame and decoded by libmad into 16-bit
// PCM, along one of two reading paths, with the frame-counting seek.
//
//   kFrameByFrame (path A, files with a "Xing" header): each read takes one
//     frame sized from its header plus 8 bytes of the next as libmad's guard,
//     and produces whole frames: at least what was asked, maybe more.
//   kBuffered (path B): a 16,384-byte input buffer refilled from the file and
//     a FIFO of decoded bytes; produces at most what was asked.
//
// Reads stay within the audio data (an ID3v1 tag or RIFF chunks after it are
// never fed to libmad); at the end of the data eight zero bytes complete the
// last frame. Output: `channels()` interleaved channels, little-endian.
//
// Threads: one thread at a time. The file source opens, seeks and closes on
// the user-interface thread while the feeder is held or gone, and decodes on
// the feeder; the game-track decoder uses its own instance on the loader.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/mpeg_dither.h"
#include "engine/mpeg_stream.h"

namespace miravo::engine {

enum class MpegReadPath : int32_t { kBuffered = 0, kFrameByFrame = 1 };

class MpegDecoder {
 public:
  static constexpr size_t kInputBytes = 16384;
  static constexpr size_t kRefillBelow = 4096;
  // Most PCM one frame gives: 1,152 samples of two 16-bit channels.
  static constexpr size_t kMaxFramePcmBytes = size_t{1152} * 2 * 2;
  static constexpr int kMaxRecoverableErrors = 65536;

  MpegDecoder();
  ~MpegDecoder();
  MpegDecoder(const MpegDecoder&) = delete;
  MpegDecoder& operator=(const MpegDecoder&) = delete;

  // Closes what was open, finds the first frame of `path` and stands there
  // with libmad, the FIFO, the dither and the fade-in ramp reset. False when
  // the file cannot be read or holds no frame (nothing is open then).
  bool Open(const std::string& path, const MpegSearchRules& rules = {});
  void Close();
  bool IsOpen() const { return fd_ >= 0; }
  const MpegStreamInfo& info() const { return info_; }
  // Channels of the output: the stream's, unless set otherwise after Open
  // (a memory track is always stereo: mono frames are doubled).
  int channels() const { return outChannels_; }
  void SetOutputChannels(int channels) { outChannels_ = channels == 1 ? 1 : 2; }

  // Fixed for the life of one open file; Open selects path B.
  void SelectPath(MpegReadPath path) { path_ = path; }
  MpegReadPath path() const { return path_; }

  // Decodes into `out`, which must hold `want` + kMaxFramePcmBytes bytes.
  // Path A returns at least `want` bytes unless the data ends (whole frames);
  // path B at most `want`. 0 only at the end.
  size_t Decode(uint8_t* out, size_t want);

  // Repositions to `target` output bytes of a stream of `channels` channels
  // by counting frames from the first one (MpegSeekEstimateBytes each).
  // False when the data cannot be read there; the decoder is then at its end.
  bool Seek(int64_t target, int channels);

  // Path A, one frame: with `pcm` null the header alone is read and only
  // `estimate` (MpegSeekEstimateBytes) is set; otherwise the frame is decoded
  // into `pcm` (kMaxFramePcmBytes) and `bytes` is set. False at the end.
  bool NextWholeFrame(uint8_t* pcm, size_t* bytes, int64_t* estimate);

  // Starts the fade-in ramp again (kMpegFadeInFrames sample frames).
  void RestartFadeIn() { dither_.fadeInFramesLeft = kMpegFadeInFrames; }
  const DitherState& dither() const { return dither_; }

 private:
  struct Mad;
  void ResetMad();
  int64_t DataEnd() const { return info_.dataStart + info_.dataSize; }
  // Reads of the file. Small ones (path A's frame headers and frames) are
  // served from a read-ahead window, so a frame costs no system call of its own.
  size_t ReadAt(int64_t at, uint8_t* to, size_t bytes);
  size_t ReadFile(int64_t at, uint8_t* to, size_t bytes);
  size_t DecodeBuffered(uint8_t* out, size_t want);
  // Path B: one more frame into the FIFO; false at the end of the data.
  bool DecodeFrameIntoFifo();
  // Path B: keeps the unconsumed input, tops the buffer up from the file and
  // hands it to libmad; returns the bytes added.
  size_t RefillInput(bool force);

  int fd_ = -1;  // the open file, -1 when none
  MpegStreamInfo info_{};
  MpegReadPath path_ = MpegReadPath::kBuffered;
  int outChannels_ = 2;
  std::unique_ptr<Mad> mad_;
  DitherState dither_{};

  int64_t filePos_ = 0;  // next byte of the file the decoder takes
  bool guardAdded_ = false;
  std::unique_ptr<uint8_t[]> input_;  // path A: one frame and its guard; path B: the input buffer
  size_t inputBytes_ = 0;
  std::unique_ptr<uint8_t[]> fifo_;  // path B: decoded bytes not yet handed out
  size_t fifoBegin_ = 0, fifoEnd_ = 0;
  static constexpr size_t kWindowBytes = 65536;
  static constexpr size_t kWindowedReadBytes = 4096;
  std::unique_ptr<uint8_t[]> window_;  // file bytes [windowStart_, windowStart_ + windowBytes_)
  int64_t windowStart_ = 0;
  size_t windowBytes_ = 0;
};

}  // namespace miravo::engine
