// Ogg Vorbis files, decoded on the fly by libvorbisfile on the feeder thread,
// with the sample-exact loop the "LOOPSTART="/"LOOPLENGTH=" tags describe.
//
// Units: positions and loop points are frames of the stream (one 16-bit
// sample per channel), which is also the decoder's PCM sample index. Streams
// of more than two channels are delivered as their front left and right.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/audio_source.h"
#include "engine/engine_state.h"
#include "engine/feeder_flags.h"
#include "engine/stream_header.h"

namespace miravo::engine {

class OggSource : public AudioSource {
 public:
  // Room for one ring plus one decoder read.
  static constexpr uint32_t kCarryBytes = 163840 + 4096;
  static constexpr int kDecoderReadBytes = 4096;
  // Loops up to this long (a ring) are played from a decoded copy, so that a
  // fill costs the same whatever the loop length: a one-frame loop would
  // otherwise seek the decoder at every frame of the fill.
  static constexpr uint32_t kLoopCopyBytes = 163840;

  OggSource(EngineState& state, FeederFlags& flags);
  ~OggSource() override;
  OggSource(const OggSource&) = delete;
  OggSource& operator=(const OggSource&) = delete;

  // Opens the file; returns totalBytes, or -1 when it is missing or not
  // Ogg Vorbis. Sets the engine's channels, rate and totalBytes. UI thread.
  int32_t Open(const std::string& path);
  // The player writes the decoder's line "Input does not appear to be an Ogg
  // bitstream." when a file is no Ogg stream; the command-line tools turn
  // it off and say what is wrong in their own words.
  void SetReportsNotOgg(bool on) { reportsNotOgg_ = on; }
  // loopStart, loopLength and TagTitle from the first stream's comments.
  void ReadLoopTags();
  // Delivers up to `bytes` bytes at the current position and returns how
  // many: fewer only at the loop end, or at the end of a track played once.
  uint32_t Read(uint8_t* destination, uint32_t bytes) final;  // final: Fill calls it directly
  void Fill(uint8_t* staging, uint32_t offset, uint32_t first, uint32_t second) override;
  // Moves to `frame` and empties the carry (UI thread, feeder held).
  void Seek(int64_t frame);
  // The jump from the loop end back to `loopStart` (feeder thread): from the
  // loop's decoded copy where it has one, else a decoder seek.
  void JumpToLoopStart(int64_t loopStart);
  // Decoder seeks made since the open (any thread; for tests and benchmarks).
  uint32_t decoderSeeks() const { return decoderSeeks_.load(std::memory_order_relaxed); }
  void Close();

  bool IsOpen() const { return open_; }
  int channels() const { return outChannels_; }
  int rate() const { return rate_; }
  int64_t totalFrames() const { return totalFrames_; }
  uint32_t frameBytes() const { return static_cast<uint32_t>(outChannels_) * 2; }
  const StreamHeader& header() const { return header_; }

 private:
  struct Decoder;
  // One decoder read into the carry, downmixed when needed; returns the bytes
  // added, 0 when the stream has run dry.
  uint32_t DecodeOnce();
  bool LoopCopyHolds(int64_t loopStart, int64_t loopLength) const {
    return copyStart_ == loopStart && copyFrames_ == loopLength;
  }
  // Decodes [loopStart, loopStart + loopLength) into the loop copy; silence
  // where the data ends before the loop does, as a read would give.
  void BuildLoopCopy(int64_t loopStart, int64_t loopLength);
  void DecoderSeek(int64_t frame);

  EngineState& state_;
  FeederFlags& flags_;
  std::unique_ptr<Decoder> decoder_;
  bool open_ = false;
  bool reportsNotOgg_ = true;
  bool dry_ = false;  // end of stream or an unrecoverable error seen
  int fileChannels_ = 0;
  int outChannels_ = 2;
  int rate_ = 0;
  int64_t totalFrames_ = 0;
  StreamHeader header_{};
  std::unique_ptr<uint8_t[]> carry_;
  uint32_t carryBytes_ = 0;
  std::unique_ptr<uint8_t[]> wide_;  // decoder output of streams with more channels
  std::unique_ptr<uint8_t[]> loopCopy_;
  int64_t copyStart_ = -1;  // the loop the copy holds; -1 none
  int64_t copyFrames_ = 0;
  std::atomic<uint32_t> decoderSeeks_{0};
};

}  // namespace miravo::engine
