// The MP3 tracks of games −11, −15 and −14: the rules that decide what part
// of a file plays and how long it is, and the decoding into a MemoryTrack.
//
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "engine/decode_progress.h"
#include "engine/memory_track.h"
#include "games/game_registry.h"
#include "games/track_layout.h"

namespace miravo::games {

// Whether a request of game −14 names an MP3 file (it ends in "mp3").
bool IsMp3Request(std::u16string_view request);

// Frames of a file that the decoder reports with `durationMs` and `rate`:
// ⌊durationMs × rate / 1000⌋ in integers, so that every rate gets its own
// length (0 for a rate of 0), at most kMaxTrackBytes / 4.
int32_t Mp3TrackFrames(int64_t durationMs, int32_t rate);

// What one MP3 track plays: the decoded bytes to skip first, how many frames
// to keep (the decoder stops there) and the loop.
struct Mp3Plan {
  int64_t skipBytes = 0;
  std::optional<int32_t> frames;  // fixed length; nullopt: the file's own (Mp3TrackFrames)
  bool playsOnce = false;         // no loop; else the whole kept part loops from 0
};

// The plan for `fileName` of `game`, with the chosen row's `title`:
// "42music.mp3" of game −14 plays once; "041music.mp3" of game −15 holds two
// versions: a title with "日本語" after its first character keeps the first
// 9,922,500 frames, one with "中国" keeps 10,892,700 frames after skipping
// 39,866,400 decoded bytes.
Mp3Plan PlanMp3Track(GameId game, std::u16string_view fileName, std::u16string_view title);

// Decodes `file` by `plan` into `track` (buffer totalBytes + 176,400 bytes,
// zero-filled; rate and loop set before loaderReady). Returns false, leaving
// the track empty, when the file cannot be decoded or its buffer cannot be
// had (the track then says allocationFailed()).
bool DecodeGameMp3(const std::filesystem::path& file, const Mp3Plan& plan, engine::MemoryTrack& track,
                   const engine::DecodeProgress& progress);

}  // namespace miravo::games
