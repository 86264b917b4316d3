/*
 * Decodes an MPEG file into 16-bit PCM for the playback ring. Open publishes the stream's format
 * to the shared state and picks the decoder's reading path. Fill then has the loop helper call
 * Read, which draws on the decoder through a carry buffer, applies gain and fade, and advances the
 * position. Seek and Close empty that carry, so bytes from an old place or file do not reach the
 * output.
 */
#include "engine/mpeg_source.h"

#include <algorithm>
#include <cstring>

#include "engine/fade.h"
#include "engine/loop_fill.h"

namespace miravo::engine {

void ApplyMp3Gain(int16_t* samples, size_t count, int32_t gainCode) {
  static constexpr float kFactors[] = {1.0f, 1.5f, 2.0f, 2.5f, 3.0f};
  if (gainCode < 2 || gainCode > 5) return;
  const float factor = kFactors[gainCode - 1];
  for (size_t i = 0; i < count; ++i) {
    // The product is held in 32 bits because it can pass the 16-bit range: 20,000 at code 3 gives
    // 40,000, which the next line clips to 32,767.
    const auto v = static_cast<int32_t>(static_cast<float>(samples[i]) * factor);
    samples[i] = static_cast<int16_t>(v >= 32768 ? 32767 : (v <= -32767 ? -32766 : v));
  }
}

int32_t AverageBitRateKbps(const MpegStreamInfo& info) {
  const bool counted = info.isVbr && (info.xingFlags & 3) == 3 && info.durationSeconds > 0;
  if (!counted) return info.bitrateKbps;
  // Bytes to kilobits per second: 4,000,000 bytes over 200 s give 160. The duration test above
  // keeps the divisor from being zero.
  const double kbps = static_cast<double>(info.bytesInStream) * 8 / info.durationSeconds / 1000;
  return static_cast<int32_t>(std::clamp(kbps, 0.0, 100000.0));
}

MpegSource::MpegSource(EngineState& state, FeederFlags& flags, MpegOptions& options)
    : state_(state), flags_(flags), options_(options), carry_(new uint8_t[kCarryBytes]) {}

MpegSource::~MpegSource() { Close(); }

bool MpegSource::Open(const std::string& path) {
  Close();
  open_ = true;
  state_.Mp3BitRate = 0;
  state_.Mp3Vbr = false;
  state_.Mp3SampleRate = 0;
  // On failure open_ stays true, the three status fields stay zeroed, and the shared channels and
  // rate keep their earlier values.
  if (!decoder_.Open(path)) return false;
  const MpegStreamInfo& info = decoder_.info();
  state_.Mp3BitRate = AverageBitRateKbps(info);
  state_.Mp3Vbr = info.isVbr != 0;
  state_.Mp3SampleRate = info.rate;
  const auto readPath = info.isVbr ? MpegReadPath::kFrameByFrame : MpegReadPath::kBuffered;
  options_.mp3DecoderPath = static_cast<int32_t>(readPath);
  decoder_.SelectPath(readPath);
  state_.channels = info.channels;
  state_.rate = info.rate;
  header_ = BuildStreamHeader(info.channels, info.rate);
  return true;
}

void MpegSource::Close() {
  decoder_.Close();
  open_ = false;
  seekFailed_ = false;
  carryBytes_ = 0;
  header_ = StreamHeader{};
}

uint32_t MpegSource::Read(uint8_t* destination, uint32_t bytes) {
  bytes = std::min(bytes, kMaxReadBytes);
  if (carryBytes_ < bytes) {
    // The decoder may add more than the shortfall, and the surplus waits in the carry. With 1,000
    // bytes held and 10,000 wanted, it is asked for 9,000; if it gives 9,216, then 216 remain.
    carryBytes_ += static_cast<uint32_t>(decoder_.Decode(carry_.get() + carryBytes_, bytes - carryBytes_));
  }
  const uint32_t got = std::min(carryBytes_, bytes);
  std::memcpy(destination, carry_.get(), got);
  std::memmove(carry_.get(), carry_.get() + got, carryBytes_ - got);
  carryBytes_ -= got;
  std::memset(destination + got, 0, bytes - got);
  auto* samples = reinterpret_cast<int16_t*>(destination);
  // Gain is applied to the delivered copy, so carried bytes stay unscaled and take the setting in
  // force when they are read.
  ApplyMp3Gain(samples, got / 2, options_.mp3Gain.load(std::memory_order_relaxed));
  // The silence after a short decode is delivered too; a file of what is
  // heard saves only the decoded bytes, as the next read may take the
  // silence's place.
  FinishRead(state_, destination, bytes, got);
  // Only decoded bytes advance the position; padding silence does not.
  state_.position.fetch_add(got, std::memory_order_relaxed);
  return got;
}

void MpegSource::Fill(uint8_t* staging, uint32_t offset, uint32_t first, uint32_t second) {
  if (seekFailed_) {
    std::memset(staging + offset, 0, first);
    std::memset(staging, 0, second);
    flags_.endOfTrack.store(1, std::memory_order_release);
    return;
  }
  // Played once the stream ends with its data; the playlist's loop starts it
  // again from the beginning of the data, without a gap. A stream that gives
  // nothing right after that restart is an empty loop and ends.
  FillWithLoops(
      state_, flags_, static_cast<uint32_t>(std::max(1, decoder_.channels())) * 2, staging, offset, first, second,
      [this](uint8_t* destination, uint32_t bytes) { return Read(destination, bytes); },
      [this](int64_t loopStart) {
        Seek(0);
        state_.position.store(loopStart * 4, std::memory_order_relaxed);
      });
}

bool MpegSource::Seek(int64_t target) {
  carryBytes_ = 0;
  // A later seek that succeeds clears the failure, so Fill decodes again.
  seekFailed_ = !decoder_.Seek(target, decoder_.channels());
  return !seekFailed_;
}

}  // namespace miravo::engine
