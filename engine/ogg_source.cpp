#include "engine/ogg_source.h"

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string_view>
#include <vector>

#include "engine/fade.h"
#include "engine/loop_fill.h"
#include "engine/loop_tags.h"

namespace miravo::engine {

struct OggSource::Decoder {
  OggVorbis_File file{};
};

namespace {
// Consecutive holes after which the stream is treated as broken for good.
constexpr int kMaxHolesInARow = 64;
}  // namespace

OggSource::OggSource(EngineState& state, FeederFlags& flags)
    : state_(state),
      flags_(flags),
      carry_(new uint8_t[kCarryBytes]),
      wide_(new uint8_t[kDecoderReadBytes]),
      loopCopy_(new uint8_t[kLoopCopyBytes]) {}

OggSource::~OggSource() { Close(); }

int32_t OggSource::Open(const std::string& path) {
  Close();
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return -1;
  auto decoder = std::make_unique<Decoder>();
  if (ov_open_callbacks(file, &decoder->file, nullptr, 0, OV_CALLBACKS_DEFAULT) < 0) {
    if (reportsNotOgg_) std::fputs("Input does not appear to be an Ogg bitstream.\n", stderr);
    std::fclose(file);  // the decoder does not own the file after a failed open
    return -1;
  }
  const vorbis_info* info = ov_info(&decoder->file, -1);
  if (!info || info->channels < 1 || info->rate < 1) {
    ov_clear(&decoder->file);
    return -1;
  }
  decoder_ = std::move(decoder);
  open_ = true;
  dry_ = false;
  carryBytes_ = 0;
  fileChannels_ = info->channels;
  outChannels_ = info->channels == 1 ? 1 : 2;
  rate_ = static_cast<int>(info->rate);
  const ogg_int64_t total = ov_pcm_total(&decoder_->file, -1);
  totalFrames_ = total > 0 ? total : 0;
  // Exact from the PCM length, so that a whole-file loop ends on the last frame.
  const int64_t bytes = totalFrames_ * frameBytes();
  const int32_t totalBytes =
      static_cast<int32_t>(std::min<int64_t>(bytes, std::numeric_limits<int32_t>::max() & ~3));
  state_.channels = outChannels_;
  state_.rate = rate_;
  state_.totalBytes = totalBytes;
  header_ = BuildStreamHeader(outChannels_, rate_);
  return totalBytes;
}

void OggSource::ReadLoopTags() {
  state_.loopStart = 0;
  state_.loopLength = 0;
  state_.TagTitle.clear();
  if (!open_) return;
  const vorbis_comment* vc = ov_comment(&decoder_->file, 0);
  if (!vc) return;
  std::vector<std::string_view> comments;
  for (int i = 0; i < vc->comments; ++i) {
    if (vc->user_comments[i]) {
      comments.emplace_back(vc->user_comments[i], static_cast<size_t>(vc->comment_lengths[i]));
    }
  }
  LoopTags tags = ReadLoopTagsFrom(comments);
  state_.loopStart = tags.loopStart;
  state_.loopLength = tags.loopLength;
  state_.TagTitle = std::move(tags.title);
}

uint32_t OggSource::DecodeOnce() {
  int holes = 0;
  for (;;) {
    int section = 0;
    const bool downmix = fileChannels_ > 2;
    uint8_t* target = downmix ? wide_.get() : carry_.get() + carryBytes_;
    const long n = ov_read(&decoder_->file, reinterpret_cast<char*>(target), kDecoderReadBytes, 0, 2, 1, &section);
    if (n == OV_HOLE && ++holes < kMaxHolesInARow) continue;  // a gap in the data: go on after it
    if (n <= 0) {
      dry_ = true;
      return 0;
    }
    if (!downmix) return static_cast<uint32_t>(n) - static_cast<uint32_t>(n) % frameBytes();
    // Vorbis order puts front left first and front right second, except for
    // three or five and more channels, where the centre sits between them.
    const int right = (fileChannels_ == 3 || fileChannels_ >= 5) ? 2 : 1;
    const auto* in = reinterpret_cast<const int16_t*>(wide_.get());
    auto* out = reinterpret_cast<int16_t*>(carry_.get() + carryBytes_);
    const long frames = n / (2L * fileChannels_);
    for (long f = 0; f < frames; ++f) {
      out[2 * f] = in[f * fileChannels_];
      out[2 * f + 1] = in[f * fileChannels_ + right];
    }
    return static_cast<uint32_t>(frames) * 4;
  }
}

uint32_t OggSource::Read(uint8_t* destination, uint32_t bytes) {
  if (!open_) return 0;
  const uint32_t fb = frameBytes();
  // Never more than the carry can gather in one go (a ring's worth).
  int64_t frames = std::min<uint32_t>(bytes, kCarryBytes - kDecoderReadBytes) / fb;
  const int64_t position = state_.position.load(std::memory_order_relaxed);
  const bool playToEnd = state_.playToEnd.load(std::memory_order_relaxed) != 0;
  if (!playToEnd) {
    const int64_t loopEnd = int64_t{state_.loopStart} + state_.loopLength;
    if (loopEnd < position + frames) frames = std::max<int64_t>(0, loopEnd - position);
  } else if (position >= totalFrames_) {
    return 0;
  }
  const uint32_t want = static_cast<uint32_t>(frames) * fb;
  const int64_t loopStart = state_.loopStart.load(std::memory_order_relaxed);
  const int64_t loopLength = state_.loopLength.load(std::memory_order_relaxed);
  if (!playToEnd && carryBytes_ == 0 && position >= loopStart && position < loopStart + loopLength &&
      LoopCopyHolds(loopStart, loopLength)) {
    // Inside a short loop: the same bytes the decoder gave when the copy was made.
    std::memcpy(destination, loopCopy_.get() + (position - loopStart) * fb, want);
    FinishRead(state_, destination, want);
    state_.position.store(position + frames, std::memory_order_relaxed);
    return want;
  }
  while (carryBytes_ < want && !dry_) carryBytes_ += DecodeOnce();

  const uint32_t got = std::min(carryBytes_, want);
  std::memcpy(destination, carry_.get(), got);
  std::memmove(carry_.get(), carry_.get() + got, carryBytes_ - got);
  carryBytes_ -= got;
  uint32_t delivered = want;
  if (got < want) {
    if (playToEnd) {
      delivered = got;  // the stream has ended: hand over what there is
    } else {
      // The loop end lies beyond the data: play silence up to it.
      std::memset(destination + got, 0, want - got);
    }
  }
  FinishRead(state_, destination, delivered);
  state_.position.store(position + delivered / fb, std::memory_order_relaxed);
  return delivered;
}

void OggSource::Fill(uint8_t* staging, uint32_t offset, uint32_t first, uint32_t second) {
  FillWithLoops(
      state_, flags_, frameBytes(), staging, offset, first, second,
      [this](uint8_t* destination, uint32_t bytes) { return Read(destination, bytes); },
      [this](int64_t frame) { JumpToLoopStart(frame); });
}

void OggSource::Seek(int64_t frame) {
  state_.position.store(frame, std::memory_order_relaxed);
  carryBytes_ = 0;
  DecoderSeek(frame);
}

void OggSource::DecoderSeek(int64_t frame) {
  if (!open_) return;
  decoderSeeks_.fetch_add(1, std::memory_order_relaxed);
  // A target outside the stream leaves it dry: silence up to the loop end.
  dry_ = frame < 0 || frame > totalFrames_ || ov_pcm_seek(&decoder_->file, frame) != 0;
}

void OggSource::JumpToLoopStart(int64_t loopStart) {
  const int64_t length = state_.loopLength.load(std::memory_order_relaxed);
  if (open_ && loopStart >= 0 && length > 0 && length * frameBytes() <= kLoopCopyBytes &&
      !LoopCopyHolds(loopStart, length)) {
    BuildLoopCopy(loopStart, length);
  }
  if (LoopCopyHolds(loopStart, length)) {
    // The decoder stays where it is: reads come from the copy.
    state_.position.store(loopStart, std::memory_order_relaxed);
    carryBytes_ = 0;
    return;
  }
  Seek(loopStart);
}

void OggSource::BuildLoopCopy(int64_t loopStart, int64_t loopLength) {
  const uint32_t bytes = static_cast<uint32_t>(loopLength) * frameBytes();
  carryBytes_ = 0;
  DecoderSeek(loopStart);
  while (carryBytes_ < bytes && !dry_) carryBytes_ += DecodeOnce();
  const uint32_t got = std::min(carryBytes_, bytes);
  std::memcpy(loopCopy_.get(), carry_.get(), got);
  std::memset(loopCopy_.get() + got, 0, bytes - got);
  carryBytes_ = 0;
  copyStart_ = loopStart;
  copyFrames_ = loopLength;
}

void OggSource::Close() {
  if (open_) ov_clear(&decoder_->file);  // closes the file too
  decoder_.reset();
  open_ = false;
  dry_ = false;
  carryBytes_ = 0;
  copyStart_ = -1;
  copyFrames_ = 0;
  decoderSeeks_.store(0, std::memory_order_relaxed);
  header_ = StreamHeader{};
}

}  // namespace miravo::engine
