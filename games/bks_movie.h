// The stage archives of games −14 and −15 ("Stage.BKS", "Stage.BKS4",
// "FS2_STAGE.BKS", "FS2_STAGE_2.BKS" in "..\Image" beside the music folder)
// hold movies: from offset 44, one pair of 32-bit values (offset, size) per
// movie. A movie is copied out to a file of its own once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "games/archive_index.h"
#include "games/music_location.h"

namespace miravo::games {

inline constexpr uint64_t kBksPairsStart = 44;

// Movie `n` (counted from 1) of a stage archive: `pairs` is the file from its
// start (at least up to the n-th pair). Nullopt when n is 0, the pair lies
// past the bytes given or the end of the file, or the movie starts past the
// end; a movie running past the end is cut there.
std::optional<EntryRange> FindBksMovie(std::span<const uint8_t> pairs, uint64_t fileBytes, uint32_t n);

// Copies movie `n` of `archive` (a name relative to the music folder, such as
// "..\Image\Stage.BKS") to `target` (likewise, "..\Image\FS45.bik") unless
// `target` already exists. Both names stay inside the game's folder. The
// movie is written to a temporary file beside `target` and renamed into
// place, so a failure never leaves half a movie. True when `target` exists
// afterwards.
bool ExtractMovieFromBks(const MusicLocation& location, std::u16string_view archive, uint32_t n,
                         std::u16string_view target);

}  // namespace miravo::games
