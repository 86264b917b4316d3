#include "engine/plugin_source.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "engine/fade.h"

namespace miravo::engine {

namespace {

int16_t SampleAt(const uint8_t* p) {
  int16_t s = 0;
  std::memcpy(&s, p, 2);
  return s;
}

// Scales and clips as the plug-in source always has: single precision,
// truncated, 32,768 and above to 32,767 and -32,767 and below to -32,766.
void Scale(uint8_t* pcm, uint32_t bytes, float factor) {
  for (uint32_t i = 0; i + 1 < bytes; i += 2) {
    const auto v = static_cast<int32_t>(static_cast<float>(SampleAt(pcm + i)) * factor);
    const auto s = static_cast<int16_t>(v >= 32768 ? 32767 : v <= -32767 ? -32766 : v);
    std::memcpy(pcm + i, &s, 2);
  }
}

std::string LowerExtension(const std::string& target) {
  const size_t dot = target.rfind('.');
  std::string ext = dot == std::string::npos ? std::string() : target.substr(dot + 1);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

}  // namespace

SubsongTarget SplitSubsong(const std::string& target) {
  // "%s::%04d": a path, two colons, four digits.
  if (target.size() > 6 && target.compare(target.size() - 6, 2, "::") == 0 &&
      std::all_of(target.end() - 4, target.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return {target.substr(0, target.size() - 6),
            static_cast<uint32_t>(std::stoul(target.substr(target.size() - 4)))};
  }
  return {target, std::nullopt};
}

int32_t QuietReadLimit(int64_t loopLength) {
  return static_cast<int32_t>(std::clamp<int64_t>(loopLength / 100000, 20, 80));
}

void ApplyPluginGains(uint8_t* pcm, uint32_t bytes, const std::string& target, PluginGains gains) {
  if (LowerExtension(target) == "spc" && gains.spcKpiGain != 1) {
    const int32_t factor = gains.spcKpiGain == 2    ? 2
                           : gains.spcKpiGain == 4  ? 3
                           : gains.spcKpiGain == 8  ? 4
                           : gains.spcKpiGain == 16 ? 5
                                                    : 1;
    if (factor != 1) Scale(pcm, bytes, static_cast<float>(factor));
  }
  if (gains.kpiGain != 1) Scale(pcm, bytes, static_cast<float>(gains.kpiGain));
}

plugin::OpenStatus PluginSource::Open(std::unique_ptr<PluginConnection> connection, const std::string& target,
                                      PluginGains gains) {
  Close();
  connection_ = std::move(connection);
  target_ = target;
  gains_ = gains;
  const SubsongTarget split = SplitSubsong(target);
  const plugin::OpenResult opened = connection_->Open(split.file, kRequestedSoundInfo);
  if (opened.status != plugin::OpenStatus::kOpened) return opened.status;  // loaded until the stop
  // A description the stream cannot carry (a rate of 0 or of 10^9, no or
  // many channels) opens nothing rather than a broken stream.
  if (opened.info[0] < kMinRate || opened.info[0] > kMaxRate || opened.info[1] < 1 || opened.info[1] > 2)
    return plugin::OpenStatus::kNotOpened;
  info_ = opened.info;
  unit_ = info_[5] != 0 ? std::min(2 * info_[5], plugin::kMaxRender - kMaxReadBytes) : 1024;
  // Room for a whole read and one render unit more, made here so that the
  // feeder's reads neither allocate nor clear it.
  if (carry_.size() < kMaxReadBytes + unit_) carry_.resize(kMaxReadBytes + unit_);
  carryBytes_ = 0;
  if (split.subsong) connection_->SetPosition(*split.subsong * 1000);
  const int32_t rate = static_cast<int32_t>(info_[0]);
  state_.rate = rate;
  state_.channels = static_cast<int32_t>(info_[1]);
  state_.loopStart = 0;
  const int64_t length =
      info_[3] == kUnknownLength ? 0 : static_cast<int64_t>(static_cast<double>(rate) * info_[3] / 1000.0);
  state_.loopLength = static_cast<int32_t>(std::min<int64_t>(length, INT32_MAX / 4));
  state_.totalBytes = state_.loopLength * 4;
  connection_->SetPosition(0);
  return plugin::OpenStatus::kOpened;
}

void PluginSource::Close() {
  if (connection_) connection_->Close();
  connection_.reset();
  carryBytes_ = 0;
  quietRun_ = 0;
}

uint32_t PluginSource::Read(uint8_t* destination, uint32_t bytes) {
  if (!connection_) return 0;
  bytes = std::min(bytes, kMaxReadBytes);
  // The plug-in renders in its own units until the read is covered (in one
  // request to its host) into the room Open made. `more`: the last render
  // returned bytes, as it did when the read came out covered.
  bool more = carryBytes_ >= bytes;
  if (!more) {
    const auto needed = static_cast<uint32_t>(bytes - carryBytes_);
    const size_t got =
        std::min<size_t>(connection_->Render(carry_.data() + carryBytes_, needed, unit_), needed + unit_ - 1);
    carryBytes_ += got;
    more = got >= needed;
  }
  const size_t avail = carryBytes_;
  // What the plug-in rendered before its end is delivered too: the tail of
  // a track is heard, and the short read then ends the track.
  const auto copied = static_cast<uint32_t>(more ? bytes : std::min<size_t>(avail, bytes));
  // The quiet test: the first sample before the copy, ORed with every copied
  // sample, against the first sample after it.
  int32_t q = bytes >= 2 ? SampleAt(destination) : 0;
  if (copied > 0) {
    std::memcpy(destination, carry_.data(), copied);
    for (uint32_t i = 0; i + 1 < copied; i += 2) q |= SampleAt(destination + i);
  }
  const int32_t f = bytes >= 2 ? SampleAt(destination) : 0;
  quietRun_ = q >= f - 10 && q <= f + 10 ? quietRun_ + 1 : 0;
  const uint32_t delivered = quietRun_ <= QuietReadLimit(state_.loopLength) ? copied : 0;
  // What is left of the last render unit waits for the next read.
  std::memmove(carry_.data(), carry_.data() + copied, carryBytes_ - copied);
  carryBytes_ -= copied;
  ApplyPluginGains(destination, delivered, target_, gains_);
  FinishRead(state_, destination, delivered);
  return delivered;
}

void PluginSource::Fill(uint8_t* staging, uint32_t offset, uint32_t first, uint32_t second) {
  if (!connection_) return;
  state_.position.fetch_add((first + second) / 4, std::memory_order_relaxed);
  // Never looped: whatever comes short ends the track, and the rest of the
  // regions is silence.
  const uint32_t a = Read(staging + offset, first);
  if (a < first) {
    std::memset(staging + offset + a, 0, first - a);
    std::memset(staging, 0, second);
    flags_.endOfTrack.store(1, std::memory_order_release);
    return;
  }
  if (second == 0) return;
  const uint32_t b = Read(staging, second);
  if (b < second) {
    std::memset(staging + b, 0, second - b);
    flags_.endOfTrack.store(1, std::memory_order_release);
  }
}

void PluginSource::Seek(int64_t frames) {
  state_.position = frames;
  if (!connection_ || info_[4] == 0) return;
  const double perMs = static_cast<double>(info_[1]) * info_[0] / 2000.0;
  if (perMs > 0) connection_->SetPosition(static_cast<uint32_t>(static_cast<double>(frames) / perMs));
  carryBytes_ = 0;
}

}  // namespace miravo::engine
