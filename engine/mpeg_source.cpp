#include "engine/mpeg_source.h"

#include <algorithm>
#include <cstring>

#include "engine/fade.h"

namespace miravo::engine {

void ApplyMp3Gain(int16_t* samples, size_t count, int32_t gainCode) {
  static constexpr float kFactors[] = {1.0f, 1.5f, 2.0f, 2.5f, 3.0f};
  if (gainCode < 2 || gainCode > 5) return;
  const float factor = kFactors[gainCode - 1];
  for (size_t i = 0; i < count; ++i) {
    const auto v = static_cast<int32_t>(static_cast<float>(samples[i]) * factor);
    samples[i] = static_cast<int16_t>(v >= 32768 ? 32767 : (v <= -32767 ? -32766 : v));
  }
}

int32_t AverageBitRateKbps(const MpegStreamInfo& info) {
  const bool counted = info.isVbr && (info.xingFlags & 3) == 3 && info.durationSeconds > 0;
  if (!counted) return info.bitrateKbps;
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
    carryBytes_ += static_cast<uint32_t>(decoder_.Decode(carry_.get() + carryBytes_, bytes - carryBytes_));
  }
  const uint32_t got = std::min(carryBytes_, bytes);
  std::memcpy(destination, carry_.get(), got);
  std::memmove(carry_.get(), carry_.get() + got, carryBytes_ - got);
  carryBytes_ -= got;
  std::memset(destination + got, 0, bytes - got);
  auto* samples = reinterpret_cast<int16_t*>(destination);
  ApplyMp3Gain(samples, got / 2, options_.mp3Gain.load(std::memory_order_relaxed));
  FinishRead(state_, destination, bytes);  // the silence after a short decode is delivered too
  return got;
}

void MpegSource::Fill(uint8_t* staging, uint32_t offset, uint32_t first, uint32_t second) {
  state_.position.fetch_add(first + second, std::memory_order_relaxed);
  if (seekFailed_) {
    std::memset(staging + offset, 0, first);
    std::memset(staging, 0, second);
    flags_.endOfTrack.store(1, std::memory_order_release);
    return;
  }
  struct Region {
    uint8_t* at;
    uint32_t bytes;
    uint32_t after;  // bytes of this fill in later regions
  };
  bool ended = false;
  for (Region region : {Region{staging + offset, first, second}, Region{staging, second, 0}}) {
    if (ended) {
      std::memset(region.at, 0, region.bytes);
      continue;
    }
    uint32_t done = 0;
    bool justRewound = false;
    while (done < region.bytes) {
      const uint32_t n = Read(region.at + done, region.bytes - done);
      done += n;
      if (done == region.bytes) break;
      if (state_.playToEnd.load(std::memory_order_relaxed) != 0 || (justRewound && n == 0)) {
        // The end of a track played once, or a looping file with nothing to play.
        flags_.endOfTrack.store(1, std::memory_order_release);
        ended = true;
        break;
      }
      // The playlist's loop: from the start of the data again, without a gap.
      state_.loopCount.fetch_add(1, std::memory_order_relaxed);
      state_.position.store(int64_t{state_.loopStart} * 4 + (region.bytes - done) + region.after,
                            std::memory_order_relaxed);
      Seek(0);
      justRewound = true;
    }
    if (done < region.bytes) std::memset(region.at + done, 0, region.bytes - done);
  }
}

bool MpegSource::Seek(int64_t target) {
  carryBytes_ = 0;
  seekFailed_ = !decoder_.Seek(target, decoder_.channels());
  return !seekFailed_;
}

}  // namespace miravo::engine
