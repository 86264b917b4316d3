// MPEG audio files (layers I-III), decoded on the feeder thread while they
// play. The file's "Xing" header picks the reading path (MpegDecoder).
//
// Units: positions count output bytes of the stream (not frames); the seek
// target is in output bytes too. A mono file gives a mono stream.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/audio_source.h"
#include "engine/engine_state.h"
#include "engine/feeder_flags.h"
#include "engine/mpeg_decoder.h"
#include "engine/stream_header.h"

namespace miravo::engine {

// The two settings of MPEG playback, as plain values the window fills from
// its settings and reads back. The user-interface thread writes them; the
// feeder reads mp3Gain at every read.
struct MpegOptions {
  // 1 ×1, 2 ×1.5, 3 ×2, 4 ×2.5, 5 ×3; any other value plays at ×1.
  std::atomic<int32_t> mp3Gain{1};
  // Rewritten by every open: 1 path A (the file has a "Xing" header), 0 path B.
  std::atomic<int32_t> mp3DecoderPath{0};
};

// Scales 16-bit samples by the factor of `gainCode` (single precision,
// truncated), then clips: 32,768 and above become 32,767, −32,767 and below
// −32,766. A factor of 1 leaves the samples as they are.
void ApplyMp3Gain(int16_t* samples, size_t count, int32_t gainCode);

// The bit rate the status line shows: the first frame's, or for a stream
// whose "Xing" header counts its frames and bytes, the average over the file.
int32_t AverageBitRateKbps(const MpegStreamInfo& info);

class MpegSource : public AudioSource {
 public:
  // Room for one ring plus the whole frames path A may decode beyond it.
  static constexpr uint32_t kMaxReadBytes = 163840;
  static constexpr uint32_t kCarryBytes = kMaxReadBytes + 2 * MpegDecoder::kMaxFramePcmBytes;

  MpegSource(EngineState& state, FeederFlags& flags, MpegOptions& options);
  ~MpegSource() override;
  MpegSource(const MpegSource&) = delete;
  MpegSource& operator=(const MpegSource&) = delete;

  // OpenMpeg, UI thread: the source becomes the open one whether or not a
  // frame is found (without one every read delivers nothing and the track
  // ends at once). Returns whether a stream was found; sets the engine's
  // channels and rate from it, selects the path and restarts the fade-in.
  bool Open(const std::string& path);
  // CloseMpeg, UI thread once the feeder has ended.
  void Close();
  bool IsOpen() const { return open_; }
  const MpegDecoder& decoder() const { return decoder_; }
  const StreamHeader& header() const { return header_; }

  // MpegRead: delivers up to `bytes` bytes (at most kMaxReadBytes) and returns
  // how many; fewer only when the stream has ended (the rest is silence).
  // Applies the gain and the fade.
  uint32_t Read(uint8_t* destination, uint32_t bytes) final;  // final: Fill calls it directly
  void Fill(uint8_t* staging, uint32_t offset, uint32_t first, uint32_t second) override;
  // MpegSeek to `target` output bytes; empties the carry. False when the data
  // cannot be read there (the stream then delivers nothing more). UI thread,
  // feeder held.
  bool Seek(int64_t target);

 private:
  EngineState& state_;
  FeederFlags& flags_;
  MpegOptions& options_;
  MpegDecoder decoder_;
  bool open_ = false;
  bool seekFailed_ = false;  // after a failed seek only silence follows
  StreamHeader header_{};
  std::unique_ptr<uint8_t[]> carry_;
  uint32_t carryBytes_ = 0;
};

}  // namespace miravo::engine
