#include "engine/track_render.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <limits>

#include "engine/fade.h"
#include "engine/mpeg_file_details.h"

namespace miravo::engine {
namespace {

// Reads of the fade, from full scale to silence.
constexpr int64_t kFadeReads = 200;

}  // namespace

TrackRenderer::TrackRenderer() { ogg_.SetReportsNotOgg(false); }

TrackRenderer::~TrackRenderer() {
  ogg_.Close();
  mpeg_.Close();
  memory_.Close();
}

bool TrackRenderer::OpenOgg(const std::string& path) {
  if (ogg_.Open(path) < 0) return false;
  ogg_.ReadLoopTags();
  // Negative loop values cannot describe a loop: the file plays once.
  if (state_.loopStart < 0 || state_.loopLength < 0) state_.loopStart = 0, state_.loopLength = 0;
  ogg_.Seek(0);
  source_ = &ogg_;
  facts_ = TrackFacts{state_.rate,       state_.channels,    state_.loopStart,
                      state_.loopLength, ogg_.totalFrames(), state_.TagTitle};
  return true;
}

bool TrackRenderer::OpenMpeg(const std::string& path, int32_t mp3Gain) {
  if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
    std::fclose(file);
  } else {
    return false;
  }
  mpegOptions_.mp3Gain = mp3Gain;
  if (!mpeg_.Open(path)) {
    mpeg_.Close();
    return false;
  }
  const MpegFileDetails details = ReadMpegFileDetails(path);
  source_ = &mpeg_;
  facts_ = TrackFacts{
      state_.rate,  state_.channels, 0, 0, std::max<int64_t>(0, details.durationMs) * state_.rate / 1000,
      details.title};
  return true;
}

bool TrackRenderer::OpenMemory(std::unique_ptr<MemoryTrack> track) {
  if (!track || !track->HasPcm()) return false;
  track_ = std::move(track);
  DescribeLoadedTrack(*track_, state_);
  memory_.Open(track_.get());
  state_.position = 0;
  state_.memoryOffset = 0;
  source_ = &memory_;
  facts_ = TrackFacts{
      state_.rate, 2, state_.loopStart, state_.loopLength, state_.totalBytes / MemorySource::kFrameBytes, {}};
  return true;
}

int64_t TrackRenderer::PlannedFrames(const RenderPlan& plan) const {
  if (facts_.loopLength == 0) return facts_.totalFrames;
  const int64_t atLastJump = int64_t{facts_.loopStart} + int64_t{plan.loops} * facts_.loopLength;
  if (!plan.fade) return atLastJump;
  return atLastJump + kFadeReads * (kReadBytes / FrameBytes());
}

int64_t TrackRenderer::Position() const { return state_.position.load(std::memory_order_relaxed); }

int64_t TrackRenderer::Render(const RenderPlan& plan, const Sink& sink) {
  if (!source_) return 0;
  state_.position = 0;
  state_.loopCount = 0;
  state_.gain = 1.0f;
  state_.gainStep = 0.0f;
  flags_.endOfTrack = 0;
  // An MPEG file, and a track without loop points, play once to their end.
  const bool looping = source_ != &mpeg_ && facts_.loopLength > 0;
  state_.playToEnd = looping ? 0 : 1;
  const int64_t frames = looping ? RenderLooping(plan, sink) : RenderPlayOnce(sink);
  source_ = nullptr;
  return frames;
}

int64_t TrackRenderer::RenderPlayOnce(const Sink& sink) {
  // Played once, a fill is one read of its region; reading directly keeps
  // the count of bytes the source really delivered at the end.
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-member-init): each read fills what is used
  std::array<uint8_t, kReadBytes> buffer;
  int64_t bytes = 0;
  for (;;) {
    const uint32_t n = source_->Read(buffer.data(), kReadBytes);
    if (n > 0 && !sink(std::span<const uint8_t>(buffer.data(), n))) break;
    bytes += n;
    if (n < kReadBytes) break;
  }
  return bytes / FrameBytes();
}

int64_t TrackRenderer::RenderLooping(const RenderPlan& plan, const Sink& sink) {
  const int loops = std::max(1, plan.loops);
  const int64_t frameBytes = FrameBytes();
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-member-init): each read fills what is used
  std::array<uint8_t, kReadBytes> buffer;
  int64_t bytes = 0;
  bool fading = false;
  for (;;) {
    const int64_t before = Position();
    const int64_t jumpsBefore = state_.loopCount.load(std::memory_order_relaxed);
    source_->Fill(buffer.data(), 0, kReadBytes, 0);
    const int64_t jumps = state_.loopCount.load(std::memory_order_relaxed);
    uint32_t keep = kReadBytes;
    bool last = false;
    if (!fading && jumps >= loops) {
      if (plan.fade) {
        // From the next read on, as the player's loop check starts the fade.
        state_.gainStep = kFadeStep;
        fading = true;
      } else {
        // End right before the loops-th jump: drop what followed it in this
        // region (the part after the last jump, and any whole loops between).
        const int64_t after = (Position() - state_.loopStart) * frameBytes +
                              (jumps - loops) * int64_t{state_.loopLength} * frameBytes;
        keep = static_cast<uint32_t>(std::clamp<int64_t>(kReadBytes - after, 0, kReadBytes));
        last = true;
      }
    } else if (fading && state_.gain.load(std::memory_order_relaxed) ==
                             0.0f) {  // NOLINT(bugprone-branch-clone): three reasons to end
      last = true;                    // this region's last read was the silent one
    } else if (jumps == jumpsBefore && Position() == before) {
      last = true;  // nothing moves (an empty loop): end rather than spin
    }
    if (keep > 0 && !sink(std::span<const uint8_t>(buffer.data(), keep))) break;
    bytes += keep;
    if (last) break;
  }
  return bytes / frameBytes;
}

}  // namespace miravo::engine
