// The rules of the loose WAV tracks that go beyond the data chunk: which
// tracks play once, where the tracks of games 18 and −14 that live outside
// the music folder are, and the two rows of game 18 that share one file.
// Functions of names, titles and bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "games/track_layout.h"

namespace miravo::games {

// Games 17, −12 and −14: the whole file loops from 0, except the tracks of
// these names, which play once: "VT01DA.wav" … "VT48DA.wav" (fifteen of them)
// and "42music.wav".
bool LooseWavPlaysOnce(std::u16string_view fileName);
LoopPoints WholeFileLoop(std::u16string_view fileName, int32_t frames);

// Game −14 keeps "49music", "50music" and "51music" (".wav" or ".mp3") in the
// sibling "..\Cmusic" of its music folder: the name relative to the music
// folder a request is read from.
std::u16string San1TrackName(std::u16string_view request);

// Game 18: when "<key>.wav" of "ED3119DA" or "ED3603DA" does not open, the
// track is read from "..\ED3_DT09.DAT" or "..\ED3_DT10.DAT" (names relative
// to the music folder). Nullopt for other keys.
std::optional<std::u16string> Ed3FallbackFile(std::u16string_view key);

// "ED3_DT09.DAT" and "ED3_DT10.DAT": WAV images whose data size is always at
// offset 40 and whose PCM starts at 44; the rate is at 24. Nullopt for a file
// shorter than 44 bytes.
inline constexpr size_t kFixedWavHeaderBytes = 44;
std::optional<TrackLayout> FixedWavLayout(std::span<const uint8_t> head, uint64_t fileBytes);

// Game 18's "ED3940DA" holds two rows, told apart by the first character of
// the row's title: "白" plays from the data start up to file offset
// 28,665,004 (22,050 Hz) or 57,330,004 (44,100 Hz); "も" plays file offsets
// 28,753,204 … 39,337,204 or 57,506,404 … 78,674,404. The PCM part of
// `layout` is cut to that range (and to the data chunk); other titles or
// rates keep the whole chunk.
inline constexpr std::u16string_view kEd3TwoRowKey = u"ED3940DA";
TrackLayout CutEd3TwoRowTrack(TrackLayout layout, std::u16string_view title, int32_t rate);

// Game 20: the track "ED5WV001" loops all its frames from its trailer's start.
inline constexpr std::u16string_view kEd5WholeLoopKey = u"ED5WV001";

// The key of a file request: the name without its extension.
std::u16string_view FileKey(std::u16string_view fileName);

// `fileName` with its extension (from the last ".") replaced by `extension`.
std::u16string ReplaceExtension(std::u16string_view fileName, std::u16string_view extension);

// Whether `name` ends in `suffix`, without regard to ASCII case.
bool EndsWithIgnoringCase(std::u16string_view name, std::u16string_view suffix);

}  // namespace miravo::games
