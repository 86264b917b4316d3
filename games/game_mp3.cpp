#include "games/game_mp3.h"

#include <algorithm>
#include <climits>
#include <limits>

#include "engine/mpeg_decoder.h"
#include "engine/mpeg_memory_decoder.h"
#include "engine/mpeg_stream.h"
#include "games/wav_tracks.h"

namespace miravo::games {

namespace {
// Room past the track's end, as the loader allocates for every MP3 track.
constexpr int64_t kMp3BufferSlack = 176400;
}  // namespace
namespace {

constexpr int32_t kJapaneseFrames = 9922500;
constexpr int32_t kChineseFrames = 10892700;
constexpr int64_t kChineseSkipBytes = 43570800 - 3704400;

bool ContainsAfterFirst(std::u16string_view title, std::u16string_view word) {
  return title.size() > 1 && title.find(word, 1) != std::u16string_view::npos;
}

}  // namespace

bool IsMp3Request(std::u16string_view request) { return EndsWithIgnoringCase(request, u"mp3"); }

int32_t Mp3TrackFrames(int64_t durationMs, int32_t rate) {
  if (durationMs <= 0 || rate <= 0) return 0;
  // Exact for every rate: 44,100 ÷ rate is whole only for 44,100, 22,050 and
  // 11,025 Hz, and rounding it would cut a 48 kHz file or pad a 32 kHz one.
  constexpr int64_t kLimit = static_cast<int64_t>(kMaxTrackBytes / 4);
  // Whole seconds past the limit are checked first, so the product below
  // stays far inside 64 bits.
  if (durationMs / 1000 > kLimit / rate) return static_cast<int32_t>(kLimit);
  return static_cast<int32_t>(std::min(durationMs * rate / 1000, kLimit));
}

Mp3Plan PlanMp3Track(GameId game, std::u16string_view fileName, std::u16string_view title) {
  Mp3Plan plan;
  if (game == -14 && fileName == u"42music.mp3") plan.playsOnce = true;
  if (game == -15 && fileName == u"041music.mp3") {
    if (ContainsAfterFirst(title, u"日本語")) {
      plan.frames = kJapaneseFrames;
    } else if (ContainsAfterFirst(title, u"中国")) {
      plan.frames = kChineseFrames;
      plan.skipBytes = kChineseSkipBytes;
    }
  }
  return plan;
}

bool DecodeGameMp3(const std::filesystem::path& file, const Mp3Plan& plan, engine::MemoryTrack& track,
                   const engine::DecodeProgress& progress) {
  engine::MpegDecoder decoder;
  if (!decoder.Open(file.string(), engine::kGameTrackSearch)) return false;
  decoder.SetOutputChannels(2);  // a memory track is stereo: mono frames are doubled
  const engine::MpegStreamInfo& info = decoder.info();
  const int32_t frames =
      plan.frames ? *plan.frames : Mp3TrackFrames(static_cast<int64_t>(info.durationSeconds * 1000), info.rate);
  if (frames <= 0 || info.rate <= 0) return false;
  const int64_t totalBytes = int64_t{frames} * 4;
  if (totalBytes > INT32_MAX - kMp3BufferSlack) {
    track.MarkAllocationFailed();  // longer than any buffer the player holds
    return false;
  }
  if (!track.Allocate(static_cast<size_t>(totalBytes + kMp3BufferSlack))) return false;
  track.totalBytes = static_cast<int32_t>(totalBytes);
  track.channels = 2;
  track.rate = info.rate;
  track.loopStart = 0;
  track.loopLength = plan.playsOnce ? 0 : frames;
  engine::DecodeMpegToMemory(decoder, plan.skipBytes, frames, track, progress);
  return true;
}

}  // namespace miravo::games
